#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "gui_harness/gui_harness.hpp"
#include "skin/icon.hpp"
#include "skin/kit.hpp"

namespace orvane::testing {

// What was painted inside a square, relative to its centre: shape kinds,
// points and radii rounded to a tenth of a pixel. Two icons drawn on squares
// with the same centre give the same text.
inline std::string shapes_around(const test::GuiHarness& h, gui::Vec2 centre, float size) {
    std::string out;
    auto num = [](float v) { return std::to_string(std::lround(v * 10)); };
    for (const gui::ShapeRecord* s : h.shapes_in(gui::Rect::from_center_size(centre, {size, size}))) {
        if (s->kind == gui::ShapeKind::Text) continue;
        out += std::to_string(int(s->kind)) + ":r" + num(s->radius);
        if (s->point_count == 0) out += ":" + num(s->rect.min.x - centre.x) + "," + num(s->rect.min.y - centre.y);
        for (gui::Vec2 p : h.log().points_of(*s)) out += ":" + num(p.x - centre.x) + "," + num(p.y - centre.y);
        out += ";";
    }
    return out;
}

// The same for the icon alone, painted on a 22 px square.
inline std::string icon_shapes(Icon icon) {
    constexpr gui::Vec2 CENTRE{200, 200};
    test::GuiHarness h([&](gui::Context& ctx) {
        ctx.central_panel({}, [&](gui::Ui& ui) {
            paint_icon(ui, gui::Rect::from_center_size(CENTRE, {22, 22}), icon, gui::Color::gray(200));
        });
    });
    h.step();
    return shapes_around(h, CENTRE, 22);
}

}  // namespace orvane::testing
