// The History screen in a real window: the application's frame loop on the
// History tab of a made-up wallet, with the details window open, drawn by
// OpenGL on Xvfb and read back as a screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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

// Whether some pixel of the rectangle has (about) this colour: the core of
// a glyph stroke does.
bool has_colour(const Image& image, const Rect& rect, Color colour) {
    for (float y = rect.min.y; y < rect.max.y; ++y) {
        for (float x = rect.min.x; x < rect.max.x; ++x) {
            if (close_to(image.at(x, y), colour, 12)) return true;
        }
    }
    return false;
}

class HistoryWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(HistoryWindow, TheListTheBannerAndTheDetailsWindow) {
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
    std::filesystem::remove(items_file);
    auto started = ChildProcess::start({ORVANE_HISTORY_SHOWCASE, theme, items_file},
                                       {.environment_changes = {"DISPLAY=" + x->display(), "LIBGL_ALWAYS_SOFTWARE=1"}});
    ASSERT_TRUE(started) << started.error().text();
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(items_file) && started->running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(std::filesystem::exists(items_file)) << "the showcase did not draw (see its standard error)";
    const auto items = read_items(items_file);

    const std::string prefix = "DISPLAY=" + x->display() + " ";
    const std::string window_id_file = base + ".window";
    ASSERT_EQ(run(prefix + "xdotool search --sync --name '^Orvane history$' > " + window_id_file), 0);
    std::string window_id = read_all(window_id_file);
    window_id = window_id.substr(0, window_id.find('\n'));
    std::this_thread::sleep_for(300ms);
    const std::string png = base + ".png";
    ASSERT_EQ(run(prefix + "import -window " + window_id + " " + png), 0);
    ASSERT_EQ(run("convert " + png + " -depth 8 " + base + ".ppm"), 0);
    auto image = read_ppm(base + ".ppm");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 1320);
    ASSERT_EQ(image->height, 900);

    const bool dark = theme == "dark";
    const Color surface = Color::hex(dark ? 0x1A1C17 : 0xFFFFFF);
    const Color success = Color::hex(dark ? 0x9AC2A6 : 0x307048);
    const Color text = Color::hex(dark ? 0xF1F1EA : 0x151712);

    const Item* received = find(items, "label", "+0.00200000 BTC");
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(has_colour(*image, received->rect, success)) << "a received amount is green";
    const Item* sent = find(items, "label", "−0.00050423 BTC");
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(has_colour(*image, sent->rect, text));
    EXPECT_FALSE(has_colour(*image, sent->rect, success));
    // The card behind the amount column, right of it in its margin.
    EXPECT_TRUE(close_to(image->at(received->rect.max.x + 10, received->rect.center().y), surface));

    ASSERT_NE(find(items, "window", "Детали транзакции"), nullptr);
    const Item* fee = find(items, "label", "Комиссия транзакции: 423 sat");
    ASSERT_NE(fee, nullptr);
    EXPECT_TRUE(has_colour(*image, fee->rect, text));
    ASSERT_NE(find(items, "label", "Публикация не подтверждена"), nullptr);
    ASSERT_NE(find(items, "button", "Повторить публикацию"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Themes, HistoryWindow, ::testing::Values("dark", "light"));

}  // namespace
}  // namespace orvane
