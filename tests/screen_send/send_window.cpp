// The Send tab in a real window under Xvfb: the form and the review card,
// screenshots written to the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "orvane/gui/geometry.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using gui::Color;
using gui::Rect;
using testing::ChildProcess;
using testing::Xvfb;

int run(const std::string& command) { return std::system(command.c_str()); }

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Image {
    int width = 0;
    int height = 0;
    std::string rgb;
    Color at(float x, float y) const {
        auto i = static_cast<std::size_t>(static_cast<int>(y) * width + static_cast<int>(x)) * 3;
        return {std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2]), 255};
    }
};

std::optional<Image> read_ppm(const std::string& path) {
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

struct Item {
    std::string kind;
    std::string text;
    Rect rect;
};

std::vector<Item> read_items(const std::string& path) {
    std::vector<Item> items;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream s(line);
        Item item;
        std::string x0, y0, x1, y1;
        std::getline(s, item.kind, '\t');
        std::getline(s, item.text, '\t');
        std::getline(s, x0, '\t');
        std::getline(s, y0, '\t');
        std::getline(s, x1, '\t');
        std::getline(s, y1, '\t');
        item.rect = {{std::stof(x0), std::stof(y0)}, {std::stof(x1), std::stof(y1)}};
        items.push_back(item);
    }
    return items;
}

const Item* find(const std::vector<Item>& items, const std::string& kind, const std::string& text) {
    for (const auto& i : items) {
        if (i.kind == kind && i.text == text) return &i;
    }
    return nullptr;
}

bool close_to(Color a, Color b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// theme, language, screen, the primary button's text
using Shot = std::tuple<const char*, const char*, const char*, const char*>;

class SendWindow : public ::testing::TestWithParam<Shot> {};

TEST_P(SendWindow, DrawsInARealWindow) {
    if (!ChildProcess::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "import", "convert"}) {
        ASSERT_TRUE(ChildProcess::find_program(tool)) << tool << " is missing (scripts/setup.sh installs it)";
    }
    auto [theme, language, screen, primary_text] = GetParam();
    std::string name = std::string("send-") + screen + "-" + theme + "-" + language;
    std::filesystem::create_directories(ORVANE_SCREENSHOT_DIR);
    std::string base = std::string(ORVANE_SCREENSHOT_DIR) + "/" + name;
    auto x = Xvfb::start(base + ".xvfb.log");
    ASSERT_TRUE(x) << x.error().text();
    std::string items_file = base + ".items";
    std::filesystem::remove(items_file);
    // A home of its own, so the program reads no desktop settings of the machine.
    std::string home = base + ".home";
    std::filesystem::create_directories(home);
    std::vector<std::string> env = {"DISPLAY=" + x->display(), "LIBGL_ALWAYS_SOFTWARE=1", "HOME=" + home,
                                    "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local"};
    auto started =
        ChildProcess::start({ORVANE_SEND_PREVIEW, theme, language, screen, items_file}, {.environment_changes = env});
    ASSERT_TRUE(started) << started.error().text();
    ChildProcess& preview = *started;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(items_file) && preview.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(std::filesystem::exists(items_file)) << "the preview did not draw (see its standard error)";
    auto items = read_items(items_file);

    std::string prefix = "DISPLAY=" + x->display() + " ";
    std::string window_id_file = base + ".window";
    ASSERT_EQ(run(prefix + "xdotool search --sync --name '^Orvane send preview$' > " + window_id_file), 0);
    std::string window_id = read_all(window_id_file);
    window_id = window_id.substr(0, window_id.find('\n'));
    // The pointer away from every widget, so nothing is drawn hovered.
    ASSERT_EQ(run(prefix + "xdotool mousemove --window " + window_id + " 1310 890"), 0);
    std::this_thread::sleep_for(700ms);
    std::string png = base + ".png";
    ASSERT_EQ(run(prefix + "import -window " + window_id + " " + png), 0);
    ASSERT_EQ(run("convert " + png + " -depth 8 " + base + ".ppm"), 0);
    auto image = read_ppm(base + ".ppm");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 1320);

    bool dark = std::string(theme) == "dark";
    Color surface = Color::hex(dark ? 0x1A1C17 : 0xFFFFFF);
    Color accent = Color::hex(0xD6EE62);
    const Item* primary = find(items, "button", primary_text);
    ASSERT_NE(primary, nullptr) << primary_text;
    EXPECT_TRUE(close_to(image->at(primary->rect.min.x + 6, primary->rect.center().y), accent));
    // The card's surface just right of the button, inside the card's margin.
    EXPECT_TRUE(close_to(image->at(primary->rect.max.x + 12, primary->rect.center().y), surface));
    EXPECT_LE(primary->rect.width(), 700);
}

INSTANTIATE_TEST_SUITE_P(Shots, SendWindow,
                         ::testing::Values(Shot{"dark", "ru", "form", "Продолжить к проверке"},
                                           Shot{"dark", "ru", "review", "Подписать и отправить"},
                                           Shot{"light", "en", "form", "Continue to review"},
                                           Shot{"light", "en", "review", "Sign and send"}),
                         [](const auto& info) {
                             return std::string(std::get<2>(info.param)) + "_" + std::get<0>(info.param) + "_" +
                                    std::get<1>(info.param);
                         });

}  // namespace
}  // namespace orvane
