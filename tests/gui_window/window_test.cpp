/*
 * Runs the native window in two ways. One case clears the display variables and checks that
 * run_native fails with a readable error. The other starts a headless X server, launches the
 * gallery program as a child process with a theme, and waits for it to write its drawn-items file.
 * It then looks up button rectangles in that file to hover the pointer over the primary button and
 * take a screenshot. Finally it samples pixels at known positions against the theme's colours.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "orvane/gui/native.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"
#include "window_shots/drawn_items.hpp"
#include "window_shots/window_shots.hpp"

namespace orvane::gui {
namespace {

using namespace std::chrono_literals;
using orvane::testing::ChildProcess;
using orvane::testing::close_to;
using orvane::testing::DrawnItem;
using orvane::testing::Xvfb;

// Both display variables are cleared so that neither X nor Wayland can be reached. DISPLAY is
// saved first so it can be put back afterwards.
TEST(NativeWindow, NoDisplayIsAnErrorNotACrash) {
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    bool created = false;
    // The factory flips created and returns nothing. The later EXPECT_FALSE(created) shows that
    // run_native gives up before it ever builds an App.
    auto result = run_native("test", {}, [&](Context&) -> std::unique_ptr<App> {
        created = true;
        return nullptr;
    });
    // DISPLAY is restored before any ASSERT can return early, so a failure here still leaves the
    // variable set for the window test that follows in the same process. It is set again only if
    // it had a value before.
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    ASSERT_FALSE(result);
    EXPECT_FALSE(created);
    EXPECT_NE(result.error().text().find("DISPLAY"), std::string::npos) << result.error().text();
}

class GalleryWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(GalleryWindow, DrawsTheKitInBothThemes) {
    // A missing Xvfb skips the test. Each of the other three tools is needed by later steps, so a
    // missing one fails the test instead.
    if (!ChildProcess::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "import", "convert"}) {
        ASSERT_TRUE(ChildProcess::find_program(tool)) << tool << " is missing (scripts/setup.sh installs it)";
    }
    std::string theme = GetParam();
    std::filesystem::create_directories(ORVANE_SCREENSHOT_DIR);
    auto x = Xvfb::start(std::string(ORVANE_SCREENSHOT_DIR) + "/xvfb-" + GetParam() + ".log");
    ASSERT_TRUE(x) << x.error().text();
    std::string base = std::string(ORVANE_SCREENSHOT_DIR) + "/gallery-" + theme;
    std::string items_file = base + ".items";
    // A stale file from an earlier run is removed first, so wait_for_file can only succeed on what
    // this run's gallery writes.
    std::filesystem::remove(items_file);
    std::vector<std::string> env = {"DISPLAY=" + x->display(), "LIBGL_ALWAYS_SOFTWARE=1"};
    auto started = ChildProcess::start({ORVANE_GALLERY, theme, items_file}, {.environment_changes = env});
    ASSERT_TRUE(started) << started.error().text();
    ChildProcess& gallery = *started;
    // The gallery writes the file only after FRAMES_BEFORE_REPORT frames, so its appearance shows
    // the window has drawn and laid out.
    ASSERT_TRUE(testing::wait_for_file(items_file, gallery, 60s))
        << "the gallery did not draw (see its standard error)";
    auto items = testing::read_drawn_items(items_file);
    const DrawnItem* primary = testing::find_drawn(items, "button", "Получить Bitcoin");
    ASSERT_NE(primary, nullptr);
    // Rest the pointer on the primary button, so the hover outline shows.
    std::string prefix = "DISPLAY=" + x->display() + " ";
    // The name pattern is anchored on both ends and matches the title that the gallery passes to
    // run_native.
    auto window = testing::find_window(x->display(), "--sync --name '^Orvane gallery$'", base + ".window");
    ASSERT_TRUE(window) << window.error().text();
    const std::string window_id = *window;
    char move[128];
    // The rectangles in the items file are in window coordinates, so the button's centre can be
    // passed directly to mousemove --window.
    std::snprintf(move, sizeof move, "xdotool mousemove --window %s %d %d", window_id.c_str(),
                  static_cast<int>(primary->rect.center().x), static_cast<int>(primary->rect.center().y));
    ASSERT_EQ(testing::run(prefix + move), 0);
    // This waits for the gallery's timed repaints, every 50 ms by default, to redraw with the
    // hover state before the capture.
    std::this_thread::sleep_for(700ms);
    auto image = testing::screenshot(x->display(), window_id, base);
    ASSERT_TRUE(image) << image.error().text();
    // These sizes match the gallery's inner_size, so pixel positions below line up with the drawn
    // items.
    EXPECT_EQ(image->width, 1320);
    EXPECT_EQ(image->height, 900);

    bool dark = theme == "dark";
    Color background = Color::hex(dark ? 0x0F110D : 0xF3F3EE);
    Color surface = Color::hex(dark ? 0x1A1C17 : 0xFFFFFF);
    Color accent = Color::hex(0xD6EE62);
    Color field = Color::hex(dark ? 0x20231D : 0xF6F6F2);
    // The side bar, the central background, a card, the primary button's
    // fill beside its text, a plain button's fill.
    EXPECT_TRUE(close_to(image->at(5, 850), surface));
    EXPECT_TRUE(close_to(image->at(1300, 880), background));
    const DrawnItem* card_chip = testing::find_drawn(items, "label", "BITCOIN");
    ASSERT_NE(card_chip, nullptr);
    // The card spans the page's width, so x = 1200 at the chip row's top is expected to be card
    // surface rather than the page background.
    EXPECT_TRUE(close_to(image->at(1200, card_chip->rect.min.y), surface));
    // A point 6 px in from the left edge and level with the centre lies in the fill, left of the
    // text.
    EXPECT_TRUE(close_to(image->at(primary->rect.min.x + 6, primary->rect.center().y), accent));
    const DrawnItem* plain = testing::find_drawn(items, "button", "Отправить");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(close_to(image->at(plain->rect.min.x + 6, plain->rect.center().y), field));
    // The hovered primary button shows its outline: darker than the accent
    // just inside its edge.
    Color edge = image->at(primary->rect.center().x, primary->rect.min.y + 1.5f);
    // A tolerance of 6 is tight enough that any visible outline colour fails the accent match.
    EXPECT_FALSE(close_to(edge, accent, 6));
    // The brand mark's accent strokes on its dark tile.
    const DrawnItem* logo = nullptr;
    for (const auto& i : items) {
        // The logo is drawn as a space item, and is found by its id text. If several match, the
        // last one is kept.
        if (i.kind == "space" && i.text == "orvane-logo") logo = &i;
    }
    ASSERT_NE(logo, nullptr);
    // The design point (41.5, 28) lies on the centre, in the gap between the
    // strokes; (25, 25) lies inside the first stroke.
    Vec2 c = logo->rect.center();
    EXPECT_TRUE(close_to(image->at(c.x, c.y), Color::hex(0x151712), 6));
    EXPECT_TRUE(close_to(image->at(c.x - 8, c.y - 1.5f), accent, 12));
}

// Each parameter is passed to the gallery as its first argument and also names the log, screenshot
// and items files.
INSTANTIATE_TEST_SUITE_P(Themes, GalleryWindow, ::testing::Values("dark", "light"));

}  // namespace
}  // namespace orvane::gui
