#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "orvane/gui/native.hpp"

namespace orvane {

inline constexpr std::uint32_t WINDOW_ICON_SIZE = 64;

// A polygon of the icon's glyph, in glyph space (x right, y down).
using IconPolygon = std::array<std::pair<float, float>, 8>;

// Even-odd test of a point against an eight-vertex polygon; a point exactly
// on the line of a crossing does not count as a crossing.
bool point_in_polygon(const IconPolygon& polygon, float x, float y);

// The 64 × 64 window icon, drawn in code: two accent strokes on a dark tile
// with rounded corners, transparent outside the tile. Straight RGBA, rows top
// to bottom.
gui::IconData draw_window_icon();

}  // namespace orvane
