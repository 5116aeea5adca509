/*
 * Draws the skin's vector icons and the brand mark with the toolkit painter. paint_icon lays each
 * icon out as offsets from the rectangle's centre and strokes it in the caller's colour, reserving
 * no space. paint_logo first allocates its own square, then paints a rounded tile and two accent
 * polygons in it. Last, it records the square as a spacer item with the tile's fill and rounding.
 */
#include <array>
#include <cmath>

#include "orvane/gui/context.hpp"
#include "skin/kit.hpp"

namespace orvane {

namespace {

constexpr gui::Color LOGO_TILE = gui::Color::hex(0x151712);
constexpr float LOGO_ROUNDING = 9;
// The two strokes of the brand mark (and of the window icon), in its design space.
constexpr std::array<gui::Vec2, 8> LOGO_STROKE = {
    {{8, 49}, {20, 19}, {24, 13}, {32, 8}, {44, 6}, {34, 31}, {29, 40}, {20, 47}}};
constexpr float LOGO_STROKE_SHIFT = 31;
// Converts design units to pixels: a span of 19 design units becomes 9 px.
constexpr float LOGO_SCALE = 9.0f / 19.0f;
// 41.5 · s and 28 · s: the design point (41.5, 28) lands on the centre.
constexpr float LOGO_OFFSET_X = 19.657896f;
constexpr float LOGO_OFFSET_Y = 13.263158f;

}  // namespace

// All coordinates below are offsets from the rectangle's centre, so an icon looks the same in any
// rectangle size. The switch has no default, so a value outside the enumerators draws nothing.
void paint_icon(gui::Ui& ui, const gui::Rect& rect, Icon icon, gui::Color color) {
    gui::Painter p = ui.painter();
    gui::Vec2 c = rect.center();
    gui::Stroke s{ICON_STROKE, color};
    auto at = [c](float x, float y) { return gui::Vec2{c.x + x, c.y + y}; };
    auto line = [&](float x0, float y0, float x1, float y1) { p.line(at(x0, y0), at(x1, y1), s); };
    auto rect_at = [&](float x0, float y0, float x1, float y1, float rounding) {
        p.rect_stroke({at(x0, y0), at(x1, y1)}, rounding, s, gui::StrokeKind::Inside);
    };
    switch (icon) {
        case Icon::Overview: {
            gui::Vec2 roof[] = {at(-8, -1), at(0, -8), at(8, -1)};
            gui::Vec2 walls[] = {at(-6, -2), at(-6, 8), at(6, 8), at(6, -2)};
            p.polyline(roof, s);
            p.polyline(walls, s);
            break;
        }
        case Icon::Receive:
            line(0, -8, 0, 8);
            line(-6, 2, 0, 8);
            line(6, 2, 0, 8);
            break;
        case Icon::Send:
            line(0, 8, 0, -8);
            line(-6, -2, 0, -8);
            line(6, -2, 0, -8);
            break;
        case Icon::History:
            p.circle_stroke(c, 8, s);
            line(0, -5, 0, 0);
            line(0, 0, 4, 2);
            break;
        case Icon::Lock:
            rect_at(-6.5f, -2.5f, 6.5f, 8.5f, 2);
            p.circle_stroke(at(0, -4), 5, s);
            break;
        case Icon::Sun:
            p.circle_stroke(c, 4, s);
            // Eight rays 45 degrees apart (k·π/4), each running from radius 7 to 10, leave a
            // 3-unit gap outside the radius-4 disc.
            for (int k = 0; k < 8; ++k) {
                float a = static_cast<float>(k) * 2.0f * static_cast<float>(M_PI) * 0.125f;
                float cos_a = std::cos(a);
                float sin_a = std::sin(a);
                line(7 * cos_a, 7 * sin_a, 10 * cos_a, 10 * sin_a);
            }
            break;
        case Icon::Moon: {
            p.circle_stroke(c, 8, s);
            gui::Vec2 shade[] = {at(0, -8), at(-4, -2), at(-3, 4), at(4, 7)};
            p.polyline(shade, s);
            break;
        }
        case Icon::Refresh: {
            p.circle_stroke(c, 7, s);
            gui::Vec2 head[] = {at(4, -9), at(8, -5), at(3, -4)};
            p.polyline(head, s);
            break;
        }
        case Icon::Check: {
            gui::Vec2 mark[] = {at(-7, 0), at(-2, 5), at(8, -6)};
            p.polyline(mark, s);
            break;
        }
        case Icon::Copy: {
            rect_at(-3.5f, -4.5f, 7.5f, 8.5f, 2);
            gui::Vec2 sheet[] = {at(-6, 3), at(-6, -8), at(3, -8)};
            p.polyline(sheet, s);
            break;
        }
        case Icon::Device:
            rect_at(-9, -7, 9, 7, 3);
            line(1, 0, 9, 0);
            break;
    }
}

void paint_logo(const Palette& palette, gui::Ui& ui) {
    gui::Response r = ui.allocate({LOGO_SIZE, LOGO_SIZE}, gui::Sense::Hover, "orvane-logo");
    gui::Painter p = ui.painter();
    p.rect_filled(r.rect, LOGO_ROUNDING, LOGO_TILE);
    gui::Vec2 c = r.rect.center();
    // Makes two passes over the same outline, with the second moved 31 design units to the right
    // before scaling.
    for (float shift : {0.0f, LOGO_STROKE_SHIFT}) {
        std::array<gui::Vec2, 8> points;
        for (std::size_t i = 0; i < points.size(); ++i) {
            float x = LOGO_STROKE[i].x + shift;
            float y = LOGO_STROKE[i].y;
            float mx = x * LOGO_SCALE;
            float my = y * LOGO_SCALE;
            // Worked point: (8, 49) scales to (3.79, 23.21) and lands at (c.x − 15.87, c.y +
            // 9.95). In the shifted pass its x is 39, and it lands at c.x − 1.18.
            points[i] = {c.x - LOGO_OFFSET_X + mx, c.y - LOGO_OFFSET_Y + my};
        }
        p.convex_polygon(points, palette.accent);
    }
    // The allocated square is recorded as a Space item under the same id source passed to
    // allocate, carrying the tile's fill and rounding.
    gui::ItemRecord rec;
    rec.kind = gui::ItemKind::Space;
    rec.id = r.id;
    rec.id_source = "orvane-logo";
    rec.rect = r.rect;
    rec.fill = LOGO_TILE;
    rec.rounding = LOGO_ROUNDING;
    ui.record(rec);
}

}  // namespace orvane
