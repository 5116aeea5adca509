// The Send tab in a real window under Xvfb: the form and the review card,
// screenshots written to the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "orvane/gui/geometry.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"
#include "window_shots/drawn_items.hpp"
#include "window_shots/window_shots.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using gui::Color;
using testing::ChildProcess;
using testing::close_to;
using testing::DrawnItem;
using testing::Xvfb;

// theme, language, screen, the primary button's text
using Shot = std::tuple<const char*, const char*, const char*, const char*>;

class SendWindow : public ::testing::TestWithParam<Shot> {};

TEST_P(SendWindow, DrawsInARealWindow) {
    // Only a missing Xvfb skips the test; a missing helper tool fails it, so a half-installed
    // machine shows up as an error rather than a silent skip.
    if (!ChildProcess::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "import", "convert"}) {
        ASSERT_TRUE(ChildProcess::find_program(tool)) << tool << " is missing (scripts/setup.sh installs it)";
    }
    auto [theme, language, screen, primary_text] = GetParam();
    // Every file of one run shares this base. For example, Shot{"dark", "ru", "form", …} gives
    // "send-form-dark-ru", and the Xvfb log, the items file, the home folder, the window file and
    // the screenshot are all named from it under ORVANE_SCREENSHOT_DIR.
    std::string name = std::string("send-") + screen + "-" + theme + "-" + language;
    std::filesystem::create_directories(ORVANE_SCREENSHOT_DIR);
    std::string base = std::string(ORVANE_SCREENSHOT_DIR) + "/" + name;
    auto x = Xvfb::start(base + ".xvfb.log");
    ASSERT_TRUE(x) << x.error().text();
    std::string items_file = base + ".items";
    // A stale items file from an earlier run would satisfy the wait below before this preview has
    // drawn anything, so it is deleted first.
    std::filesystem::remove(items_file);
    // A home of its own, so the program reads no desktop settings of the machine.
    std::string home = base + ".home";
    std::filesystem::create_directories(home);
    // The preview is pointed at the virtual display and told to use software GL, and its home and
    // XDG folders are redirected into the per-run folder.
    std::vector<std::string> env = {"DISPLAY=" + x->display(), "LIBGL_ALWAYS_SOFTWARE=1", "HOME=" + home,
                                    "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local"};
    auto started =
        ChildProcess::start({ORVANE_SEND_PREVIEW, theme, language, screen, items_file}, {.environment_changes = env});
    ASSERT_TRUE(started) << started.error().text();
    ChildProcess& preview = *started;
    // The items file appearing is the sign that the preview has drawn a frame. The wait gives up
    // after 60 s.
    ASSERT_TRUE(testing::wait_for_file(items_file, preview, 60s))
        << "the preview did not draw (see its standard error)";
    auto items = testing::read_drawn_items(items_file);

    std::string prefix = "DISPLAY=" + x->display() + " ";
    auto window = testing::find_window(x->display(), "--sync --name '^Orvane send preview$'", base + ".window");
    ASSERT_TRUE(window) << window.error().text();
    const std::string window_id = *window;
    // The pointer away from every widget, so nothing is drawn hovered.
    ASSERT_EQ(testing::run(prefix + "xdotool mousemove --window " + window_id + " 1310 890"), 0);
    // This pause gives the window time to repaint without hover before the capture.
    std::this_thread::sleep_for(700ms);
    auto image = testing::screenshot(x->display(), window_id, base);
    ASSERT_TRUE(image) << image.error().text();
    // The pixel positions below come from the drawn item rectangles, so the captured window must
    // have the expected width for them to line up.
    ASSERT_EQ(image->width, 1320);

    bool dark = std::string(theme) == "dark";
    Color surface = Color::hex(dark ? 0x1A1C17 : 0xFFFFFF);
    Color accent = Color::hex(0xD6EE62);
    const DrawnItem* primary = testing::find_drawn(items, "button", primary_text);
    ASSERT_NE(primary, nullptr) << primary_text;
    // The point 6 px inside the button's left edge, at mid-height, must show the accent fill in
    // both themes.
    EXPECT_TRUE(close_to(image->at(primary->rect.min.x + 6, primary->rect.center().y), accent));
    // The card's surface just right of the button, inside the card's margin.
    EXPECT_TRUE(close_to(image->at(primary->rect.max.x + 12, primary->rect.center().y), surface));
    // This checks that the primary button is not stretched across the whole 1320-pixel window.
    EXPECT_LE(primary->rect.width(), 700);
}

INSTANTIATE_TEST_SUITE_P(Shots, SendWindow,
                         ::testing::Values(Shot{"dark", "ru", "form", "Продолжить к проверке"},
                                           Shot{"dark", "ru", "review", "Подписать и отправить"},
                                           Shot{"light", "en", "form", "Continue to review"},
                                           Shot{"light", "en", "review", "Sign and send"}),
                         [](const auto& info) {
                             // Test names join screen, theme and language, for example
                             // "form_dark_ru". The button text is left out because gtest parameter
                             // names may contain only letters, digits and underscores.
                             return std::string(std::get<2>(info.param)) + "_" + std::get<0>(info.param) + "_" +
                                    std::get<1>(info.param);
                         });

}  // namespace
}  // namespace orvane
