// The receive screen in a real window under Xvfb: the QR code read off a
// screenshot, and the copy button reaching the X clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"
#include "test_seed.hpp"
#include "window_shots/drawn_items.hpp"
#include "window_shots/window_shots.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::DrawnItem;
using testing::read_file;
using testing::run;
using testing::Xvfb;

constexpr std::string_view PASSWORD = "receive window password";

// zbarimg prints the decoded text followed by a newline; only the first line is kept, and text
// without a newline is kept whole.
std::string first_line(std::string text) { return text.substr(0, text.find('\n')); }

struct Language {
    const char* lang;
    const char* copy_address;
};

// One run per locale; the parameter gives the locale to start the program with and the copy
// button's text in that language.
class ReceiveWindow : public ::testing::TestWithParam<Language> {};

TEST_P(ReceiveWindow, TheScreenshotsQrCodeIsTheAddressAndCopyReachesTheXClipboard) {
    const Language language = GetParam();
    // These programs run the display, screenshot, decode, click and read the clipboard; without
    // any one of them the test is skipped, not failed.
    for (const char* tool : {"Xvfb", "xdotool", "import", "zbarimg", "xclip"}) {
        if (!ChildProcess::find_program(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh)";
    }
    testing::TempDir home;
    testing::TestNetwork network;
    const auto wallet = home.path() / "w.orvane";
    ASSERT_TRUE(create_seed_wallet(wallet, PASSWORD, testing::TEST_PHRASE, 20).has_value());
    // The CA file and the servers file are written in the format the window program reads: "server
    // URL" lines and a "ca PATH" line.
    std::ofstream(home.path() / "ca.pem", std::ios::binary) << electrum_endpoints().trust_anchors.pem;
    {
        std::ofstream servers(home.path() / "servers");
        for (const auto& server : electrum_endpoints().servers) servers << "server " << server << "\n";
        servers << "ca " << (home.path() / "ca.pem").string() << "\n";
    }

    std::filesystem::create_directories(ORVANE_SCREENSHOT_DIR);
    // The first two letters of the locale, "ru" or "en", name every file this run leaves in the
    // screenshot directory.
    const std::string base = std::string(ORVANE_SCREENSHOT_DIR) + "/receive-" + std::string(language.lang, 2);
    auto x = Xvfb::start(base + "-xvfb.log");
    ASSERT_TRUE(x) << x.error().text();
    const std::filesystem::path items_file = base + ".items";
    // An items file left by an earlier run is removed, so that waiting for the file only ends on
    // the one this run writes.
    std::filesystem::remove(items_file);
    const std::vector<std::string> environment = testing::program_environment(x->display(), home.path(), language.lang);
    auto started =
        ChildProcess::start({ORVANE_RECEIVE_WINDOW, (home.path() / "servers").string(), wallet.string(),
                             std::string(PASSWORD), items_file.string()},
                            {.environment_changes = environment, .stderr_path = (home.path() / "stderr").string()});
    ASSERT_TRUE(started) << started.error().text();
    ChildProcess& program = *started;
    // The program writes the items file only after 20 frames on the receive tab, once the wallet
    // has opened; up to 180 s are allowed for that.
    ASSERT_TRUE(testing::wait_for_file(items_file, program, 180s))
        << "no receive screen; standard error: " << read_file(home.path() / "stderr");
    auto items = testing::read_drawn_items(items_file);
    const DrawnItem* qr = nullptr;
    for (const DrawnItem& item : items) {
        if (item.kind == "qr") qr = &item;
    }
    ASSERT_NE(qr, nullptr) << "no QR square drawn";
    const std::string address = qr->text;
    ASSERT_EQ(address.size(), 42u) << address;
    const DrawnItem* copy = testing::find_drawn(items, "button", language.copy_address);
    ASSERT_NE(copy, nullptr);

    const std::string display = "DISPLAY=" + x->display() + " ";
    auto found = testing::find_window(x->display(), "--sync --pid " + std::to_string(program.pid()), base + ".window");
    ASSERT_TRUE(found) << found.error().text();
    const std::string window = *found;
    ASSERT_FALSE(window.empty());

    const std::string png = base + ".png";
    // Screenshot of the window only, then zbarimg must find a code in it and that code must be the
    // address the program reported.
    ASSERT_EQ(run(display + "import -window " + window + " " + png), 0);
    ASSERT_EQ(run("zbarimg --raw -q " + png + " > " + base + ".qr"), 0) << "zbar found no code in " << png;
    EXPECT_EQ(first_line(read_file(base + ".qr")), address);

    // The copy button's centre comes from the items file and is used as a position inside the
    // window with --window.
    ASSERT_EQ(run(display + "xdotool mousemove --window " + window + " " +
                  std::to_string(static_cast<int>(copy->rect.center().x)) + " " +
                  std::to_string(static_cast<int>(copy->rect.center().y)) + " click 1"),
              0);
    std::string clipboard;
    // The X clipboard is filled after the click, so it is read every 200 ms for up to 20 s, and
    // timeout stops an xclip that hangs.
    for (auto until = std::chrono::steady_clock::now() + 20s;
         clipboard != address && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(200ms);
        run(display + "timeout 10 xclip -selection clipboard -o > " + base + ".clipboard 2>/dev/null");
        clipboard = read_file(base + ".clipboard");
    }
    EXPECT_EQ(clipboard, address);

    // The saved addresses opened, for a look at the list in the real window.
    const DrawnItem* saved = nullptr;
    for (const DrawnItem& item : items) {
        // The last collapsing header drawn is taken as the saved-addresses section.
        if (item.kind == "collapsing-header") saved = &item;
    }
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(run(display + "xdotool mousemove --window " + window + " " +
                  std::to_string(static_cast<int>(saved->rect.center().x)) + " " +
                  std::to_string(static_cast<int>(saved->rect.center().y)) + " click 1"),
              0);
    // Time for the click to open the section and the window to redraw before the screenshot.
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(run(display + "import -window " + window + " " + base + "-saved.png"), 0);
    program.stop();
}

// The test names end in "ru" and "en", the same two letters as the files.
INSTANTIATE_TEST_SUITE_P(Languages, ReceiveWindow,
                         ::testing::Values(Language{"ru_RU.UTF-8", "Копировать адрес"},
                                           Language{"en_US.UTF-8", "Copy address"}),
                         [](const auto& info) { return std::string(info.param.lang, 2); });

}  // namespace
}  // namespace orvane
