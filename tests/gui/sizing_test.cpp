// Sizes that are only known once something is drawn: the toolkit measures
// them in the frame that draws them, and the frame shown is laid out with
// what it measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_harness/gui_harness.hpp"

namespace orvane::gui {
namespace {

using test::GuiHarness;

constexpr Vec2 SCREEN{1320, 900};  // the harness's screen

ButtonOptions sized(Vec2 size) {
    ButtonOptions o;
    o.min_size = size;
    return o;
}

Rect rect_of(const GuiHarness& h, std::string_view text) { return h.item(text).rect; }

// The vertical space between two items of a column.
float spacing(GuiHarness& h) { return h.ctx().style().spacing.item_spacing.y; }

TEST(ChildArea, ReportsTheBoxItsContentTookAndTheColumnMakesRoomForWhatRanPast) {
    float tall = 180;
    Rect in_column;
    Rect in_row;
    GuiHarness h([&](Context& ctx) {
        ctx.central_panel({.id = "central", .inner_margin = Margin::same(10)}, [&](Ui& ui) {
            in_column = ui.child({300, 100}, Layout::top_down(), [&](Ui& c) {
                c.label("first");
                c.button("tall", sized({150, tall}));
            });
            ui.label("after the column's area");
            ui.row([&](Ui& row) {
                row.label("beside");
                in_row = row.child({300, 100}, Layout::top_down(), [&](Ui& c) {
                    c.button("deep", sized({150, tall}));
                });
            });
            ui.label("after the row");
        });
    });
    // From the very first frame, and again in the frame that changes the
    // content's height.
    for (float height : {180.0f, 260.0f, 60.0f}) {
        SCOPED_TRACE(height);
        if (height != tall) {
            tall = height;
            h.step();
        }
        const Rect first = rect_of(h, "first");
        const Rect button = rect_of(h, "tall");
        EXPECT_EQ(in_column.min, first.min);
        EXPECT_EQ(in_column.max.y, button.max.y);
        EXPECT_EQ(in_column.max.x, std::max(first.max.x, button.max.x));
        // Past the area's 100 px the column makes room; within it nothing moves.
        float column_end = std::max(first.min.y + 100, button.max.y);
        EXPECT_EQ(rect_of(h, "after the column's area").min.y, column_end + spacing(h));

        const Rect deep = rect_of(h, "deep");
        EXPECT_EQ(in_row.max.y, deep.max.y);
        // The row keeps the area's height: what stands beside it is centred
        // on 100 px, and the column goes on below what the area drew.
        EXPECT_FLOAT_EQ(rect_of(h, "beside").center().y, in_row.min.y + 50);
        EXPECT_EQ(rect_of(h, "after the row").min.y, std::max(in_row.min.y + 100, deep.max.y) + spacing(h));
        EXPECT_EQ(h.moved_when_drawn_again(), "");
    }
}

TEST(ColumnWithFooter, TheFooterStandsOnTheBottomEdgeFromTheVeryFirstFrame) {
    int lines = 2;
    GuiHarness h([&](Context& ctx) {
        ctx.side_panel({.id = "side", .width = 220, .inner_margin = Margin::same(20)}, [&](Ui& ui) {
            ui.column_with_footer(
                {.id = "footer", .on_bottom_edge = true}, [](Ui& top) { top.label("top"); },
                [&](Ui& footer) {
                    for (int i = 0; i < lines; ++i) footer.label("line " + std::to_string(i));
                    footer.button("last");
                });
        });
        ctx.central_panel({.id = "central"}, [](Ui& ui) { ui.label("centre"); });
    });
    for (int count : {2, 6, 1}) {
        SCOPED_TRACE(count);
        if (count != lines) {
            lines = count;
            h.step();
        }
        EXPECT_EQ(rect_of(h, "top").min.y, 20);
        EXPECT_EQ(rect_of(h, "last").max.y, SCREEN.y - 20);
        EXPECT_EQ(rect_of(h, "line 0").min.y + (count * (rect_of(h, "line 0").height() + spacing(h))),
                  rect_of(h, "last").min.y);
        EXPECT_EQ(h.moved_when_drawn_again(), "");
    }

    // A panel too low for both: the footer follows the body instead.
    h.set_screen({900, 60});
    h.step();
    EXPECT_EQ(rect_of(h, "line 0").min.y, rect_of(h, "top").max.y + spacing(h));
    EXPECT_EQ(h.moved_when_drawn_again(), "");
}

TEST(ColumnWithFooter, AScrollingBodyLeavesRoomForTheFooterAndAnEmptyFooterTakesNone) {
    bool banner = false;
    int rows = 60;
    GuiHarness h([&](Context& ctx) {
        ctx.central_panel({.id = "central", .inner_margin = Margin::same(16)}, [&](Ui& ui) {
            ui.column_with_footer(
                {.id = "banner", .gap = 16},
                [&](Ui& body) {
                    body.scroll_area({.id = "page"}, [&](Ui& page) {
                        for (int i = 0; i < rows; ++i) page.button("row " + std::to_string(i), sized({200, 40}));
                    });
                },
                [&](Ui& footer) {
                    if (banner) footer.button("banner", sized({300, 60}));
                });
        });
    });
    auto page = [&] { return h.item(ItemKind::ScrollArea, "page").rect; };
    EXPECT_EQ(page().min.y, 16);
    EXPECT_EQ(page().max.y, SCREEN.y - 16);
    EXPECT_EQ(h.moved_when_drawn_again(), "");

    // A banner comes: in that very frame the page gives it room.
    banner = true;
    h.step();
    EXPECT_EQ(rect_of(h, "banner").max.y, SCREEN.y - 16);
    EXPECT_EQ(rect_of(h, "banner").min.y, page().max.y + spacing(h) + 16);
    EXPECT_EQ(h.moved_when_drawn_again(), "");

    // Below a short page the banner follows the page.
    rows = 2;
    h.step();
    EXPECT_EQ(page().height(), 2 * 40 + spacing(h));
    EXPECT_EQ(rect_of(h, "banner").min.y, page().max.y + spacing(h) + 16);
    EXPECT_EQ(h.moved_when_drawn_again(), "");

    // It goes: the page has the panel again.
    rows = 60;
    banner = false;
    h.step();
    EXPECT_EQ(page().max.y, SCREEN.y - 16);
    EXPECT_EQ(h.moved_when_drawn_again(), "");
}

TEST(ScrollArea, ANestedListFitsItsRowsInTheFrameTheirNumberChanges) {
    std::size_t count = 2;
    GuiHarness h([&](Context& ctx) {
        ctx.central_panel({.id = "central", .inner_margin = Margin::same(10)}, [&](Ui& ui) {
            ui.scroll_area({.id = "page"}, [&](Ui& page) {
                page.label("title");
                page.scroll_rows({.id = "list", .max_height = 340}, 72, count,
                                 [](Ui& row, std::size_t i) { row.label("row " + std::to_string(i + 1)); });
                page.label("end");
            });
        });
    });
    auto list = [&] { return h.item(ItemKind::ScrollArea, "list").rect; };
    // The page around the list was as high as its content the frame before;
    // the list takes its own rows' height all the same, up to its most.
    for (std::size_t rows : {2u, 3u, 4u, 9u, 1u, 0u, 5u}) {
        SCOPED_TRACE(rows);
        count = rows;
        h.step();
        float content = rows == 0 ? 0 : static_cast<float>(rows) * 72 + static_cast<float>(rows - 1) * spacing(h);
        EXPECT_EQ(list().height(), std::clamp(content, 1.0f, 340.0f));
        EXPECT_EQ(rect_of(h, "end").min.y, list().max.y + spacing(h));
        EXPECT_EQ(h.has("row " + std::to_string(rows)), rows > 0 && rows <= 5);
        EXPECT_EQ(h.moved_when_drawn_again(), "");
    }
}

TEST(UniformList, ItemsOutOfViewTakeTheirRoomAtTheHeightMeasuredInTheSameFrame) {
    float item_height = 40;
    std::vector<int> drawn;
    GuiHarness h([&](Context& ctx) {
        ctx.central_panel({.id = "central", .inner_margin = Margin::same(10)}, [&](Ui& ui) {
            ui.scroll_area({.id = "page"}, [&](Ui& page) {
                drawn.clear();
                page.uniform_list("items", [&](UniformList& list) {
                    for (int i = 0; i < 300; ++i) {
                        list.item([&](Ui& items) {
                            drawn.push_back(i);
                            items.button("item " + std::to_string(i), sized({200, item_height}));
                        });
                    }
                });
                page.label("end");
            });
        });
    });
    auto expect_in_place = [&] {
        const ItemRecord& area = h.item(ItemKind::ScrollArea, "page");
        ASSERT_FALSE(drawn.empty());
        // Only the items in view are drawn, each where the whole list puts it.
        EXPECT_LE(drawn.size(), static_cast<std::size_t>(area.rect.height() / (item_height + spacing(h))) + 2);
        for (int i : drawn) {
            EXPECT_EQ(rect_of(h, "item " + std::to_string(i)).min.y,
                      area.inner.min.y + static_cast<float>(i) * (item_height + spacing(h)))
                << i;
        }
        EXPECT_EQ(rect_of(h, "end").min.y, area.inner.min.y + 300 * (item_height + spacing(h)));
        EXPECT_EQ(h.moved_when_drawn_again(), "");
    };
    h.step();
    EXPECT_EQ(drawn.front(), 0);
    expect_in_place();

    // Scrolled into the middle, the items above the view are skipped too.
    const Rect area = h.item(ItemKind::ScrollArea, "page").rect;
    for (int i = 0; i < 8; ++i) h.scroll_at(area.center(), -5);
    EXPECT_GT(drawn.front(), 20);
    expect_in_place();

    // The items grow and shrink: the skipped ones take the new height in the
    // frame that measures it.
    for (float height : {64.0f, 28.0f}) {
        SCOPED_TRACE(height);
        item_height = height;
        h.step();
        expect_in_place();
    }
}

}  // namespace
}  // namespace orvane::gui
