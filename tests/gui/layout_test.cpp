/*
 * Layout and widget tests that draw a scene through `Screen`, look items up by shown text, kind or
 * id, and compare their rects with the style's spacing. The central panel's content starts at (10,
 * 10) because of `Screen`'s 10 px margin. The harness screen is 1320 wide, as the panels test
 * shows, so the usable width runs from x 10 to 1310. Most tests read positions after `show`'s
 * three frames, and interaction tests step further frames through the harness.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui_screen.hpp"

namespace orvane::gui {
namespace {

using test_support::Screen;

// Only `min_size` is set; a zero component, as in {50, 0}, is used where the test checks only the
// other axis.
ButtonOptions sized(Vec2 size) {
    ButtonOptions o;
    o.min_size = size;
    return o;
}

TEST(Layout, RowsCentreTheirItemsOnTheTallestItem) {
    Screen s;
    s.show([](Ui& ui) {
        ui.row([](Ui& row) {
            row.label("small");
            row.button("tall", sized({60, 90}));
            row.label("big", {.size = 30});
        });
        ui.label("after");
    });
    const auto& small = s.h.item("small");
    const auto& tall = s.h.item("tall");
    const auto& big = s.h.item("big");
    EXPECT_FLOAT_EQ(small.rect.center().y, tall.rect.center().y);
    EXPECT_FLOAT_EQ(big.rect.center().y, tall.rect.center().y);
    // The 90 px button is the tallest item, so the row starts at the panel's inner top of 10 and
    // the shorter items are centred on it.
    EXPECT_FLOAT_EQ(tall.rect.min.y, 10);
    // Left to right with the item spacing between.
    EXPECT_FLOAT_EQ(tall.rect.min.x, small.rect.max.x + s.h.ctx().style().spacing.item_spacing.x);
    // The row is as tall as its tallest item, so the next item starts one vertical item spacing
    // below the button.
    EXPECT_FLOAT_EQ(s.h.item("after").rect.min.y, tall.rect.max.y + s.h.ctx().style().spacing.item_spacing.y);
}

TEST(Layout, ARowOfShortItemsCentresThemOnTheMinimumInteractiveHeight) {
    Screen s;
    s.show([](Ui& ui) { ui.row([](Ui& row) { row.label("a"); }); });
    float interact = s.h.ctx().style().spacing.interact_size.y;
    // A lone label is shorter than the interact height, so the row takes that height: with an
    // interact height of 20, the centre is at 10 + 10 = 20.
    EXPECT_FLOAT_EQ(s.h.item("a").rect.center().y, 10 + interact / 2);
}

TEST(Layout, RightToLeftGroupsStartAtTheRightEdgeFirstItemRightmost) {
    Screen s;
    s.show([](Ui& ui) {
        ui.row([](Ui& row) {
            row.label("title");
            row.right_to_left([](Ui& group) {
                group.button("first", sized({50, 0}));
                group.button("second", sized({70, 0}));
                group.label("third");
            });
        });
    });
    float spacing = s.h.ctx().style().spacing.item_spacing.x;
    const auto& first = s.h.item("first");
    const auto& second = s.h.item("second");
    const auto& third = s.h.item("third");
    // 1310 is the inner right edge (1320 minus the 10 px margin), and the first item added to a
    // right-to-left group is placed there.
    EXPECT_FLOAT_EQ(first.rect.max.x, 1310);
    EXPECT_FLOAT_EQ(first.rect.width(), 50);
    // Each later item goes left of the one before it, one horizontal item spacing apart.
    EXPECT_FLOAT_EQ(second.rect.max.x, first.rect.min.x - spacing);
    EXPECT_FLOAT_EQ(third.rect.max.x, second.rect.min.x - spacing);
    EXPECT_FLOAT_EQ(third.rect.center().y, first.rect.center().y);
}

TEST(Layout, ColumnsSpacesAndWidthScopes) {
    Screen s;
    float spacing = 0;
    s.show([&](Ui& ui) {
        // The spacing is read inside the body because it comes from the `Ui`, not the context.
        spacing = ui.item_spacing().y;
        ui.label("one");
        ui.add_space(30);
        ui.label("two");
        ui.centered_column([](Ui& c) { c.button("centred", sized({100, 0})); });
        ui.column([](Ui& c) {
            c.set_max_width(200);
            // 300 characters cannot fit in 200 px on one line, so the label must wrap to stay
            // within the narrowed width.
            c.label(std::string(300, 'w'));
        });
    });
    const auto& one = s.h.item("one");
    const auto& two = s.h.item("two");
    // `add_space` adds its 30 px on top of the normal item spacing, not in place of it.
    EXPECT_FLOAT_EQ(two.rect.min.y, one.rect.max.y + spacing + 30);
    // 660 is the midpoint of the inner area from 10 to 1310.
    EXPECT_FLOAT_EQ(s.h.item("centred").rect.center().x, 660);
    // The long label wraps at the narrowed width.
    EXPECT_LE(s.h.item(std::string(300, 'w')).rect.width(), 200);
}

TEST(Layout, FramesWrapTheirContentWithTheMargins) {
    Screen s;
    s.show([](Ui& ui) {
        FrameStyle style;
        style.fill = Color::hex(0x223344);
        style.stroke = {1, Color::hex(0x556677)};
        style.rounding = 16;
        style.inner_margin = Margin::same(24);
        style.scope = "box";
        ui.frame(style, [](Ui& inner) {
            inner.set_width(134);
            inner.label("inside");
        });
        ui.label("below");
    });
    const auto& frame = s.h.item(ItemKind::Frame, "box");
    // The outer width is the content width set inside plus the 24 px margin on each side: 134 + 48
    // = 182.
    EXPECT_FLOAT_EQ(frame.rect.width(), 134 + 48);
    // 34 = the panel's 10 px margin + the frame's 24 px margin.
    EXPECT_EQ(frame.inner.min, (Vec2{34, 34}));
    EXPECT_EQ(s.h.item("inside").rect.min, frame.inner.min);
    // The frame's `scope` is joined to the panel id with a slash, and items drawn inside carry
    // that path.
    EXPECT_EQ(s.h.item("inside").scope, "central/box");
    EXPECT_EQ(s.h.text_of("box"), "inside");
    EXPECT_FLOAT_EQ(s.h.item("below").rect.min.y, frame.rect.max.y + s.h.ctx().style().spacing.item_spacing.y);
}

TEST(Layout, ChildAreasTakeTheirSizeAndCentreInARow) {
    Screen s;
    s.show([](Ui& ui) {
        ui.row([](Ui& row) {
            row.add_space(25.5f);
            row.child({380, 520}, Layout::top_down(Align::Center), [](Ui& c) { c.label("hero"); });
            row.add_space(50);
            // The row is 600 high because of the taller child. The 520 high child is centred in
            // it, so it is offset by (600 - 520) / 2 = 40.
            row.child({480, 600}, Layout::top_down(Align::Center), [](Ui& c) { c.button("form", sized({100, 0})); });
        });
    });
    float spacing = s.h.ctx().style().spacing.item_spacing.x;
    const auto& hero = s.h.item("hero");
    const auto& form = s.h.item("form");
    // The 520 high area is centred on the 600 high one.
    EXPECT_FLOAT_EQ(hero.rect.min.y, 10 + 40);
    EXPECT_FLOAT_EQ(form.rect.min.y, 10);
    // By this trace, no item spacing comes before the first child after a leading space: 10 + 25.5
    // + 380 / 2. For the second child, one spacing lies between the first child and the 50 px
    // space, and the half width is 480 / 2 = 240.
    EXPECT_FLOAT_EQ(hero.rect.center().x, 10 + 25.5f + 190);
    EXPECT_FLOAT_EQ(form.rect.center().x, 10 + 25.5f + 380 + spacing + 50 + 240);
}

TEST(Layout, WrappingRowsMoveWhatDoesNotFitToTheNextLine) {
    Screen s;
    s.show([](Ui& ui) {
        // The narrowed width runs from x 10, so nothing may pass x 310.
        ui.set_max_width(300);
        ui.wrapping_row([](Ui& row) {
            row.label(std::string(40, 'e') + " " + std::string(40, 'e'));
            row.button("Закрыть");
        });
    });
    const auto& close = s.h.item("Закрыть");
    EXPECT_LE(close.rect.max.x, 310);
    // The button either stays on the label's line or moves below it; it is never above the label.
    EXPECT_GE(close.rect.min.y,
              s.h.item(ItemKind::Label, std::string(40, 'e') + " " + std::string(40, 'e')).rect.min.y);
}

TEST(Layout, GridColumnsAreAsWideAsTheirWidestCell) {
    Screen s;
    s.show([](Ui& ui) {
        // The first spacing component, 18, is the horizontal gap the test expects between columns.
        ui.grid({.id = "seed-words", .spacing = {18, 10}}, [](Grid& g) {
            const char* words[] = {"01  abandon", "02  ability", "03  able",
                                   "04  about",   "05  above",   "06  absent-minded"};
            for (int i = 0; i < 6; ++i) {
                g.cell([&](Ui& c) { c.label(words[i], {.size = 14}); });
                // A row ends after every third cell (i = 2 and 5), which gives two rows: 01–03 and
                // 04–06.
                if (i % 3 == 2) g.end_row();
            }
        });
    });
    const auto& a = s.h.item("01  abandon");
    const auto& b = s.h.item("02  ability");
    const auto& d = s.h.item("04  about");
    const auto& e = s.h.item("05  above");
    // Column 0 is as wide as the wider of its two cells, and column 1 starts that width plus 18 to
    // the right.
    float col0 = std::max(a.rect.width(), d.rect.width());
    EXPECT_FLOAT_EQ(b.rect.min.x, a.rect.min.x + col0 + 18);
    EXPECT_FLOAT_EQ(e.rect.min.x, b.rect.min.x);
    EXPECT_FLOAT_EQ(d.rect.min.x, a.rect.min.x);
    EXPECT_GT(d.rect.min.y, a.rect.max.y);
}

TEST(ScrollArea, RowsAreLaidOutOnlyWhileInView) {
    Screen s;
    std::vector<std::size_t> drawn;
    s.show([&](Ui& ui) {
        // Cleared each frame, so `drawn` holds only the rows of the last frame.
        drawn.clear();
        // There are 250 rows of 72 px in an area at most 340 high. 340 / 72 is about 4.7, so a
        // view can touch at most 6 rows, and only those have the callback run.
        ui.scroll_rows({.id = "saved-addresses", .max_height = 340}, 72, 250, [&](Ui& row, std::size_t i) {
            drawn.push_back(i);
            row.label("row " + std::to_string(i + 1));
        });
        ui.label("after");
    });
    const auto& area = s.h.item(ItemKind::ScrollArea, "saved-addresses");
    EXPECT_FLOAT_EQ(area.rect.height(), 340);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 0u);
    EXPECT_LE(drawn.size(), 6u);
    EXPECT_TRUE(s.h.has("row 1"));
    EXPECT_FALSE(s.h.has("row 100"));
    // The area reserves its own 340 px height whatever rows are laid out, so the next item follows
    // it directly.
    EXPECT_FLOAT_EQ(s.h.item("after").rect.min.y, area.rect.max.y + s.h.ctx().style().spacing.item_spacing.y);
    // Scrolling far down shows other rows, the last one at the end.
    for (int i = 0; i < 40; ++i) s.h.scroll_at(area.rect.center(), -50);
    EXPECT_TRUE(s.h.has("row 250"));
    EXPECT_FALSE(s.h.has("row 1"));
    EXPECT_LE(drawn.size(), 7u);
}

TEST(ScrollArea, ShrinksToShortContent) {
    Screen s;
    s.show([](Ui& ui) { ui.scroll_area({.id = "short", .max_height = 340}, [](Ui& area) { area.label("only"); }); });
    const auto& area = s.h.item(ItemKind::ScrollArea, "short");
    // With content shorter than `max_height`, the area's height equals its content's height.
    EXPECT_FLOAT_EQ(area.rect.height(), s.h.item("only").rect.height());
}

TEST(CollapsingHeader, OpenStateIsKeptPerShownText) {
    Screen s;
    int count = 3;
    s.show([&](Ui& ui) {
        // The open state is keyed by the shown text. When the count changes, the text changes, so
        // the header starts again in its default closed state.
        ui.collapsing("Сохранённые адреса · " + std::to_string(count), false, [](Ui& body) { body.label("body"); });
    });
    EXPECT_FALSE(s.h.has("body"));
    s.h.click("Сохранённые адреса · 3");
    EXPECT_TRUE(s.h.has("body"));
    // An open header reports itself as selected.
    EXPECT_TRUE(s.h.item("Сохранённые адреса · 3").selected);
    EXPECT_GT(s.h.item("body").rect.min.x, s.h.item("Сохранённые адреса · 3").rect.min.x);  // indented
    count = 4;
    s.h.step();
    EXPECT_FALSE(s.h.has("body"));
}

TEST(Widgets, CheckboxSelectableDragAndCombo) {
    Screen s;
    bool checked = false;
    bool selected = false;
    // 5000 lies outside the drag range of 20 to 1000, so the first frames clamp it to 1000.
    std::uint64_t gap = 5000;
    int chosen = 0;
    s.show([&](Ui& ui) {
        ui.checkbox(checked, "Показать seed-фразу");
        if (ui.selectable(selected, "Кошелёк").clicked) selected = true;
        ui.drag_value(gap, {.id = "gap", .min = 20, .max = 1000, .speed = 1, .suffix = " пустых адресов"});
        ui.combo_box("Устройство", "device", chosen == 0 ? "ledger · 1a2b3c4d" : "trezor · 99aa88bb",
                     [&](ComboList& list) {
                         if (list.option(chosen == 0, "ledger · 1a2b3c4d", "0")) chosen = 0;
                         if (list.option(chosen == 1, "trezor · 99aa88bb", "1")) chosen = 1;
                     });
    });
    EXPECT_EQ(gap, 1000u);  // clamped into its range
    EXPECT_EQ(s.h.item(ItemKind::DragValue, "gap").text, "1000 пустых адресов");
    s.h.click("Показать seed-фразу");
    EXPECT_TRUE(checked);
    EXPECT_TRUE(s.h.item("Показать seed-фразу").selected);
    s.h.click("Кошелёк");
    EXPECT_TRUE(s.h.item(ItemKind::Selectable, "Кошелёк").selected);
    // Dragging left by 30 px lowers the value by 30.
    Rect drag = s.h.item(ItemKind::DragValue, "gap").rect;
    s.h.move_to(drag.center());
    s.h.ctx().push_event(InputEvent::pointer_button(PointerButton::Primary, true));
    // Two frames pass between the press and the move so that the drag is registered before the
    // pointer moves.
    s.h.step(2);
    s.h.move_to(drag.center() + Vec2{-30, 0});
    s.h.ctx().push_event(InputEvent::pointer_button(PointerButton::Primary, false));
    s.h.step(2);
    // With speed 1, a 30 px move changes the value by about 30; the tolerance of 2 allows for
    // rounding.
    EXPECT_NEAR(static_cast<double>(gap), 970, 2);
    // Opening the combo shows its options as `Selectable` items, which the next click finds by
    // their text.
    s.h.click(ItemKind::ComboBox, "device");
    s.h.click(ItemKind::Selectable, "trezor · 99aa88bb");
    EXPECT_EQ(chosen, 1);
}

TEST(Widgets, DisabledWidgetsAreGreyedAndDoNotClick) {
    Screen s;
    int clicks = 0;
    s.show([&](Ui& ui) {
        // Widgets added to this `Ui` after the call are disabled.
        ui.set_enabled(false);
        if (ui.button("Обновить").clicked) ++clicks;
    });
    const auto& b = s.h.item("Обновить");
    EXPECT_FALSE(b.enabled);
    EXPECT_LT(b.opacity, 1);
    s.h.click_at(b.rect.center());
    EXPECT_EQ(clicks, 0);
}

TEST(Widgets, OpacityScalesWhatIsPainted) {
    Screen s;
    s.show([](Ui& ui) {
        ui.multiply_opacity(0.25f);
        // NaN is ignored, so the opacity stays at 0.25.
        ui.multiply_opacity(NAN);  // not finite: unchanged
        ui.painter().rect_filled({{100, 100}, {200, 200}}, 0, Color{10, 20, 30, 200});
        ui.label("faded");
    });
    EXPECT_FLOAT_EQ(s.h.item("faded").opacity, 0.25f);
    int alpha = -1;
    for (const auto& v : s.h.draw_vertices()) {
        // The filled rectangle's vertices are found by their RGB values; the highest alpha among
        // them is kept.
        if (v.color.r == 10 && v.color.g == 20 && v.color.b == 30) alpha = std::max(alpha, int(v.color.a));
    }
    // The painted alpha is scaled by the opacity: 200 * 0.25 = 50.
    EXPECT_EQ(alpha, 50);
}

TEST(Widgets, SpinnerIsTheInteractHeightAndTurnsAtAboutFifteenFramesASecond) {
    using namespace std::chrono_literals;
    Screen s;
    s.show([](Ui& ui) { ui.spinner(); });
    const auto* spinner = s.h.items(ItemKind::Spinner).at(0);
    EXPECT_FLOAT_EQ(spinner->rect.width(), s.h.ctx().style().spacing.interact_size.y);
    ASSERT_TRUE(s.h.last_output().repaint_at);
    // Not every frame: a job shows the spinner for as long as it runs.
    EXPECT_EQ(*s.h.last_output().repaint_at, s.h.ctx().now() + 66ms);
    // A sooner request of the same frame (input, a fade) still wins.
    s.show([](Ui& ui) {
        ui.spinner();
        ui.ctx().request_repaint();
    });
    // `request_repaint` asks for a frame now, which is sooner than the spinner's 66 ms, so the
    // earlier time is kept.
    EXPECT_EQ(*s.h.last_output().repaint_at, s.h.ctx().now());
}

TEST(Window, FixedWidthFollowsItsContentAndCloses) {
    bool open = true;
    // A harness is built directly here because the window is added to the `Context`, next to the
    // central panel, and not inside it.
    test::GuiHarness h([&](Context& ctx) {
        ctx.central_panel({.id = "central", .fill = Color::gray(20), .inner_margin = Margin::same(10)},
                          [](Ui& ui) { ui.label("under"); });
        if (open) {
            // `open` is passed by reference; the window's close button sets it to false, and after
            // that the window is no longer drawn.
            ctx.window({.title = "Детали транзакции", .id = "details", .default_width = 570}, open, [](Ui& ui) {
                ui.label("+0.00150000 BTC", {.size = 28});
                ui.label("content");
            });
        }
    });
    h.step(3);
    const auto& w = h.item(ItemKind::Window, "details");
    EXPECT_FLOAT_EQ(w.rect.width(), 570);
    EXPECT_EQ(w.text, "Детали транзакции");
    // The window must be taller than the distance from its top to the bottom of its content, yet
    // it stays short (under 300) because its height follows its content.
    EXPECT_GT(w.rect.height(), h.item("content").rect.max.y - w.rect.min.y);
    EXPECT_LT(w.rect.height(), 300);
    EXPECT_EQ(h.item("content").scope, "details");
    // This point, 16 px from the right edge and 15 px below the top, is where the test expects the
    // title bar's close button.
    h.click_at({w.rect.max.x - 16, w.rect.min.y + 15});
    EXPECT_FALSE(open);
}

}  // namespace
}  // namespace orvane::gui
