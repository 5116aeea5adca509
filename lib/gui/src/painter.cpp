/*
 * Draws shapes into a Dear ImGui draw list, with every color faded by the painter's opacity. When
 * a log is attached, each call first records the shape as requested, text copied through the log's
 * keep(). Drawing is then skipped for invisible colors, non-finite coordinates or degenerate
 * sizes, so the log can hold shapes that drew nothing. Circles, arcs and rectangles are built as
 * paths and then stroked or filled. Polygons go through a per-thread scratch buffer instead.
 */
#include "orvane/gui/painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "orvane/gui/fonts.hpp"

namespace orvane::gui {

namespace {

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// Every drawing method skips a shape with any non-finite coordinate.
bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Rounded-rectangle path through the given edges (no half-pixel shift).
void path_rect(ImDrawList* dl, Vec2 a, Vec2 b, float rounding) {
    // Rounding is clamped to between 0 and half the shorter side: a 100 by 20 rectangle asked for
    // rounding 15 gets 10.
    rounding = std::max(0.0f, std::min(rounding, std::min(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) * 0.5f));
    dl->PathRect(im(a), im(b), rounding, ImDrawFlags_RoundCornersAll);
}

}  // namespace

// The painter's opacity is applied here, so each drawn alpha is the color's alpha scaled by it.
unsigned int Painter::packed(Color c) const {
    Color f = c.faded(opacity_);
    return IM_COL32(f.r, f.g, f.b, f.a);
}

void Painter::line(Vec2 a, Vec2 b, Stroke stroke) const {
    Vec2 points[2] = {a, b};
    if (log_ != nullptr)
        log_->add_shape(
            {.kind = ShapeKind::Line, .stroke_width = stroke.width, .stroke = stroke.color, .opacity = opacity_},
            points);
    // The shape is logged above even when it draws nothing.
    if (!stroke.visible() || !finite(a) || !finite(b)) return;
    draw_list_->PathLineTo(im(a));
    draw_list_->PathLineTo(im(b));
    draw_list_->PathStroke(packed(stroke.color), ImDrawFlags_None, stroke.width);
}

void Painter::polyline(std::span<const Vec2> points, Stroke stroke) const {
    if (log_ != nullptr)
        log_->add_shape(
            {.kind = ShapeKind::Polyline, .stroke_width = stroke.width, .stroke = stroke.color, .opacity = opacity_},
            points);
    if (!stroke.visible() || points.size() < 2) return;
    // A non-finite point clears the points already added, so no partial path is left for the next
    // path call, and nothing is drawn.
    for (Vec2 p : points) {
        if (!finite(p)) {
            draw_list_->PathClear();
            return;
        }
        draw_list_->PathLineTo(im(p));
    }
    draw_list_->PathStroke(packed(stroke.color), ImDrawFlags_None, stroke.width);
}

void Painter::circle_stroke(Vec2 center, float radius, Stroke stroke) const {
    if (log_ != nullptr) {
        log_->add_shape({.kind = ShapeKind::Circle,
                         .rect = {center, center},
                         .radius = radius,
                         .stroke_width = stroke.width,
                         .stroke = stroke.color,
                         .opacity = opacity_});
    }
    if (!stroke.visible() || !(radius > 0) || !finite(center)) return;
    // The arc ends one step short of a full turn, with n minus 1 segments. That gives n evenly
    // spaced points with no repeated start, and the closed stroke joins the last back to the
    // first. With n = 12 the last point is at 330 degrees.
    int segments = draw_list_->_CalcCircleAutoSegmentCount(radius);
    draw_list_->PathArcTo(im(center), radius, 0.0f, IM_PI * 2.0f * (segments - 1.0f) / segments, segments - 1);
    draw_list_->PathStroke(packed(stroke.color), ImDrawFlags_Closed, stroke.width);
}

void Painter::circle_filled(Vec2 center, float radius, Color fill) const {
    if (log_ != nullptr) {
        log_->add_shape(
            {.kind = ShapeKind::Circle, .rect = {center, center}, .radius = radius, .fill = fill, .opacity = opacity_});
    }
    if (fill.a == 0 || !(radius > 0) || !finite(center)) return;
    int segments = draw_list_->_CalcCircleAutoSegmentCount(radius);
    // Same point layout as the stroked circle, filled as a convex shape.
    draw_list_->PathArcTo(im(center), radius, 0.0f, IM_PI * 2.0f * (segments - 1.0f) / segments, segments - 1);
    draw_list_->PathFillConvex(packed(fill));
}

void Painter::rect_filled(const Rect& rect, float rounding, Color fill) const {
    if (log_ != nullptr)
        log_->add_shape(
            {.kind = ShapeKind::Rect, .rect = rect, .rounding = rounding, .fill = fill, .opacity = opacity_});
    // A rectangle with zero or negative width or height draws nothing.
    if (fill.a == 0 || !finite(rect.min) || !finite(rect.max) || rect.width() <= 0 || rect.height() <= 0) return;
    path_rect(draw_list_, rect.min, rect.max, rounding);
    draw_list_->PathFillConvex(packed(fill));
}

void Painter::rect_stroke(const Rect& rect, float rounding, Stroke stroke, StrokeKind kind) const {
    if (log_ != nullptr) {
        log_->add_shape({.kind = ShapeKind::Rect,
                         .rect = rect,
                         .rounding = rounding,
                         .stroke_width = stroke.width,
                         .stroke_kind = kind,
                         .stroke = stroke.color,
                         .opacity = opacity_});
    }
    if (!stroke.visible() || !finite(rect.min) || !finite(rect.max)) return;
    // The path runs along the middle of the stroke.
    float offset = kind == StrokeKind::Inside    ? stroke.width * 0.5f
                   : kind == StrokeKind::Outside ? -stroke.width * 0.5f
                                                 : 0;
    Rect path = rect.shrink(offset);
    // A stroke wider than the rectangle would turn the path inside out, so nothing is drawn.
    if (path.width() < 0 || path.height() < 0) return;
    // Rounding is shifted by the same offset to keep the corners concentric: rounding 4 with width
    // 2 Inside becomes 3.
    path_rect(draw_list_, path.min, path.max, std::max(0.0f, rounding - offset));
    draw_list_->PathStroke(packed(stroke.color), ImDrawFlags_Closed, stroke.width);
}

void Painter::convex_polygon(std::span<const Vec2> points, Color fill, Stroke stroke) const {
    if (log_ != nullptr) {
        log_->add_shape({.kind = ShapeKind::ConvexPolygon,
                         .stroke_width = stroke.width,
                         .fill = fill,
                         .stroke = stroke.color,
                         .opacity = opacity_},
                        points);
    }
    // Fewer than three points enclose no area, so neither fill nor outline is drawn.
    if (points.size() < 3) return;
    for (Vec2 p : points) {
        if (!finite(p)) return;
    }
    // The buffer keeps its capacity between calls on the same thread and is only resized to the
    // point count.
    static thread_local ImVector<ImVec2> scratch;
    scratch.resize(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) scratch[static_cast<int>(i)] = im(points[i]);
    // The fill goes first so the outline lies on top of it.
    if (fill.a != 0) draw_list_->AddConvexPolyFilled(scratch.Data, scratch.Size, packed(fill));
    if (stroke.visible())
        draw_list_->AddPolyline(scratch.Data, scratch.Size, packed(stroke.color), ImDrawFlags_Closed, stroke.width);
}

void Painter::arc(Vec2 center, float radius, float a0, float a1, Stroke stroke) const {
    if (log_ != nullptr) {
        log_->add_shape({.kind = ShapeKind::Arc,
                         .rect = {center, center},
                         .radius = radius,
                         .stroke_width = stroke.width,
                         .stroke = stroke.color,
                         .opacity = opacity_});
    }
    if (!stroke.visible() || !(radius > 0) || !finite(center) || !std::isfinite(a0) || !std::isfinite(a1)) return;
    // A segment count of 0 lets the toolkit choose one from the radius.
    draw_list_->PathArcTo(im(center), radius, a0, a1, 0);
    draw_list_->PathStroke(packed(stroke.color), ImDrawFlags_None, stroke.width);
}

void Painter::text(Vec2 pos, std::string_view text, float size, Color color, float wrap_width) const {
    if (log_ != nullptr) {
        log_->add_shape({.kind = ShapeKind::Text,
                         .rect = {pos, pos},
                         .stroke = color,
                         .opacity = opacity_,
                         .text = log_->keep(text),
                         .font_size = size});
    }
    // Without fonts the text is only logged.
    if (text.empty() || color.a == 0 || !finite(pos) || fonts_ == nullptr) return;
    ImFont* font = fonts_->font(size);
    draw_list_->AddText(font, size, im(pos), packed(color), text.data(), text.data() + text.size(),
                        wrap_width > 0 ? wrap_width : 0.0f);
}

}  // namespace orvane::gui
