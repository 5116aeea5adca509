// The History screen in a real window: the application's frame loop on the
// History tab of a made-up wallet, with the details window open, drawn by
// OpenGL on Xvfb and read back as a screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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
using gui::Rect;
using testing::ChildProcess;
using testing::close_to;
using testing::DrawnItem;
using testing::find_drawn;
using testing::Image;
using testing::Xvfb;

// Whether some pixel of the rectangle has (about) this colour: the core of
// a glyph stroke does.
bool has_colour(const Image& image, const Rect& rect, Color colour) {
    // Walks every whole-pixel position inside the rectangle, row by row, and stops at the first
    // pixel within a tolerance of 12 of the colour. A rectangle with no area finds nothing and
    // returns false.
    for (float y = rect.min.y; y < rect.max.y; ++y) {
        for (float x = rect.min.x; x < rect.max.x; ++x) {
            if (close_to(image.at(x, y), colour, 12)) return true;
        }
    }
    return false;
}

// The parameter is the theme name. It is passed on the showcase's command line and also picks the
// expected colours further down.
class HistoryWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(HistoryWindow, TheListTheBannerAndTheDetailsWindow) {
    // Without Xvfb the test is skipped. A missing helper tool fails it instead, because finding
    // the window and capturing it depend on those tools.
    if (!ChildProcess::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "import", "convert"}) {
        ASSERT_TRUE(ChildProcess::find_program(tool)) << tool << " is missing (scripts/setup.sh installs it)";
    }
    const std::string theme = GetParam();
    std::filesystem::create_directories(ORVANE_SCREENSHOT_DIR);
    auto x = Xvfb::start(std::string(ORVANE_SCREENSHOT_DIR) + "/xvfb-" + theme + ".log");
    ASSERT_TRUE(x) << x.error().text();
    const std::string base = std::string(ORVANE_SCREENSHOT_DIR) + "/history-" + theme;
    const std::string items_file = base + ".items";
    // Deletes any items file left by an earlier run, so the wait below only succeeds once this
    // run's showcase has written its own report.
    std::filesystem::remove(items_file);
    // The child draws on the Xvfb display and uses software GL, so no GPU is needed.
    auto started = ChildProcess::start({ORVANE_HISTORY_SHOWCASE, theme, items_file},
                                       {.environment_changes = {"DISPLAY=" + x->display(), "LIBGL_ALWAYS_SOFTWARE=1"}});
    ASSERT_TRUE(started) << started.error().text();
    ASSERT_TRUE(testing::wait_for_file(items_file, *started, 60s))
        << "the showcase did not draw (see its standard error)";
    const auto items = testing::read_drawn_items(items_file);

    // The window is found by its exact title, which is the title the showcase passes to
    // run_native.
    auto window_id = testing::find_window(x->display(), "--sync --name '^Orvane history$'", base + ".window");
    ASSERT_TRUE(window_id) << window_id.error().text();
    std::this_thread::sleep_for(300ms);
    auto image = testing::screenshot(x->display(), *window_id, base);
    ASSERT_TRUE(image) << image.error().text();
    // The showcase asks for an inner size of 1320 by 900. The rectangles in the items file are
    // only valid as screenshot pixel coordinates when the captured window has exactly that size.
    ASSERT_EQ(image->width, 1320);
    ASSERT_EQ(image->height, 900);

    const bool dark = theme == "dark";
    const Color surface = Color::hex(dark ? 0x1A1C17 : 0xFFFFFF);
    const Color success = Color::hex(dark ? 0x9AC2A6 : 0x307048);
    const Color text = Color::hex(dark ? 0xF1F1EA : 0x151712);

    // Each rectangle comes from the items file and is checked against screenshot pixels. The
    // received amount must contain a pixel in the success colour. The sent amount must contain the
    // text colour and no success colour.
    const DrawnItem* received = find_drawn(items, "label", "+0.00200000 BTC");
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(has_colour(*image, received->rect, success)) << "a received amount is green";
    const DrawnItem* sent = find_drawn(items, "label", "−0.00050423 BTC");
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(has_colour(*image, sent->rect, text));
    EXPECT_FALSE(has_colour(*image, sent->rect, success));
    // The card behind the amount column, right of it in its margin.
    EXPECT_TRUE(close_to(image->at(received->rect.max.x + 10, received->rect.center().y), surface));

    // The selected payment is also in the queued list, so its details window shows the publication
    // label and the retry button. The fee line reads 423 sat because the showcase gives every row
    // a fee of 423.
    ASSERT_NE(find_drawn(items, "window", "Детали транзакции"), nullptr);
    const DrawnItem* fee = find_drawn(items, "label", "Комиссия транзакции: 423 sat");
    ASSERT_NE(fee, nullptr);
    EXPECT_TRUE(has_colour(*image, fee->rect, text));
    ASSERT_NE(find_drawn(items, "label", "Публикация не подтверждена"), nullptr);
    ASSERT_NE(find_drawn(items, "button", "Повторить публикацию"), nullptr);
}

// Each test runs twice, once for each theme.
INSTANTIATE_TEST_SUITE_P(Themes, HistoryWindow, ::testing::Values("dark", "light"));

}  // namespace
}  // namespace orvane
