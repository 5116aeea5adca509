// The real program under Xvfb: a wallet opened by typing its password shows
// the side bar and the wallet top bar in the theme's colours.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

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

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr auto START_LIMIT = 120s;
constexpr int PASSWORD_FIELD_X = testing::OPEN_FORM_PASSWORD.x;
constexpr int PASSWORD_FIELD_Y = testing::OPEN_FORM_PASSWORD.y;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(const std::string& command) { return std::system(command.c_str()); }

struct Image {
    int width = 0;
    int height = 0;
    std::string rgb;
    gui::Color at(int x, int y) const {
        std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return {std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2]), 255};
    }
};

std::optional<Image> read_ppm(const std::filesystem::path& path) {
    std::string data = read_text(path);
    std::istringstream in(data);
    std::string magic;
    int max = 0;
    Image image;
    in >> magic >> image.width >> image.height >> max;
    if (magic != "P6" || max != 255) return std::nullopt;
    in.get();
    image.rgb = data.substr(static_cast<std::size_t>(in.tellg()));
    if (image.rgb.size() < static_cast<std::size_t>(image.width * image.height * 3)) return std::nullopt;
    return image;
}

bool close_to(gui::Color a, gui::Color b) {
    auto near = [](int x, int y) { return std::abs(x - y) <= 3; };
    return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b);
}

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
    std::vector<std::string> environment = {"DISPLAY=" + xvfb->display(),
                                            "HOME=" + home.path().string(),
                                            "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                            "LANG=ru_RU.UTF-8",
                                            "LIBGL_ALWAYS_SOFTWARE=1",
                                            "COLORFGBG=15;0",
                                            "PATH=/nonexistent",
                                            "ORVANE_TEST_ELECTRUM=" + (home.path() / "electrum").string(),
                                            "LC_ALL",
                                            "LC_MESSAGES",
                                            "WAYLAND_DISPLAY",
                                            "GTK_THEME",
                                            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    auto app = ChildProcess::start(
        {ORVANE_TEST_APP}, {.environment_changes = environment, .stderr_path = (home.path() / "stderr").string()});
    ASSERT_TRUE(app) << app.error().text();

    const std::string x = "DISPLAY=" + xvfb->display() + " xdotool ";
    const auto id_file = home.path() / "window";
    ASSERT_EQ(run(x + "search --sync --pid " + std::to_string(app->pid()) + " --name Orvane > " + id_file.string()), 0);
    std::string id = read_text(id_file);
    id = id.substr(0, id.find('\n'));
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
        if (run("DISPLAY=" + xvfb->display() + " import -window " + id + " " + base + ".png") != 0) return std::nullopt;
        if (run("convert " + base + ".png -depth 8 " + base + ".ppm") != 0) return std::nullopt;
        return read_ppm(base + ".ppm");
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
        << "the wallet did not open; standard error: " << read_text(home.path() / "stderr");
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
