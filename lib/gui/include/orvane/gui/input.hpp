#pragma once

#include <cstdint>

#include "orvane/gui/geometry.hpp"

namespace orvane::gui {

// Key codes. They are GLFW's, so the window backend passes them through
// unchanged; letters and digits are their upper-case ASCII codes.
enum class Key : int {
    Space = 32,
    Apostrophe = 39,
    A = 65,
    C = 67,
    L = 76,
    V = 86,
    X = 88,
    Y = 89,
    Z = 90,
    Escape = 256,
    Enter = 257,
    Tab = 258,
    Backspace = 259,
    Insert = 260,
    Delete = 261,
    Right = 262,
    Left = 263,
    Down = 264,
    Up = 265,
    PageUp = 266,
    PageDown = 267,
    Home = 268,
    End = 269,
    KeypadEnter = 335,
    LeftShift = 340,
    LeftControl = 341,
    LeftAlt = 342,
    LeftSuper = 343,
    RightShift = 344,
    RightControl = 345,
    RightAlt = 346,
    RightSuper = 347,
};

inline constexpr int KEY_CODE_LIMIT = 512;

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2 };

// One input event, as the window backend (or a test) delivers it.
struct InputEvent {
    enum class Kind : std::uint8_t { PointerMoved, PointerLeft, Button, Scroll, Key, Text, Focus };
    Kind kind = Kind::PointerMoved;
    Vec2 pos;  // PointerMoved; Scroll: the scroll amount in lines
    PointerButton button = PointerButton::Primary;
    bool down = false;    // Button, Key; Focus: gained
    int key = 0;          // Key: a Key code (any code below KEY_CODE_LIMIT)
    Modifiers modifiers;  // Key
    char32_t text = 0;    // Text: one code point

    static InputEvent make(Kind kind) {
        InputEvent e;
        e.kind = kind;
        return e;
    }
    static InputEvent pointer_moved(Vec2 p) {
        InputEvent e = make(Kind::PointerMoved);
        e.pos = p;
        return e;
    }
    static InputEvent pointer_left() { return make(Kind::PointerLeft); }
    static InputEvent pointer_button(PointerButton b, bool down) {
        InputEvent e = make(Kind::Button);
        e.button = b;
        e.down = down;
        return e;
    }
    static InputEvent scroll(Vec2 lines) {
        InputEvent e = make(Kind::Scroll);
        e.pos = lines;
        return e;
    }
    static InputEvent key_event(int key, bool down, Modifiers mods) {
        InputEvent e = make(Kind::Key);
        e.key = key;
        e.down = down;
        e.modifiers = mods;
        return e;
    }
    static InputEvent text_input(char32_t c) {
        InputEvent e = make(Kind::Text);
        e.text = c;
        return e;
    }
    static InputEvent focus(bool gained) {
        InputEvent e = make(Kind::Focus);
        e.down = gained;
        return e;
    }
};

}  // namespace orvane::gui
