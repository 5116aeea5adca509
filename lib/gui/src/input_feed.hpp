#pragma once

#include <imgui.h>

#include <array>
#include <optional>

#include "orvane/gui/input.hpp"

namespace orvane::gui {

class SecretEditing;

// Hands queued input events to Dear ImGui 1.86 for one frame. That toolkit
// keeps no queue of its own: the pointer position, the buttons, the keys and
// the modifiers are states it reads once, when the frame starts, and it takes
// the typed characters before the keys. So an event is applied only when it
// overwrites no state the toolkit has not yet seen and when the toolkit will
// still take it with the state it came with and in the order it came;
// otherwise apply() refuses it, and it and everything after it wait for the
// next frame:
// - a pointer move or leave after a button change or a scroll of this frame
//   (the click or the turn of the wheel lands where it was made);
// - a second change of the same button, or of the same key when that key
//   does anything by itself (a typed letter's key does not: its character is
//   what counts, so a flood of typing drains at many characters a frame);
// - a change of the modifiers after a key press, a click or a scroll that is
//   read together with them (Ctrl+A stays Ctrl+A when Ctrl is let go in the
//   same frame), and a key press that carried other modifiers than those the
//   frame already holds for earlier events;
// - a typed character after a key press that acts by itself (BackSpace, an
//   arrow, Ctrl+A...), which the toolkit would otherwise apply after the
//   character;
// - keyboard input after a button change, or a button change after keyboard
//   input: a click moves the keyboard focus, and what was typed goes to the
//   field that had the focus when it was typed;
// - losing the window focus after a key change (it releases every key);
// - a Tab press after any other event of this frame, and every event after
//   a Tab press: Tab moves the keyboard focus as the frame starts, so it
//   comes alone, after what was typed before it and before what follows.
// Typed characters go to the toolkit as they came, except a surrogate
// (half a character, never text) and, in a secret field, a character that
// needs a stand-in (stand_ins.hpp), which goes in as the mark and is noted
// in `secret`, in the order typed.
class InputFeed {
public:
    // `editing`: a text field holds the keyboard focus as the frame starts;
    // `secret`: the secret field's state, when the field is one.
    InputFeed(ImGuiIO& io, bool editing, SecretEditing* secret = nullptr)
        : io_(io), editing_(editing), secret_(secret) {}

    // Applies the event, or leaves everything as it was and returns false.
    bool apply(const InputEvent& event);

    // Where the Tab press this frame took moves the keyboard focus: 1
    // forwards, -1 backwards (with Shift), 0 for none (no Tab press, or one
    // with Ctrl or Alt). Each press the window system sends moves it once,
    // a held key's repeats too; the toolkit's own key repeat does not.
    int focus_step() const { return focus_step_; }
    bool enter_pressed() const { return enter_pressed_; }
    bool escape_pressed() const { return escape_pressed_; }
    bool lock_shortcut_pressed() const { return lock_shortcut_pressed_; }
    bool pointer_moved() const { return pointer_moved_; }
    // The window's input focus as the last focus event of the frame left it.
    std::optional<bool> window_focus() const { return window_focus_; }

private:
    bool apply_event(const InputEvent& event);
    bool apply_pointer(const InputEvent& event);
    bool apply_button(const InputEvent& event);
    bool apply_key(const InputEvent& event);
    bool apply_text(const InputEvent& event);
    Modifiers held_modifiers() const;
    void set_modifiers(Modifiers modifiers);

    ImGuiIO& io_;
    bool editing_;
    SecretEditing* secret_;
    std::array<bool, 5> button_changed_{};
    bool any_button_changed_ = false;
    bool scrolled_ = false;
    std::array<bool, KEY_CODE_LIMIT> key_changed_{};
    bool any_key_changed_ = false;
    bool modifiers_read_ = false;  // an applied event is read with the modifiers
    bool acting_key_pressed_ = false;
    bool keyboard_used_ = false;  // a character or an acting key press applied
    bool enter_pressed_ = false;
    bool escape_pressed_ = false;
    bool lock_shortcut_pressed_ = false;
    bool pointer_moved_ = false;
    bool applied_any_ = false;
    bool tab_pressed_ = false;
    int focus_step_ = 0;
    std::optional<bool> window_focus_;
};

}  // namespace orvane::gui
