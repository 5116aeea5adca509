#include "main/window_icon.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "skin/palette.hpp"

namespace orvane {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel(const gui::IconData& icon, std::uint32_t x, std::uint32_t y) {
    std::size_t at = (std::size_t(y) * icon.width + x) * 4;
    return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

constexpr Rgba STROKE = {0xD6, 0xEE, 0x62, 0xFF};
constexpr Rgba TILE = {0x15, 0x17, 0x12, 0xFF};
constexpr Rgba CLEAR = {0, 0, 0, 0};

TEST(WindowIcon, CountsEveryKindOfPixel) {
    gui::IconData icon = draw_window_icon();
    ASSERT_EQ(icon.width, 64u);
    ASSERT_EQ(icon.height, 64u);
    ASSERT_EQ(icon.rgba.size(), 16384u);
    int stroke = 0, tile = 0, clear = 0;
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            Rgba p = pixel(icon, x, y);
            if (p == STROKE) {
                ++stroke;
            } else if (p == TILE) {
                ++tile;
            } else if (p == CLEAR) {
                ++clear;
            } else {
                ADD_FAILURE() << "a pixel of no known colour at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(stroke, 529);
    EXPECT_EQ(tile, 3415);
    EXPECT_EQ(clear, 152);
}

TEST(WindowIcon, CornersAndEdgesOfTheTile) {
    gui::IconData icon = draw_window_icon();
    EXPECT_EQ(pixel(icon, 0, 0), CLEAR);
    for (std::uint32_t x = 0; x < 64; ++x) {
        bool opaque = x >= 11 && x <= 52;
        EXPECT_EQ(pixel(icon, x, 0)[3], opaque ? 255 : 0) << "row 0, column " << x;
    }
    EXPECT_EQ(pixel(icon, 0, 11), TILE);
    EXPECT_EQ(pixel(icon, 63, 52), TILE);
    EXPECT_EQ(pixel(icon, 63, 63), CLEAR);
}

TEST(WindowIcon, ColoursAreThePalettesAccentAndTextOnAccentInBothThemes) {
    for (bool dark : {false, true}) {
        Palette palette = Palette::for_theme(dark);
        EXPECT_EQ((Rgba{palette.accent.r, palette.accent.g, palette.accent.b, palette.accent.a}), STROKE);
        EXPECT_EQ((Rgba{palette.on_accent.r, palette.on_accent.g, palette.on_accent.b, palette.on_accent.a}), TILE);
    }
}

TEST(PointInPolygon, EvenOddWithStrictCrossings) {
    // A square from (0,0) to (4,4) written with eight vertices.
    IconPolygon square = {{{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 2}}};
    EXPECT_TRUE(point_in_polygon(square, 1, 1));
    EXPECT_FALSE(point_in_polygon(square, 5, 1));
    EXPECT_FALSE(point_in_polygon(square, -1, 1));
    // The crossing test is strict: a point on the left edge lies left of the
    // right edge only, so it is inside; one on the right edge crosses nothing.
    EXPECT_TRUE(point_in_polygon(square, 0, 1));
    EXPECT_FALSE(point_in_polygon(square, 4, 1));
    // A point level with the top vertices counts edges below it only once.
    EXPECT_TRUE(point_in_polygon(square, 1, 0));
    EXPECT_FALSE(point_in_polygon(square, 1, 4));
}

}  // namespace
}  // namespace orvane
