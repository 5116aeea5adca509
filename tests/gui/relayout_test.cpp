#include <gtest/gtest.h>

#include <string>

#include "gui_harness/gui_harness.hpp"
#include "orvane/gui/context.hpp"

namespace orvane::gui {
namespace {

// Two screens under a top panel whose height is its content's (taller than
// the least a panel gets): the second has a taller panel still, so its body
// moves down once the panel is measured.
struct TwoScreens {
    bool second = false;
    int clicks = 0;
    int enters = 0;
    int passes = 0;
    bool always_stale = false;
    bool click_switches = true;
    test::GuiHarness h{[this](Context& ctx) {
        ++passes;
        if (always_stale) ctx.mark_layout_stale();
        if (ctx.enter_pressed()) ++enters;
        ctx.top_panel({.id = second ? "top-second" : "top-first", .fill = Color::gray(30)}, [&](Ui& ui) {
            ui.label("Заголовок");
            ui.label("Вторая строка");
            if (second) ui.label("Третья строка");
        });
        ctx.central_panel({.id = "central", .fill = Color::gray(20)}, [&](Ui& ui) {
            ui.label(second ? "Тело второго" : "Тело первого");
            if (ui.button("Дальше").clicked) {
                ++clicks;
                if (click_switches) second = !second;
            }
        });
    }};
};

float top_of(const test::GuiHarness& h, std::string_view text) { return h.item(text).rect.min.y; }

TEST(Relayout, TheFirstFrameOfAScreenIsAlreadyLaidOutAsItsNext) {
    // The very first frame knows no sizes; it must still show the body
    // below the panel where every later frame shows it.
    TwoScreens s;
    const float first = top_of(s.h, "Тело первого");
    s.h.step();
    EXPECT_EQ(top_of(s.h, "Тело первого"), first) << s.h.describe();

    // A click that brings a screen with a taller panel: the frame of the
    // click already shows the new body under the new panel.
    s.h.click("Дальше");
    ASSERT_TRUE(s.second);
    const float shown = top_of(s.h, "Тело второго");
    s.h.step(2);
    EXPECT_EQ(top_of(s.h, "Тело второго"), shown) << s.h.describe();
    EXPECT_GT(shown, first);

    // A new window size is laid out again in its own frame too.
    s.h.set_screen({700, 500});
    s.h.step();
    const Rect button = s.h.item("Дальше").rect;
    s.h.step();
    EXPECT_EQ(s.h.item("Дальше").rect, button);
}

TEST(Relayout, TheLaterPassesTakeNoInputAndTheirNumberIsBounded) {
    TwoScreens s;
    s.always_stale = true;
    s.click_switches = false;
    s.h.step(2);
    // A frame that asks to be laid out again in every pass is drawn a bounded
    // number of times, and shown then.
    s.passes = 0;
    s.h.step(3);
    EXPECT_EQ(s.passes, 3 * Context::MAX_LAYOUT_PASSES);
    EXPECT_FALSE(s.h.ctx().layout_stale());
    ASSERT_TRUE(s.h.last_output().repaint_at);
    EXPECT_EQ(*s.h.last_output().repaint_at, s.h.ctx().now()) << "the next frame comes at once";

    // Two clicks and an Enter queued before one frame: each is taken once,
    // by a first pass, however many passes the frames run.
    const Vec2 at = s.h.item("Дальше").rect.center();
    s.h.deliver({InputEvent::pointer_moved(at), InputEvent::pointer_button(PointerButton::Primary, true),
                 InputEvent::pointer_button(PointerButton::Primary, false),
                 InputEvent::key_event(static_cast<int>(Key::Enter), true, {}),
                 InputEvent::key_event(static_cast<int>(Key::Enter), false, {}),
                 InputEvent::pointer_button(PointerButton::Primary, true),
                 InputEvent::pointer_button(PointerButton::Primary, false)});
    EXPECT_EQ(s.clicks, 2) << s.h.describe();
    EXPECT_EQ(s.enters, 1);
    EXPECT_FALSE(s.second);
}

TEST(Relayout, APassThatChangedWhatTheNextDrawsIsFollowedByAnother) {
    // A frame of a new screen that starts a job at its end: the next pass
    // draws the job's banner above the screen, in a row that takes the place
    // of the screen's first row, and so the height measured for that.
    bool banner = false;
    bool start_job = false;
    test::GuiHarness h([&](Context& ctx) {
        if (start_job) ctx.mark_layout_stale();
        ctx.central_panel({.id = "central", .fill = Color::gray(20)}, [&](Ui& ui) {
            if (banner) ui.row([](Ui& row) { row.label("banner"); });
            ui.row([](Ui& row) {
                row.button("tall", {.min_size = {60, 120}});
                row.label("beside");
            });
        });
        if (start_job) {
            start_job = false;
            banner = true;
        }
    });
    h.step(2);
    start_job = true;
    h.step();
    ASSERT_TRUE(h.has("banner"));
    EXPECT_EQ(h.moved_when_drawn_again(), "");
    EXPECT_FLOAT_EQ(h.item("beside").rect.center().y, h.item("tall").rect.center().y);
}

TEST(Relayout, ASteadyFrameIsDrawnOnce) {
    TwoScreens s;
    s.h.step(2);
    s.passes = 0;
    s.h.step(4);
    EXPECT_EQ(s.passes, 4);
}

}  // namespace
}  // namespace orvane::gui
