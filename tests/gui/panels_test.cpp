/*
 * Checks that panels share the 1320 × 900 screen in call order. The side panel, added first, takes
 * the full height. The top panel then spans the remaining width. The central panel fills what is
 * left. Each panel's content is inset by its margins.
 */
#include <gtest/gtest.h>

#include "gui_harness/gui_harness.hpp"

namespace orvane::gui {
namespace {

using test::GuiHarness;

TEST(Panels, SidePanelFirstSpansTheHeightAndTopPanelTheRest) {
    GuiHarness h([](Context& ctx) {
        ctx.side_panel(
            {.id = "navigation", .width = 220, .fill = Color::hex(0x111111), .inner_margin = {18, 18, 24, 24}},
            [](Ui& ui) { ui.label("side"); });
        ctx.top_panel({.id = "topbar", .fill = Color::hex(0x222222), .inner_margin = {32, 32, 18, 18}},
                      [](Ui& ui) { ui.label("top"); });
        ctx.central_panel({.id = "central", .fill = Color::hex(0x333333), .inner_margin = {32, 32, 16, 16}},
                          [](Ui& ui) { ui.label("centre"); });
    });
    h.step();
    const auto& side = h.item(ItemKind::Panel, "navigation");
    EXPECT_EQ(side.rect, (Rect{{0, 0}, {220, 900}}));
    // Margins are read as {left, right, top, bottom}: 18 px from each side gives x 18–202, and 24
    // px from top and bottom gives y 24–876.
    EXPECT_EQ(side.inner, (Rect{{18, 24}, {202, 876}}));
    const auto& top = h.item(ItemKind::Panel, "topbar");
    EXPECT_EQ(top.rect.min, (Vec2{220, 0}));
    EXPECT_EQ(top.rect.max.x, 1320);
    const auto& label = h.item("top");
    // The top panel is as high as its content plus its margins.
    EXPECT_FLOAT_EQ(top.rect.height(), label.rect.height() + 36);
    const auto& central = h.item(ItemKind::Panel, "central");
    EXPECT_EQ(central.rect.min, (Vec2{220, top.rect.max.y}));
    EXPECT_EQ(central.rect.max, (Vec2{1320, 900}));
    // 252 is the side panel's width of 220 plus the central panel's 32 px left margin.
    EXPECT_EQ(h.item("centre").rect.min, (Vec2{252, top.rect.max.y + 16}));
    EXPECT_EQ(h.item("side").scope, "navigation");
}

}  // namespace
}  // namespace orvane::gui
