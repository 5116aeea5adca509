// The entry screen as the real program draws it in its window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "entry_points.hpp"
#include "orvane/gui/geometry.hpp"
#include "temp_dir.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"
#include "window_shots/window_shots.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using gui::Color;
using testing::ChildProcess;
using testing::Xvfb;

bool close_to(Color a, Color b) { return testing::close_to(a, b, 3); }

struct Look {
    const char* name;
    const char* lang;
    const char* colours;  // COLORFGBG: the terminal's foreground;background
    bool dark;
};

void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

class EntryWindow : public ::testing::TestWithParam<Look> {};

TEST_P(EntryWindow, OpenFormBesideTheHero) {
    if (!ChildProcess::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "import", "convert"}) {
        if (!ChildProcess::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const Look look = GetParam();
    const std::filesystem::path dir = ORVANE_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    const std::string base = (dir / (std::string("entry-") + look.name)).string();
    testing::TempDir home;
    auto x = Xvfb::start(base + ".xvfb.log");
    ASSERT_TRUE(x) << x.error().text();
    auto app = ChildProcess::start({ORVANE_PROGRAM}, {.environment_changes = testing::program_environment(
                                                          x->display(), home.path(), look.lang, look.colours),
                                                      .stderr_path = (home.path() / "stderr").string()});
    ASSERT_TRUE(app) << app.error().text();
    const std::string prefix = "DISPLAY=" + x->display() + " ";
    auto found = testing::find_window(x->display(), "--sync --onlyvisible --pid " + std::to_string(app->pid()),
                                      home.path() / "window");
    ASSERT_TRUE(found) << found.error().text() << "\n" << testing::read_file(home.path() / "stderr");
    const std::string window = *found;
    // The first frames lay the page out and fade it in.
    std::this_thread::sleep_for(2s);
    auto image = testing::screenshot(x->display(), window, base);
    ASSERT_TRUE(image) << image.error().text();
    ASSERT_EQ(image->width, 1320);
    ASSERT_EQ(image->height, 900);

    const Color background = Color::hex(look.dark ? 0x0F110D : 0xF3F3EE);
    const Color surface = Color::hex(look.dark ? 0x1A1C17 : 0xFFFFFF);
    const Color accent = Color::hex(0xD6EE62);
    // The page, the form card's inside near its corner, the hero's side of the
    // page (no card there), the primary button under the password field.
    EXPECT_TRUE(close_to(image->at(1300, 880), background));
    EXPECT_TRUE(close_to(image->at(640, 160), surface));
    EXPECT_TRUE(close_to(image->at(100, 160), background));
    EXPECT_TRUE(close_to(image->at(testing::OPEN_FORM_PASSWORD.x - 200, testing::OPEN_FORM_PASSWORD.y + 65), accent))
        << "the open button's fill";
    if (look.dark) {
        // The create road's seed step with the words shown: the tallest form.
        auto click = [&](testing::WindowPoint point) {
            ASSERT_EQ(testing::run(prefix + "xdotool mousemove --window " + window + " " + std::to_string(point.x) +
                                   " " + std::to_string(point.y) + " click 1"),
                      0);
            std::this_thread::sleep_for(1s);
        };
        click(testing::CREATE_MODE_ENTRY);
        click(testing::CREATE_CONTINUE);
        click(testing::SHOW_SEED_CHECKBOX);
        ASSERT_EQ(testing::run(prefix + "xdotool mousemove --window " + window + " 1300 880"), 0);
        std::this_thread::sleep_for(1s);
        auto shown = testing::screenshot(x->display(), window, base + "-seed");
        ASSERT_TRUE(shown) << shown.error().text();
        // The card now starts 12 px down the page and reaches below where the
        // open form's ended; its button is near the window's bottom.
        EXPECT_TRUE(close_to(shown->at(640, 115), surface));
        EXPECT_TRUE(close_to(shown->at(640, 860), surface));
        EXPECT_TRUE(close_to(image->at(640, 860), background));
    }
    app->stop();
}

INSTANTIATE_TEST_SUITE_P(Looks, EntryWindow,
                         ::testing::Values(Look{"dark-ru", "ru_RU.UTF-8", "15;0", true},
                                           Look{"light-en", "en_US.UTF-8", "0;15", false}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace orvane
