/*
 * Checks the geometry that paint_icon and paint_logo record. table() lists each icon as shapes
 * given in offsets from the rectangle's centre. The main test paints each of the eleven icons into
 * three different rectangles and compares the recorded shape log with the table, index by index,
 * after moving the table by the centre. The next test reads the draw vertices of the device icon
 * to check where its strokes land. The logo test checks its background rectangle and the mapping
 * of its two eight-point polygons from design coordinates to screen positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit_screen.hpp"

namespace orvane {
namespace {

using gui::ShapeKind;
using gui::Vec2;

// One painted shape, in offsets from the rectangle's centre.
struct Expected {
    // Only the fields that match the kind are compared: points for lines and polylines, center and
    // radius for circles, rect and rounding for rectangles.
    ShapeKind kind;
    std::vector<Vec2> points;  // lines and polylines
    Vec2 center;               // circles
    float radius = 0;
    gui::Rect rect;  // rectangles
    float rounding = 0;
};

// Each helper fills the aggregate in member order and leaves the fields its kind does not use at
// zero.
Expected line(Vec2 a, Vec2 b) { return {ShapeKind::Line, {a, b}, {}, 0, {}, 0}; }
Expected poly(std::vector<Vec2> p) { return {ShapeKind::Polyline, std::move(p), {}, 0, {}, 0}; }
Expected circle(Vec2 c, float r) { return {ShapeKind::Circle, {}, c, r, {}, 0}; }
Expected rect(Vec2 a, Vec2 b, float rounding) { return {ShapeKind::Rect, {}, {}, 0, {a, b}, rounding}; }

// Shapes are compared by index, so each list must follow the order in which paint_icon draws them.
std::vector<Expected> table(Icon icon) {
    switch (icon) {
        case Icon::Overview: return {poly({{-8, -1}, {0, -8}, {8, -1}}), poly({{-6, -2}, {-6, 8}, {6, 8}, {6, -2}})};
        case Icon::Receive: return {line({0, -8}, {0, 8}), line({-6, 2}, {0, 8}), line({6, 2}, {0, 8})};
        case Icon::Send: return {line({0, 8}, {0, -8}), line({-6, -2}, {0, -8}), line({6, -2}, {0, -8})};
        case Icon::History: return {circle({0, 0}, 8), line({0, -5}, {0, 0}), line({0, 0}, {4, 2})};
        case Icon::Lock: return {rect({-6.5f, -2.5f}, {6.5f, 8.5f}, 2), circle({0, -4}, 5)};
        case Icon::Sun: {
            std::vector<Expected> out{circle({0, 0}, 4)};
            for (int k = 0; k < 8; ++k) {
                // This gives eight rays 45° apart, each from radius 7 to radius 10. For example, k
                // = 2 gives a = π/2 and a ray from about (0, 7) to (0, 10); the float cosine is
                // not exactly zero, which the 1e-4 tolerance below absorbs.
                float a = static_cast<float>(k) * 2.0f * static_cast<float>(M_PI) * 0.125f;
                out.push_back(line({7 * std::cos(a), 7 * std::sin(a)}, {10 * std::cos(a), 10 * std::sin(a)}));
            }
            return out;
        }
        case Icon::Moon: return {circle({0, 0}, 8), poly({{0, -8}, {-4, -2}, {-3, 4}, {4, 7}})};
        case Icon::Refresh: return {circle({0, 0}, 7), poly({{4, -9}, {8, -5}, {3, -4}})};
        case Icon::Check: return {poly({{-7, 0}, {-2, 5}, {8, -6}})};
        case Icon::Copy: return {rect({-3.5f, -4.5f}, {7.5f, 8.5f}, 2), poly({{-6, 3}, {-6, -8}, {3, -8}})};
        case Icon::Device: return {rect({-9, -7}, {9, 7}, 3), line({1, 0}, {9, 0})};
    }
    // Reached only for a value outside the enumerators handled above; an empty list then expects
    // no shapes.
    return {};
}

TEST(PaintIcon, EveryIconIsTheTabledShapesCentredOnAnyRectangle) {
    // The table offsets ignore the rectangle's size, so these three rectangles (one wide, one at
    // fractional coordinates, one at the origin) check that icons are drawn at a fixed size around
    // the centre.
    const gui::Rect rects[] = {{{300, 200}, {420, 240}}, {{10.5f, 7}, {32.5f, 29}}, {{0, 0}, {400, 90}}};
    test::KitScreen screen;
    gui::Color colour = gui::Color::hex(0x123456);
    // Ids 0 to 10 are cast to Icon, covering the eleven cases that table handles.
    for (int id = 0; id <= 10; ++id) {
        Icon icon = static_cast<Icon>(id);
        for (const gui::Rect& r : rects) {
            SCOPED_TRACE(testing::Message() << "icon " << id << " rect width " << r.width());
            screen.show([&](gui::Ui& ui) { paint_icon(ui, r, icon, colour); });
            auto shapes = screen.h.log().shapes();
            auto expected = table(icon);
            ASSERT_EQ(shapes.size(), expected.size());
            Vec2 c = r.center();
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const auto& s = shapes[i];
                const auto& e = expected[i];
                EXPECT_EQ(s.kind, e.kind);
                EXPECT_FLOAT_EQ(s.stroke_width, 1.6f);
                EXPECT_EQ(s.stroke, colour);
                EXPECT_EQ(s.fill.a, 0);  // outlines only
                if (e.kind == ShapeKind::Circle) {
                    // For a circle the record holds the centre in rect.min. For example, Lock's
                    // circle in the first rectangle sits at (360, 220) + (0, −4) = (360, 216).
                    EXPECT_EQ(s.rect.min, c + e.center);
                    EXPECT_EQ(s.radius, e.radius);
                } else if (e.kind == ShapeKind::Rect) {
                    EXPECT_EQ(s.rect, e.rect.translated(c));
                    EXPECT_EQ(s.rounding, e.rounding);
                    EXPECT_EQ(s.stroke_kind, gui::StrokeKind::Inside);
                } else {
                    auto points = screen.h.log().points_of(s);
                    ASSERT_EQ(points.size(), e.points.size());
                    for (std::size_t k = 0; k < points.size(); ++k) {
                        // A tolerance is needed because the Sun's endpoints come from cos and sin.
                        EXPECT_NEAR(points[k].x, c.x + e.points[k].x, 1e-4);
                        EXPECT_NEAR(points[k].y, c.y + e.points[k].y, 1e-4);
                    }
                }
            }
        }
    }
}

TEST(PaintIcon, StrokesLandInTheDrawList) {
    test::KitScreen screen;
    gui::Color colour = gui::Color::hex(0xABCDEF);
    gui::Rect r{{500, 300}, {600, 330}};
    screen.show([&](gui::Ui& ui) { paint_icon(ui, r, Icon::Device, colour); });
    // The outline of the 18 × 14 body lies inside its edges, 1.6 px wide.
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    for (const auto& v : screen.h.draw_vertices()) {
        // Vertices are matched on RGB only, so anti-aliased fringe vertices of the same colour at
        // a lower alpha still count toward the bounds.
        if (v.color.r != colour.r || v.color.g != colour.g || v.color.b != colour.b) continue;
        min_x = std::min(min_x, v.pos.x);
        max_x = std::max(max_x, v.pos.x);
        min_y = std::min(min_y, v.pos.y);
        max_y = std::max(max_y, v.pos.y);
    }
    Vec2 c = r.center();
    // Anti-aliasing adds a fringe of at most a pixel around the stroke.
    EXPECT_NEAR(min_x, c.x - 9, 1.01);
    // The body is the rectangle from (−9, −7) to (9, 7) stroked inside, and the line from x = 1 to
    // x = 9 stays within it, so the outer bounds are ±9 by ±7 around the centre.
    EXPECT_NEAR(max_x, c.x + 9, 1.01);
    EXPECT_NEAR(min_y, c.y - 7, 1.01);
    EXPECT_NEAR(max_y, c.y + 7, 1.01);
}

TEST(PaintLogo, SixteenVerticesWhereTheMappingPutsThem) {
    test::KitScreen screen;
    screen.show([&](gui::Ui& ui) { paint_logo(screen.palette, ui); });
    const auto& logo = screen.h.item("orvane-logo");
    EXPECT_FLOAT_EQ(logo.rect.width(), 36);
    EXPECT_FLOAT_EQ(logo.rect.height(), 36);
    auto shapes = screen.h.log().shapes();
    // The logo is drawn as a rounded background rectangle followed by two filled polygons.
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].kind, ShapeKind::Rect);
    EXPECT_EQ(shapes[0].rect, logo.rect);
    EXPECT_EQ(shapes[0].rounding, 9);
    EXPECT_EQ(shapes[0].fill, gui::Color::hex(0x151712));
    const Vec2 stroke[8] = {{8, 49}, {20, 19}, {24, 13}, {32, 8}, {44, 6}, {34, 31}, {29, 40}, {20, 47}};
    Vec2 c = logo.rect.center();
    // The offsets 19.657896 and 13.263158 are 41.5·s and 28·s, so the design point (41.5, 28) maps
    // onto the logo's centre, as checked at the end.
    const float s = 0.47368422f;
    for (int k = 0; k < 2; ++k) {
        const auto& polygon = shapes[1 + k];
        EXPECT_EQ(polygon.kind, ShapeKind::ConvexPolygon);
        EXPECT_EQ(polygon.fill, screen.palette.accent);
        EXPECT_EQ(polygon.stroke_width, 0);
        auto points = screen.h.log().points_of(polygon);
        ASSERT_EQ(points.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            // The second polygon is the first one moved 31 design units to the right. For example,
            // with k = 1 the first point (39, 49) maps to x = c.x − 19.657896 + 39·s ≈ c.x −
            // 1.1842.
            float x = stroke[i].x + 31.0f * static_cast<float>(k);
            float y = stroke[i].y;
            EXPECT_EQ(points[i].x, c.x - 19.657896f + x * s);
            EXPECT_EQ(points[i].y, c.y - 13.263158f + y * s);
        }
    }
    // The design point (41.5, 28) lands on the centre.
    EXPECT_NEAR(c.x - 19.657896f + 41.5f * s, c.x, 1e-4);
    EXPECT_NEAR(c.y - 13.263158f + 28.0f * s, c.y, 1e-4);
}

}  // namespace
}  // namespace orvane
