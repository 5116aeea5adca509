// The entry screen as the real program draws it in its window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "entry_points.hpp"
#include "orvane/gui/geometry.hpp"
#include "temp_dir.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using gui::Color;
using testing::ChildProcess;
using testing::Xvfb;

int run(const std::string& command) { return std::system(command.c_str()); }

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Image {
    int width = 0;
    int height = 0;
    std::string rgb;
    Color at(int x, int y) const {
        auto i = static_cast<std::size_t>(y * width + x) * 3;
        return {std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2]), 255};
    }
};

std::optional<Image> read_ppm(const std::filesystem::path& path) {
    std::string data = read_all(path);
    std::istringstream in(data);
    std::string magic;
    int max = 0;
    Image img;
    in >> magic >> img.width >> img.height >> max;
    if (magic != "P6" || max != 255) return std::nullopt;
    in.get();
    img.rgb = data.substr(static_cast<std::size_t>(in.tellg()));
    if (img.rgb.size() < static_cast<std::size_t>(img.width * img.height * 3)) return std::nullopt;
    return img;
}

bool close_to(Color a, Color b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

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
    std::vector<std::string> environment = {"DISPLAY=" + x->display(),
                                            "HOME=" + home.path().string(),
                                            "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                            std::string("LANG=") + look.lang,
                                            "LIBGL_ALWAYS_SOFTWARE=1",
                                            std::string("COLORFGBG=") + look.colours,
                                            "PATH=/nonexistent",
                                            "LC_ALL",
                                            "LC_MESSAGES",
                                            "WAYLAND_DISPLAY",
                                            "GTK_THEME",
                                            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    auto app = ChildProcess::start(
        {ORVANE_PROGRAM}, {.environment_changes = environment, .stderr_path = (home.path() / "stderr").string()});
    ASSERT_TRUE(app) << app.error().text();
    const std::string prefix = "DISPLAY=" + x->display() + " ";
    const std::string id_file = (home.path() / "window").string();
    ASSERT_EQ(run(prefix + "timeout 120 xdotool search --sync --onlyvisible --pid " + std::to_string(app->pid()) +
                  " > " + id_file),
              0)
        << read_all(home.path() / "stderr");
    std::string window = read_all(id_file);
    window = window.substr(0, window.find('\n'));
    // The first frames lay the page out and fade it in.
    std::this_thread::sleep_for(2s);
    const std::string png = base + ".png";
    ASSERT_EQ(run(prefix + "import -window " + window + " " + png), 0);
    ASSERT_EQ(run("convert " + png + " -depth 8 " + base + ".ppm"), 0);
    auto image = read_ppm(base + ".ppm");
    ASSERT_TRUE(image);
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
            ASSERT_EQ(run(prefix + "xdotool mousemove --window " + window + " " + std::to_string(point.x) + " " +
                          std::to_string(point.y) + " click 1"),
                      0);
            std::this_thread::sleep_for(1s);
        };
        click(testing::CREATE_MODE_ENTRY);
        click(testing::CREATE_CONTINUE);
        click(testing::SHOW_SEED_CHECKBOX);
        ASSERT_EQ(run(prefix + "xdotool mousemove --window " + window + " 1300 880"), 0);
        std::this_thread::sleep_for(1s);
        const std::string seed = base + "-seed";
        ASSERT_EQ(run(prefix + "import -window " + window + " " + seed + ".png"), 0);
        ASSERT_EQ(run("convert " + seed + ".png -depth 8 " + seed + ".ppm"), 0);
        auto shown = read_ppm(seed + ".ppm");
        ASSERT_TRUE(shown);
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
