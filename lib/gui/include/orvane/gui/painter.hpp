#pragma once

#include <span>
#include <string_view>

#include "orvane/gui/geometry.hpp"
#include "orvane/gui/item_log.hpp"

struct ImDrawList;

namespace orvane::gui {

class FontSet;

// Paints shapes into the current window at exact coordinates (no half-pixel
// offsets), with every colour's alpha multiplied by the opacity. Every shape
// is also recorded in the frame's item log.
class Painter {
public:
    Painter(ImDrawList* draw_list, ItemLog* log, const FontSet* fonts, float opacity)
        : draw_list_(draw_list), log_(log), fonts_(fonts), opacity_(opacity) {}

    float opacity() const { return opacity_; }
    Painter with_opacity(float factor) const { return Painter(draw_list_, log_, fonts_, opacity_ * factor); }

    void line(Vec2 a, Vec2 b, Stroke stroke) const;
    // An open chain of lines through the points.
    void polyline(std::span<const Vec2> points, Stroke stroke) const;
    void circle_stroke(Vec2 center, float radius, Stroke stroke) const;
    void circle_filled(Vec2 center, float radius, Color fill) const;
    void rect_filled(const Rect& rect, float rounding, Color fill) const;
    void rect_stroke(const Rect& rect, float rounding, Stroke stroke, StrokeKind kind = StrokeKind::Middle) const;
    // A closed convex polygon, filled and optionally outlined.
    void convex_polygon(std::span<const Vec2> points, Color fill, Stroke stroke = {}) const;
    // An arc from angle a0 to a1 (radians, 0 to the right, growing towards +y).
    void arc(Vec2 center, float radius, float a0, float a1, Stroke stroke) const;
    void text(Vec2 pos, std::string_view text, float size, Color color, float wrap_width = -1) const;

private:
    unsigned int packed(Color c) const;

    ImDrawList* draw_list_;
    ItemLog* log_;
    const FontSet* fonts_;
    float opacity_;
};

}  // namespace orvane::gui
