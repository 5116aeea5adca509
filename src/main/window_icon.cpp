/*
 * Rasterises the window icon in code: a dark tile with rounded corners carrying two identical
 * slanted strokes in the accent colour. Each pixel inside the tile's outline is mapped into the
 * strokes' coordinates and tested against both polygons; pixels outside the tile stay fully
 * transparent.
 */
#include "main/window_icon.hpp"

#include <algorithm>

namespace orvane {
namespace {

constexpr IconPolygon STROKE_LEFT = {{{8, 49}, {20, 19}, {24, 13}, {32, 8}, {44, 6}, {34, 31}, {29, 40}, {20, 47}}};
constexpr float STROKE_SHIFT = 31;

constexpr IconPolygon shifted(const IconPolygon& polygon, float dx) {
    IconPolygon moved = polygon;
    for (auto& [x, y] : moved) x += dx;
    return moved;
}

// The right stroke is the left one moved 31 glyph units right, so its far point 44 lands at 75.
constexpr IconPolygon STROKE_RIGHT = shifted(STROKE_LEFT, STROKE_SHIFT);

// The strokes are drawn at this scale with their origin at this pixel.
constexpr float GLYPH_SCALE = 0.62f;
constexpr float GLYPH_ORIGIN_X = 2.24f;
constexpr float GLYPH_ORIGIN_Y = 12.16f;

// The tile is the whole square with corners of this radius.
constexpr float TILE_INSET = 11;
constexpr float TILE_FAR_EDGE = 52;

// The palette's accent and text-on-accent colours, the same in both themes.
constexpr std::array<std::uint8_t, 4> STROKE_RGBA = {0xD6, 0xEE, 0x62, 0xFF};
constexpr std::array<std::uint8_t, 4> TILE_RGBA = {0x15, 0x17, 0x12, 0xFF};

}  // namespace

bool point_in_polygon(const IconPolygon& polygon, float x, float y) {
    bool inside = false;
    std::size_t j = polygon.size() - 1;
    for (std::size_t i = 0; i < polygon.size(); j = i++) {
        auto [xi, yi] = polygon[i];
        auto [xj, yj] = polygon[j];
        // Even-odd rule: an edge counts when it straddles the line through y and crosses it right
        // of x; a horizontal edge never straddles, so its zero divisor is never reached.
        if ((y < yj) != (y < yi) && x < xi + (y - yi) * (xj - xi) / (yj - yi)) inside = !inside;
    }
    return inside;
}

gui::IconData draw_window_icon() {
    gui::IconData icon;
    icon.width = WINDOW_ICON_SIZE;
    icon.height = WINDOW_ICON_SIZE;
    icon.rgba.assign(std::size_t(WINDOW_ICON_SIZE) * WINDOW_ICON_SIZE * 4, 0);
    for (std::uint32_t row = 0; row < WINDOW_ICON_SIZE; ++row) {
        for (std::uint32_t column = 0; column < WINDOW_ICON_SIZE; ++column) {
            auto x = static_cast<float>(column);
            auto y = static_cast<float>(row);
            float dx = x - std::clamp(x, TILE_INSET, TILE_FAR_EDGE);
            float dy = y - std::clamp(y, TILE_INSET, TILE_FAR_EDGE);
            // A pixel is kept within 11 of the square 11..52, so the tile spans 0..63: pixel (0,0)
            // is 11 off on both axes, 242 > 121, and stays transparent.
            if (dx * dx + dy * dy > TILE_INSET * TILE_INSET) continue;
            float gx = (x - GLYPH_ORIGIN_X) / GLYPH_SCALE;
            // Glyph x 8 maps back to pixel 2.24 + 8 * 0.62 = 7.2 and x 75 to 48.74.
            float gy = (y - GLYPH_ORIGIN_Y) / GLYPH_SCALE;
            bool stroke = point_in_polygon(STROKE_LEFT, gx, gy) || point_in_polygon(STROKE_RIGHT, gx, gy);
            const auto& rgba = stroke ? STROKE_RGBA : TILE_RGBA;
            std::copy(rgba.begin(), rgba.end(), icon.rgba.begin() + (std::size_t(row) * WINDOW_ICON_SIZE + column) * 4);
        }
    }
    return icon;
}

}  // namespace orvane
