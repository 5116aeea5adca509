#pragma once

#include <functional>
#include <iterator>
#include <vector>

#include "gui_harness/gui_harness.hpp"
#include "skin/kit.hpp"
#include "skin/palette.hpp"
#include "skin/style.hpp"

namespace orvane::test {

// A window whose central panel draws `body` with the skin applied, as the
// frame loop does: style first, then the animation time.
struct KitScreen {
    Palette palette = Palette::for_theme(true);
    float animation_time = 0;
    std::function<void(gui::Ui&)> body = [](gui::Ui&) {};
    GuiHarness h{[this](gui::Context& ctx) { frame(ctx); }, options()};

    static GuiHarness::Options options() {
        GuiHarness::Options o;
        o.font_sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
        return o;
    }

    void frame(gui::Context& ctx) {
        apply_style(palette, ctx);
        ctx.set_animation_time(animation_time);
        ctx.central_panel({.id = "central", .fill = palette.background, .inner_margin = gui::Margin::symmetric(32, 16)},
                          [&](gui::Ui& ui) { body(ui); });
    }

    void show(std::function<void(gui::Ui&)> b) {
        body = std::move(b);
        h.step(2);
    }
};

}  // namespace orvane::test
