// The real program under Xvfb: a wallet opened by typing its password shows
// the side bar and the wallet top bar in the theme's colours.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "entry_points.hpp"
#include "main/prefs.hpp"
#include "orvane/gui/geometry.hpp"
#include "skin/palette.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"
#include "test_seed.hpp"
#include "window_shots/window_shots.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::Image;
using testing::read_file;
using testing::run;

constexpr auto START_LIMIT = 120s;
constexpr int PASSWORD_FIELD_X = testing::OPEN_FORM_PASSWORD.x;
constexpr int PASSWORD_FIELD_Y = testing::OPEN_FORM_PASSWORD.y;

bool close_to(gui::Color a, gui::Color b) { return testing::close_to(a, b, 3); }

TEST(ChromeWindow, AnOpenedWalletShowsTheSideBarAndTheWalletTopBar) {
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert"}) {
        if (!ChildProcess::find_program(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh)";
    }
    std::filesystem::create_directories(ORVANE_SCREENSHOT_DIR);
    testing::TempDir home;
    auto xvfb = testing::Xvfb::start((home.path() / "xvfb.log").string());
    ASSERT_TRUE(xvfb) << xvfb.error().text();
    testing::TestNetwork network;

    const auto data_dir = home.path() / "data" / "Orvane";
    const auto wallet = data_dir / "wallets" / "personal.orvane";
    const std::string password = "window test password";
    std::filesystem::create_directories(data_dir);
    ASSERT_TRUE(create_seed_wallet(wallet, password, testing::TEST_PHRASE, 20).has_value());
    std::ofstream(data_dir / "ui.json", std::ios::binary)
        << prefs_bytes(Prefs{true, wallet.string(), false, false, false, false});
    std::ofstream(home.path() / "ca.pem", std::ios::binary) << electrum_endpoints().trust_anchors.pem;
    {
        std::ofstream config(home.path() / "electrum");
        for (const auto& server : electrum_endpoints().servers) config << "server " << server << "\n";
        config << "ca " << (home.path() / "ca.pem").string() << "\ntimeout_ms 10000\n";
    }
    std::vector<std::string> environment = testing::program_environment(xvfb->display(), home.path(), "ru_RU.UTF-8");
    environment.push_back("ORVANE_TEST_ELECTRUM=" + (home.path() / "electrum").string());
    auto app = ChildProcess::start(
        {ORVANE_TEST_APP}, {.environment_changes = environment, .stderr_path = (home.path() / "stderr").string()});
    ASSERT_TRUE(app) << app.error().text();

    const std::string x = "DISPLAY=" + xvfb->display() + " xdotool ";
    auto found = testing::find_window(xvfb->display(), "--sync --pid " + std::to_string(app->pid()) + " --name Orvane",
                                      home.path() / "window");
    ASSERT_TRUE(found) << found.error().text();
    const std::string id = *found;
    ASSERT_FALSE(id.empty());
    bool focused = false;
    for (int attempt = 0; attempt < 50 && !focused; ++attempt) {
        focused = run(x + "windowfocus --sync " + id + " 2>/dev/null") == 0;
        if (!focused) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(focused);

    const Palette dark = Palette::for_theme(true);
    const std::string base = std::string(ORVANE_SCREENSHOT_DIR) + "/chrome-wallet";
    auto screenshot = [&]() -> std::optional<Image> {
        auto shot = testing::screenshot(xvfb->display(), id, base);
        return shot ? std::optional<Image>(std::move(*shot)) : std::nullopt;
    };
    // The side bar's fill at the window's left edge tells that the wallet is open.
    auto side_bar_shown = [&](const Image& image) { return close_to(image.at(5, 450), dark.surface); };
    std::optional<Image> image;
    auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        run(x + "mousemove --window " + id + " " + std::to_string(PASSWORD_FIELD_X) + " " +
            std::to_string(PASSWORD_FIELD_Y) + " click 1");
        std::this_thread::sleep_for(300ms);
        run(x + "type --delay 20 '" + password + "'");
        run(x + "key Return");
        for (auto attempt_end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < attempt_end;
             std::this_thread::sleep_for(500ms)) {
            image = screenshot();
            if (image && side_bar_shown(*image)) break;
        }
        if (image && side_bar_shown(*image)) break;
    }
    ASSERT_TRUE(image && side_bar_shown(*image))
        << "the wallet did not open; standard error: " << read_file(home.path() / "stderr");
    // Once the first refresh is over, the picture stands still.
    run(x + "mousemove --window " + id + " 700 600");
    std::this_thread::sleep_for(3s);
    image = screenshot();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1320);
    EXPECT_EQ(image->height, 900);
    // The selected navigation item (18,137)-(202,185) is filled with the
    // accent above its text; the next one is not filled at all.
    EXPECT_TRUE(close_to(image->at(110, 140), dark.accent));
    EXPECT_TRUE(close_to(image->at(110, 200), dark.surface));
    // The wallet top bar stands on the background, right of the side bar.
    EXPECT_TRUE(close_to(image->at(700, 8), dark.background));
    // The footer's wallet-file card, a surface framed by a border, above
    // the two buttons on the side bar's bottom.
    EXPECT_TRUE(close_to(image->at(5, 880), dark.surface));

    app->stop();
}

}  // namespace
}  // namespace orvane
