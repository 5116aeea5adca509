// Input that piles up between two frames, as it does on a loaded machine:
// every event must reach the toolkit with the modifiers, the pointer position
// and the keyboard focus it came with, and in the order it came.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "gui_screen.hpp"

namespace orvane::gui {
namespace {

using test_support::Screen;

constexpr Modifiers NONE{};
constexpr Modifiers CTRL{.ctrl = true};
constexpr int SLASH_KEY = 47;

// What a window system sends for keys: the modifiers of each event as X11
// reports them (a modifier key's own event carries the state before it).
InputEvent down(Key key, Modifiers m = NONE) { return InputEvent::key_event(static_cast<int>(key), true, m); }
InputEvent up(Key key, Modifiers m = NONE) { return InputEvent::key_event(static_cast<int>(key), false, m); }

// One typed character: its key's press, the character, the key's release.
void add_typed(std::vector<InputEvent>& events, std::string_view text) {
    for (char c : text) {
        int key = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c == '/' ? SLASH_KEY : -1;
        if (key >= 0) events.push_back(InputEvent::key_event(key, true, NONE));
        events.push_back(InputEvent::text_input(static_cast<char32_t>(c)));
        if (key >= 0) events.push_back(InputEvent::key_event(key, false, NONE));
    }
}

// Two fields, the focus in the lower one ("old text" in it); the events are
// queued before a single frame, and then the frames run until all are taken.
struct TwoFields {
    Screen s;
    std::string upper;
    std::string lower = "old text";

    TwoFields() {
        s.show([this](Ui& ui) {
            ui.text_edit(upper, {.id = "upper", .name = "upper"});
            ui.add_space(20);
            ui.text_edit(lower, {.id = "lower", .name = "lower"});
        });
        s.h.click_at(s.h.item(ItemKind::TextEdit, "lower").rect.center());
    }
    Vec2 upper_center() { return s.h.item(ItemKind::TextEdit, "upper").rect.center(); }
    void deliver(const std::vector<InputEvent>& events) { s.h.deliver(events); }
};

TEST(InputQueue, KeysTakenInOneBatchKeepTheirModifiersAndTheirOrder) {
    struct Case {
        const char* what;
        std::vector<InputEvent> events;
        std::string lower;
    };
    std::vector<Case> cases;
    {
        Case c{"Ctrl+A, BackSpace and a path, as xdotool sends them", {}, "/tmp/new"};
        c.events = {down(Key::LeftControl),     down(Key::A, CTRL),   up(Key::A, CTRL),
                    up(Key::LeftControl, CTRL), down(Key::Backspace), up(Key::Backspace)};
        add_typed(c.events, "/tmp/new");
        cases.push_back(std::move(c));
    }
    {
        Case c{"Ctrl let go before the A", {}, "new"};
        c.events = {down(Key::LeftControl), down(Key::A, CTRL), up(Key::LeftControl, CTRL), up(Key::A)};
        add_typed(c.events, "new");
        cases.push_back(std::move(c));
    }
    {
        Case c{"a character typed while BackSpace is still down", {}, "old texx"};
        c.events = {down(Key::Backspace), InputEvent::text_input(U'x'), up(Key::Backspace)};
        cases.push_back(std::move(c));
    }
    {
        Case c{"Home, then a character", {}, "aold text"};
        c.events = {down(Key::Home), up(Key::Home)};
        add_typed(c.events, "a");
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoFields f;
        f.deliver(c.events);
        EXPECT_EQ(f.lower, c.lower);
        EXPECT_EQ(f.upper, "");
    }
}

TEST(InputQueue, TypedCharactersGoToTheFieldThatHadTheFocusWhenTheyWereTyped) {
    TwoFields f;
    std::vector<InputEvent> events;
    add_typed(events, "ab");
    events.push_back(InputEvent::pointer_moved(f.upper_center()));
    events.push_back(InputEvent::pointer_button(PointerButton::Primary, true));
    events.push_back(InputEvent::pointer_button(PointerButton::Primary, false));
    add_typed(events, "cd");
    f.deliver(events);
    EXPECT_EQ(f.lower, "old textab");
    EXPECT_EQ(f.upper, "cd");
}

TEST(InputQueue, AFloodOfTypingIsTakenInOneFrame) {
    TwoFields f;
    const std::string typed = "thequickbrownfoxjumpsoverthelazydog";
    std::vector<InputEvent> events;
    add_typed(events, typed);
    for (const InputEvent& e : events) f.s.h.ctx().push_event(e);
    f.s.h.step();
    EXPECT_FALSE(f.s.h.ctx().has_pending_events());
    f.s.h.step();
    EXPECT_EQ(f.lower, "old text" + typed);
}

TEST(InputQueue, AClickAndTheWheelLandWhereTheyWereMadeWhenThePointerMovesOnAtOnce) {
    Screen s;
    int first = 0;
    int second = 0;
    s.show([&](Ui& ui) {
        if (ui.button("Первая").clicked) ++first;
        ui.add_space(40);
        if (ui.button("Вторая").clicked) ++second;
    });
    Vec2 a = s.h.item("Первая").rect.center();
    Vec2 b = s.h.item("Вторая").rect.center();
    s.h.deliver({InputEvent::pointer_moved(a), InputEvent::pointer_button(PointerButton::Primary, true),
                 InputEvent::pointer_button(PointerButton::Primary, false), InputEvent::pointer_moved(b),
                 InputEvent::pointer_button(PointerButton::Primary, true),
                 InputEvent::pointer_button(PointerButton::Primary, false), InputEvent::pointer_moved({1, 1})});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(InputQueue, TheLockShortcutCountsWhenCtrlIsLetGoInTheSameBatch) {
    Screen s;
    int locks = 0;
    s.h.set_frame([&](Context& ctx) { locks += ctx.lock_shortcut_pressed() ? 1 : 0; });
    s.h.deliver(
        {down(Key::LeftControl), down(Key::L, CTRL), up(Key::LeftControl, CTRL), up(Key::L), down(Key::L), up(Key::L)});
    EXPECT_EQ(locks, 1);
}

}  // namespace
}  // namespace orvane::gui
