/*
 * Wraps a test harness whose each frame draws one central panel, gray fill and 10 px inner margin,
 * running the swappable `body`; `show` installs a body and steps three frames.
 */
#pragma once

#include <functional>

#include "gui_harness/gui_harness.hpp"

namespace orvane::gui::test_support {

// A bare central panel (no margins) drawing `body`.
struct Screen {
    std::function<void(Ui&)> body = [](Ui&) {};
    test::GuiHarness h{[this](Context& ctx) {
        ctx.central_panel({.id = "central", .fill = Color::gray(20), .inner_margin = Margin::same(10)},
                          [&](Ui& ui) { body(ui); });
    }};

    void show(std::function<void(Ui&)> b) {
        body = std::move(b);
        h.step(3);
    }
};

}  // namespace orvane::gui::test_support
