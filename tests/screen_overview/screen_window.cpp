// The Overview and the Settings sections in a real window under Xvfb, in
// both themes (Russian and English), written as screenshots to the build
// folder; the test checks the window's size and the theme's background.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::Xvfb;

int run(const std::string& command) { return std::system(command.c_str()); }

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Pixel {
    int r, g, b;
};

// The size and one pixel of a binary PPM.
bool read_ppm(const std::string& path, int& width, int& height, int x, int y, Pixel& pixel) {
    std::string data = read_all(path);
    std::istringstream in(data);
    std::string magic;
    int max = 0;
    in >> magic >> width >> height >> max;
    if (magic != "P6" || max != 255) return false;
    in.get();
    auto start = static_cast<std::size_t>(in.tellg());
    std::size_t i = start + static_cast<std::size_t>(y * width + x) * 3;
    if (data.size() < i + 3) return false;
    pixel = {static_cast<unsigned char>(data[i]), static_cast<unsigned char>(data[i + 1]),
             static_cast<unsigned char>(data[i + 2])};
    return true;
}

class ScreenWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ScreenWindow, OverviewAndSettingsInBothLanguages) {
    if (!ChildProcess::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "import", "convert"}) {
        ASSERT_TRUE(ChildProcess::find_program(tool)) << tool << " is missing (scripts/setup.sh installs it)";
    }
    const std::string theme = GetParam();
    const std::string dir = ORVANE_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    auto x = Xvfb::start(dir + "/xvfb-screens-" + theme + ".log");
    ASSERT_TRUE(x) << x.error().text();
    const std::string home = dir + "/home-" + theme;
    std::filesystem::create_directories(home);
    const std::string prefix = "DISPLAY=" + x->display() + " ";
    const bool dark = theme == "dark";
    const Pixel background = dark ? Pixel{0x0F, 0x11, 0x0D} : Pixel{0xF3, 0xF3, 0xEE};

    for (const char* language : {"ru", "en"}) {
        for (const char* page : {"overview", "wallet", "storage", "appearance"}) {
            const std::string base = dir + "/" + page + "-" + theme + "-" + language;
            const std::string ready = base + ".ready";
            std::filesystem::remove(ready);
            std::vector<std::string> env = {"DISPLAY=" + x->display(), "LIBGL_ALWAYS_SOFTWARE=1", "HOME=" + home,
                                            "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config"};
            auto started = ChildProcess::start({ORVANE_SCREEN_SHOTS, theme, language, page, ready},
                                               {.environment_changes = env, .stderr_path = base + ".log"});
            ASSERT_TRUE(started) << started.error().text();
            auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!std::filesystem::exists(ready) && started->running() &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(50ms);
            }
            ASSERT_TRUE(std::filesystem::exists(ready)) << page << ": the window did not draw (see " << base << ".log)";
            std::this_thread::sleep_for(300ms);  // past the screen's fade-in
            const std::string id_file = base + ".window";
            ASSERT_EQ(run(prefix + "xdotool search --sync --onlyvisible --pid " + std::to_string(started->pid()) +
                          " > " + id_file),
                      0);
            std::string window_id = read_all(id_file);
            window_id = window_id.substr(0, window_id.find('\n'));
            ASSERT_EQ(run(prefix + "import -window " + window_id + " " + base + ".png"), 0);
            ASSERT_EQ(run("convert " + base + ".png -depth 8 " + base + ".ppm"), 0);
            int width = 0, height = 0;
            Pixel corner{};
            ASSERT_TRUE(read_ppm(base + ".ppm", width, height, 1310, 890, corner));
            EXPECT_EQ(width, 1320);
            EXPECT_EQ(height, 900);
            EXPECT_NEAR(corner.r, background.r, 3) << page;
            EXPECT_NEAR(corner.g, background.g, 3) << page;
            EXPECT_NEAR(corner.b, background.b, 3) << page;
            started->stop();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ScreenWindow, ::testing::Values("dark", "light"));

}  // namespace
}  // namespace orvane
