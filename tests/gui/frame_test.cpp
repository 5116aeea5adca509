/*
 * Exercises the GUI frame layer through the test_support Screen harness: Duration and Instant
 * arithmetic, how queued input is spread over frames, per-frame key edges, repaint deadlines,
 * animated booleans, title and clipboard output, and text-edit behaviour for pastes, secret fields
 * and Enter. Each test either shows a Ui closure or sets a raw Context frame, then drives it with
 * the harness's step, press, type_into, click and advance calls. The results are read from
 * last_output, the clipboard and the harness's items. The clock moves only through advance, so the
 * times and deadlines compared are exact.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui_screen.hpp"
#include "orvane/utf8.hpp"

namespace orvane::gui {
namespace {

using namespace std::chrono_literals;
using test_support::Screen;

TEST(Clock, MoreThanAndAtLeastFollowWholeSecondsAndTheFraction) {
    auto d = [](std::chrono::nanoseconds n) { return Duration{n}; };
    // more_than_secs is strict: exactly 300 s is not more, but one nanosecond over is.
    // at_least_secs is inclusive, so 2999 ms falls short of 3 s.
    EXPECT_FALSE(d(300s).more_than_secs(300));
    EXPECT_TRUE(d(300s + 1ns).more_than_secs(300));
    EXPECT_TRUE(d(301s).more_than_secs(300));
    EXPECT_FALSE(d(2999ms).at_least_secs(3));
    EXPECT_TRUE(d(3s).at_least_secs(3));
    // 3.25 s splits into 3 whole seconds and 250000000 ns.
    EXPECT_EQ(d(3s + 250ms).whole_secs(), 3u);
    EXPECT_EQ(d(3s + 250ms).subsec_nanos(), 250'000'000u);
    EXPECT_FLOAT_EQ(d(75ms).as_secs_f32(), 0.075f);
    Instant a{10s};
    Instant b{12s};
    EXPECT_EQ(b.since(a).value, 2s);
    EXPECT_EQ(a.since(b).value, 0s);  // never negative
}

TEST(Frame, ClicksSurviveAPressAndReleaseBetweenTwoFrames) {
    Screen s;
    int clicks = 0;
    s.show([&](Ui& ui) {
        if (ui.button("Обновить").clicked) ++clicks;
    });
    // Clicks aim at the centre of the button's rectangle as laid out in the first frame.
    Vec2 at = s.h.item("Обновить").rect.center();
    // Everything arrives before one frame; the events are spread over frames.
    s.h.ctx().push_event(InputEvent::pointer_moved(at));
    // Two full press and release pairs are queued before one frame.
    s.h.ctx().push_event(InputEvent::pointer_button(PointerButton::Primary, true));
    s.h.ctx().push_event(InputEvent::pointer_button(PointerButton::Primary, false));
    s.h.ctx().push_event(InputEvent::pointer_button(PointerButton::Primary, true));
    s.h.ctx().push_event(InputEvent::pointer_button(PointerButton::Primary, false));
    s.h.step();
    // After one step some events are still queued, so the frame asks for an immediate repaint to
    // process them.
    EXPECT_TRUE(s.h.ctx().has_pending_events());
    ASSERT_TRUE(s.h.last_output().repaint_at);  // the rest is due at once
    // Six more frames drain the queue, and each pair gives its own click, two in all.
    s.h.step(6);
    EXPECT_EQ(clicks, 2);
}

TEST(Frame, InputEdgesOfTheFrame) {
    Screen s;
    struct Seen {
        bool enter = false, escape = false, lock = false, input = false;
    } seen;
    s.h.set_frame([&](Context& ctx) {
        // Each flag is ORed so an edge seen in any frame of a key press stays recorded.
        seen.enter = seen.enter || ctx.enter_pressed();
        seen.escape = seen.escape || ctx.escape_pressed();
        seen.lock = seen.lock || ctx.lock_shortcut_pressed();
        seen.input = seen.input || ctx.any_input_event();
    });
    s.h.step(2);
    EXPECT_FALSE(seen.input);
    // A plain L counts as input but not as the lock shortcut; only Ctrl+L does.
    s.h.press(Key::L);
    EXPECT_TRUE(seen.input);
    EXPECT_FALSE(seen.lock);
    s.h.press(Key::L, {.ctrl = true});
    EXPECT_TRUE(seen.lock);
    EXPECT_FALSE(seen.enter);
    // The keypad Enter counts as Enter.
    s.h.press(Key::KeypadEnter);
    EXPECT_TRUE(seen.enter);
    s.h.press(Key::Escape);
    EXPECT_TRUE(seen.escape);
    seen = {};
    // Moving the pointer is input too, yet it fires no key edge.
    s.h.move_to(Vec2{5, 5});
    EXPECT_TRUE(seen.input);
    EXPECT_FALSE(seen.enter);
}

TEST(Frame, RepaintDeadlinesTakeTheEarliest) {
    Screen s;
    int ask = 0;
    s.h.set_frame([&](Context& ctx) {
        // Requests add up within a frame and the output keeps the earliest: 250 ms, then 100 ms,
        // then an immediate repaint at now().
        if (ask >= 1) ctx.request_repaint_after(250ms);
        if (ask >= 2) ctx.request_repaint_after(100ms);
        if (ask >= 3) ctx.request_repaint();
    });
    s.h.step();
    // A frame that asks for nothing has no repaint deadline.
    EXPECT_FALSE(s.h.last_output().repaint_at);
    ask = 1;
    s.h.step();
    EXPECT_EQ(*s.h.last_output().repaint_at, s.h.ctx().now() + 250ms);
    ask = 2;
    s.h.step();
    EXPECT_EQ(*s.h.last_output().repaint_at, s.h.ctx().now() + 100ms);
    ask = 3;
    s.h.step();
    EXPECT_EQ(*s.h.last_output().repaint_at, s.h.ctx().now());
}

TEST(Frame, AnimatedBooleansMoveLinearly) {
    Screen s;
    bool on = false;
    float value = -1;
    float seconds = 0.2f;
    // Key 42 names the animation across frames; the value moves between 0 and 1 over the given
    // seconds.
    s.h.set_frame([&](Context& ctx) { value = ctx.animate_bool_with_time(42, on, seconds); });
    s.h.frame_now();
    EXPECT_EQ(value, 0);
    on = true;
    s.h.frame_now();
    // Turning on does not jump: the first frame still shows 0 and asks for a repaint to continue.
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(s.h.last_output().repaint_at);
    s.h.advance(50ms);
    s.h.frame_now();
    // 50 ms of a 200 ms transition is 0.25.
    EXPECT_NEAR(value, 0.25, 1e-5);
    s.h.advance(200ms);
    s.h.frame_now();
    EXPECT_EQ(value, 1);
    // Once the value reaches 1, no further repaint is requested.
    EXPECT_FALSE(s.h.last_output().repaint_at);
    // Turning back midway continues from where it is.
    on = false;
    s.h.frame_now();
    s.h.advance(100ms);
    s.h.frame_now();
    // Starting from 1 and turning off, 100 ms of 200 ms brings it to 0.5.
    EXPECT_NEAR(value, 0.5, 1e-5);
    seconds = 0;
    // A zero duration jumps straight to the target.
    s.h.frame_now();
    EXPECT_EQ(value, 0);
    // A key seen for the first time starts at its value.
    s.h.set_frame([&](Context& ctx) { value = ctx.animate_bool_with_time(7, true, 1); });
    s.h.frame_now();
    EXPECT_EQ(value, 1);
}

TEST(Frame, TitleAndClipboard) {
    Screen s;
    bool send = true;
    s.h.set_frame([&](Context& ctx) {
        if (send) {
            // Both are sent only in the first frame; the title appears only in that frame's
            // output, while the copied text stays in the harness clipboard.
            ctx.set_title("Orvane · Bitcoin Wallet");
            ctx.copy_text("bc1qexample");
            send = false;
        }
    });
    s.h.step();
    ASSERT_TRUE(s.h.last_output().title);
    EXPECT_EQ(*s.h.last_output().title, "Orvane · Bitcoin Wallet");
    EXPECT_EQ(s.h.clipboard(), "bc1qexample");
    s.h.step();
    EXPECT_FALSE(s.h.last_output().title);
}

TEST(TextEdit, PasteComesFromTheClipboardAndEscapeKeepsTheText) {
    Screen s;
    std::string recipient;
    bool escape = false;
    s.show([&](Ui& ui) {
        ui.text_edit(recipient, {.id = "recipient", .name = "Адрес получателя"});
        escape = escape || ui.ctx().escape_pressed();
    });
    // Paste inserts the clipboard text at the cursor, after the typed x.
    s.h.set_clipboard("bitcoin:bc1qexample?amount=0.001");
    s.h.type_into("Адрес получателя", "x");
    s.h.press(Key::V, {.ctrl = true});
    EXPECT_EQ(recipient, "xbitcoin:bc1qexample?amount=0.001");
    // Escape is reported but neither reverts nor clears the field.
    s.h.press(Key::Escape);
    EXPECT_TRUE(escape);
    EXPECT_EQ(recipient, "xbitcoin:bc1qexample?amount=0.001");
    // Ctrl+A then Ctrl+C copies the whole field back out.
    s.h.press(Key::A, {.ctrl = true});
    s.h.press(Key::C, {.ctrl = true});
    EXPECT_EQ(s.h.clipboard(), recipient);
}

TEST(TextEdit, AHugePasteIsCut) {
    Screen s;
    std::string text;
    s.show([&](Ui& ui) { ui.text_edit(text, {.id = "field", .name = "field"}); });
    // 200000 bytes exceeds the field's cap; the bounds require only that it is cut to at most 64
    // KiB without being emptied.
    s.h.set_clipboard(std::string(200000, 'q'));
    s.h.type_into("field", "a");
    s.h.press(Key::V, {.ctrl = true});
    EXPECT_LE(text.size(), 64u * 1024u);
    EXPECT_GT(text.size(), 1000u);
}

// The paste is cut to the room the field has left, counting a selection it
// replaces as gone, and never inside a character: a two-byte letter that
// would straddle the limit is left out whole.
TEST(TextEdit, APasteTakesTheRoomLeftAndEndsOnACharacter) {
    std::string letters;
    while (letters.size() < 200000) letters += "ж";
    struct Case {
        std::string typed;
        bool replace_all;
        std::size_t size;
    } cases[] = {
        {"a", false, MAX_TEXT_EDIT_BYTES - 1},  // 1 + 2k bytes: the limit falls inside a letter
        {"ab", false, MAX_TEXT_EDIT_BYTES},     // 2 + 2k: it falls between two
        {"abc", true, MAX_TEXT_EDIT_BYTES},     // the typed text is replaced
    };
    // Each case gets a fresh screen, and the same typing and paste go into a plain string field
    // and a password SecretBuffer field, which must be cut alike.
    for (const Case& c : cases) {
        Screen s;
        std::string text;
        SecretBuffer secret;
        s.show([&](Ui& ui) {
            ui.text_edit(text, {.id = "field", .name = "field"});
            ui.text_edit(secret, {.id = "secret", .name = "secret", .password = true});
        });
        s.h.set_clipboard(letters);
        for (std::string_view field : {"field", "secret"}) {
            s.h.type_into(field, c.typed);
            if (c.replace_all) s.h.press(Key::A, {.ctrl = true});
            s.h.press(Key::V, {.ctrl = true});
        }
        for (std::string_view held : {std::string_view(text), secret.view()}) {
            EXPECT_EQ(held.size(), c.size) << c.typed;
            EXPECT_TRUE(is_valid_utf8(held)) << c.typed;
            // When the typed text was selected and replaced, the field starts with the pasted
            // letters instead.
            EXPECT_TRUE(held.starts_with(c.replace_all ? "ж" : c.typed)) << c.typed;
        }
    }
}

// A copy out of a secret field (an unmasked phrase) is given up when the
// secrets are wiped; a copy of ordinary text stays.
TEST(TextEdit, ACopyOutOfASecretFieldIsGivenUpWhenTheSecretsAreWiped) {
    Screen s;
    std::string address;
    SecretBuffer phrase;
    s.show([&](Ui& ui) {
        ui.text_edit(address, {.id = "address", .name = "address"});
        ui.text_edit(phrase, {.id = "phrase", .name = "phrase"});
    });
    s.h.type_into("phrase", "abandon ability able");
    s.h.press(Key::A, {.ctrl = true});
    // The phrase field is not a password field, so its text can be selected and copied.
    s.h.press(Key::C, {.ctrl = true});
    EXPECT_EQ(s.h.clipboard(), "abandon ability able");
    // The wipe empties the clipboard because its contents came from a SecretBuffer field.
    s.h.ctx().wipe_edit_state();
    EXPECT_EQ(s.h.clipboard(), "");

    s.h.type_into("address", "bc1qexample");
    s.h.press(Key::A, {.ctrl = true});
    s.h.press(Key::C, {.ctrl = true});
    // A copy from an ordinary string field survives the same wipe.
    s.h.ctx().wipe_edit_state();
    EXPECT_EQ(s.h.clipboard(), "bc1qexample");
}

}  // namespace
}  // namespace orvane::gui

namespace orvane::gui {
namespace {

TEST(TextEdit, MultiLineSecretFieldTakesLineBreaksAndKeepsNoStateAfterwards) {
    test_support::Screen s;
    SecretBuffer phrase;
    s.show([&](Ui& ui) {
        ui.text_edit(phrase, {.id = "seed", .name = "Seed-фраза", .multiline = true, .rows = 4});
        ui.button("Проверить и продолжить");
    });
    const auto& edit = s.h.item(ItemKind::TextEdit, "Seed-фраза");
    // rows = 4 makes the field at least four body-text lines tall.
    EXPECT_GE(edit.rect.height(), 4 * s.h.ctx().style().text.body);
    s.h.type_into("Seed-фраза", "abandon ability");
    // In a multiline field Enter inserts a line break instead of ending the edit.
    s.h.press(Key::Enter);
    s.h.type("able");
    EXPECT_EQ(phrase.view(), "abandon ability\nable");
    // The harness item for the secret field reports empty text, so the phrase is not exposed
    // through it.
    EXPECT_TRUE(s.h.item(ItemKind::TextEdit, "Seed-фраза").text.empty());
    // Clicking the button moves focus away; afterwards every byte of ImGui's shared text-input
    // buffers, the UTF-8 and the wide copy alike, must be zero.
    s.h.click("Проверить и продолжить");
    ImGuiInputTextState& state = s.h.ctx().imgui()->InputTextState;
    for (int i = 0; i < state.TextA.Capacity; ++i) EXPECT_EQ(state.TextA.Data[i], 0);
    for (int i = 0; i < state.TextW.Capacity; ++i) EXPECT_EQ(state.TextW.Data[i], 0);
}

}  // namespace
}  // namespace orvane::gui

namespace orvane::gui {
namespace {

TEST(TextEdit, EnterInAFieldLosesFocusInTheFrameThatSeesEnter) {
    test_support::Screen s;
    std::string password;
    std::string path;
    int submits = 0;
    s.show([&](Ui& ui) {
        ui.text_edit(path, {.id = "path", .name = "Файл кошелька"});
        Response r = ui.text_edit(password, {.id = "password", .name = "Пароль", .password = true});
        // A submit counts only when the password field loses focus in the same frame that reports
        // Enter.
        if (r.lost_focus && ui.ctx().enter_pressed()) ++submits;
    });
    s.h.type_into("Файл кошелька", "/tmp/a.orvane");
    s.h.press(Key::Enter);
    // Enter in the path field also drops focus, but only the path field's response sees it, so
    // nothing is submitted.
    EXPECT_EQ(submits, 0);
    s.h.type_into("Пароль", "secret");
    s.h.press(Key::Enter);
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(password, "secret");
}

}  // namespace
}  // namespace orvane::gui
