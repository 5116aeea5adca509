#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvane/gui/native.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"

namespace orvane::gui {
namespace {

using namespace std::chrono_literals;
using orvane::testing::ChildProcess;
using orvane::testing::Xvfb;

int run(const std::string& command) { return std::system(command.c_str()); }

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A screenshot as 8-bit RGB.
struct Image {
    int width = 0;
    int height = 0;
    std::string rgb;
    Color at(float x, float y) const {
        int ix = static_cast<int>(x);
        int iy = static_cast<int>(y);
        auto i = static_cast<std::size_t>(iy * width + ix) * 3;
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

TEST(NativeWindow, NoDisplayIsAnErrorNotACrash) {
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    bool created = false;
    auto result = run_native("test", {}, [&](Context&) -> std::unique_ptr<App> {
        created = true;
        return nullptr;
    });
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    ASSERT_FALSE(result);
    EXPECT_FALSE(created);
    EXPECT_NE(result.error().text().find("DISPLAY"), std::string::npos) << result.error().text();
}

class GalleryWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(GalleryWindow, DrawsTheKitInBothThemes) {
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
    std::filesystem::remove(items_file);
    std::vector<std::string> env = {"DISPLAY=" + x->display(), "LIBGL_ALWAYS_SOFTWARE=1"};
    auto started = ChildProcess::start({ORVANE_GALLERY, theme, items_file}, {.environment_changes = env});
    ASSERT_TRUE(started) << started.error().text();
    ChildProcess& gallery = *started;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(items_file) && gallery.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(std::filesystem::exists(items_file)) << "the gallery did not draw (see its standard error)";
    auto items = read_items(items_file);
    const Item* primary = find(items, "button", "Получить Bitcoin");
    ASSERT_NE(primary, nullptr);
    // Rest the pointer on the primary button, so the hover outline shows.
    std::string prefix = "DISPLAY=" + x->display() + " ";
    std::string window_id_file = base + ".window";
    ASSERT_EQ(run(prefix + "xdotool search --sync --name '^Orvane gallery$' > " + window_id_file), 0);
    std::string window_id = read_all(window_id_file);
    window_id = window_id.substr(0, window_id.find('\n'));
    char move[128];
    std::snprintf(move, sizeof move, "xdotool mousemove --window %s %d %d", window_id.c_str(),
                  static_cast<int>(primary->rect.center().x), static_cast<int>(primary->rect.center().y));
    ASSERT_EQ(run(prefix + move), 0);
    std::this_thread::sleep_for(700ms);
    std::string png = base + ".png";
    ASSERT_EQ(run(prefix + "import -window " + window_id + " " + png), 0);
    ASSERT_EQ(run("convert " + png + " -depth 8 " + base + ".ppm"), 0);
    auto image = read_ppm(base + ".ppm");
    ASSERT_TRUE(image);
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
    const Item* card_chip = find(items, "label", "BITCOIN");
    ASSERT_NE(card_chip, nullptr);
    EXPECT_TRUE(close_to(image->at(1200, card_chip->rect.min.y), surface));
    EXPECT_TRUE(close_to(image->at(primary->rect.min.x + 6, primary->rect.center().y), accent));
    const Item* plain = find(items, "button", "Отправить");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(close_to(image->at(plain->rect.min.x + 6, plain->rect.center().y), field));
    // The hovered primary button shows its outline: darker than the accent
    // just inside its edge.
    Color edge = image->at(primary->rect.center().x, primary->rect.min.y + 1.5f);
    EXPECT_FALSE(close_to(edge, accent, 6));
    // The brand mark's accent strokes on its dark tile.
    const Item* logo = nullptr;
    for (const auto& i : items) {
        if (i.kind == "space" && i.text == "orvane-logo") logo = &i;
    }
    ASSERT_NE(logo, nullptr);
    // The design point (41.5, 28) lies on the centre, in the gap between the
    // strokes; (25, 25) lies inside the first stroke.
    Vec2 c = logo->rect.center();
    EXPECT_TRUE(close_to(image->at(c.x, c.y), Color::hex(0x151712), 6));
    EXPECT_TRUE(close_to(image->at(c.x - 8, c.y - 1.5f), accent, 12));
}

INSTANTIATE_TEST_SUITE_P(Themes, GalleryWindow, ::testing::Values("dark", "light"));

}  // namespace
}  // namespace orvane::gui
