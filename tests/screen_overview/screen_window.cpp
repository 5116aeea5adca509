// The Overview and the Settings sections in a real window under Xvfb, in
// both themes (Russian and English), written as screenshots to the build
// folder; the test checks the window's size and the theme's background.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "orvane/gui/geometry.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"
#include "window_shots/window_shots.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::Xvfb;

// Parameterised by theme name, "dark" or "light", from the instantiation at the end; each run
// starts its own Xvfb server and covers four pages in two languages.
class ScreenWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ScreenWindow, OverviewAndSettingsInBothLanguages) {
    // A missing Xvfb skips the test, but once it is present a missing xdotool, import or convert
    // fails the test instead of skipping it.
    if (!ChildProcess::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "import", "convert"}) {
        ASSERT_TRUE(ChildProcess::find_program(tool)) << tool << " is missing (scripts/setup.sh installs it)";
    }
    const std::string theme = GetParam();
    const std::string dir = ORVANE_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    // The server log, like every file below, carries the theme in its name, so the two parameter
    // runs write separate files in the same folder.
    auto x = Xvfb::start(dir + "/xvfb-screens-" + theme + ".log");
    ASSERT_TRUE(x) << x.error().text();
    // One home per theme is shared by all eight child runs of that theme; the XDG data and config
    // folders point inside it.
    const std::string home = dir + "/home-" + theme;
    std::filesystem::create_directories(home);
    const bool dark = theme == "dark";
    const gui::Color background = gui::Color::hex(dark ? 0x0F110D : 0xF3F3EE);

    for (const char* language : {"ru", "en"}) {
        for (const char* page : {"overview", "wallet", "storage", "appearance"}) {
            const std::string base = dir + "/" + page + "-" + theme + "-" + language;
            const std::string ready = base + ".ready";
            // A ready file left by an earlier run would satisfy wait_for_file at once and let the
            // screenshot come before the window has drawn.
            std::filesystem::remove(ready);
            // LIBGL_ALWAYS_SOFTWARE makes Mesa render in software, which the Xvfb display needs.
            std::vector<std::string> env = {"DISPLAY=" + x->display(), "LIBGL_ALWAYS_SOFTWARE=1", "HOME=" + home,
                                            "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config"};
            auto started = ChildProcess::start({ORVANE_SCREEN_SHOTS, theme, language, page, ready},
                                               {.environment_changes = env, .stderr_path = base + ".log"});
            ASSERT_TRUE(started) << started.error().text();
            ASSERT_TRUE(testing::wait_for_file(ready, *started, 60s))
                << page << ": the window did not draw (see " << base << ".log)";
            std::this_thread::sleep_for(300ms);  // past the screen's fade-in
            auto window_id = testing::find_window(
                x->display(), "--sync --onlyvisible --pid " + std::to_string(started->pid()), base + ".window");
            ASSERT_TRUE(window_id) << window_id.error().text();
            auto image = testing::screenshot(x->display(), *window_id, base);
            ASSERT_TRUE(image) << image.error().text();
            EXPECT_EQ(image->width, 1320);
            EXPECT_EQ(image->height, 900);
            // EXPECT_EQ lets the test go on after a wrong size, so this guard keeps image->at from
            // reading outside a smaller image.
            ASSERT_TRUE(image->width > 1310 && image->height > 890) << "no pixel at the corner (1310, 890)";
            // In a 1320×900 window this pixel is 10 px in from the right and bottom edges; each
            // channel may differ from the theme background by up to 3.
            const gui::Color corner = image->at(1310, 890);
            EXPECT_NEAR(corner.r, background.r, 3) << page;
            EXPECT_NEAR(corner.g, background.g, 3) << page;
            EXPECT_NEAR(corner.b, background.b, 3) << page;
            // The child is stopped before the next page starts its own.
            started->stop();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ScreenWindow, ::testing::Values("dark", "light"));

}  // namespace
}  // namespace orvane
