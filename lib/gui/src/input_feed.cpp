#include "input_feed.hpp"

#include "secret_editing.hpp"

#include <cfloat>
#include <cstddef>

namespace orvane::gui {

namespace {

bool is_down(const ImGuiIO& io, Key key) { return io.KeysDown[static_cast<int>(key)]; }

bool is_modifier_key(int key) {
    return key >= static_cast<int>(Key::LeftShift) && key <= static_cast<int>(Key::RightSuper);
}

// Keys that do something by themselves in a text field or to the focus.
bool acts_alone(int key) {
    switch (static_cast<Key>(key)) {
        case Key::Tab:
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down:
        case Key::PageUp:
        case Key::PageDown:
        case Key::Home:
        case Key::End:
        case Key::Insert:
        case Key::Delete:
        case Key::Backspace:
        case Key::Space:
        case Key::Enter:
        case Key::KeypadEnter:
        case Key::Escape: return true;
        default: return false;
    }
}

}  // namespace

bool InputFeed::apply(const InputEvent& e) {
    if (tab_pressed_) return false;
    bool is_tab_press = e.kind == InputEvent::Kind::Key && e.down && e.key == static_cast<int>(Key::Tab);
    if (is_tab_press && applied_any_) return false;
    if (!apply_event(e)) return false;
    applied_any_ = true;
    tab_pressed_ = is_tab_press;
    if (is_tab_press && !e.modifiers.ctrl && !e.modifiers.alt) focus_step_ = e.modifiers.shift ? -1 : 1;
    return true;
}

bool InputFeed::apply_event(const InputEvent& e) {
    switch (e.kind) {
        case InputEvent::Kind::PointerMoved:
        case InputEvent::Kind::PointerLeft: return apply_pointer(e);
        case InputEvent::Kind::Button: return apply_button(e);
        case InputEvent::Kind::Scroll:
            io_.MouseWheel += e.pos.y;
            io_.MouseWheelH += e.pos.x;
            scrolled_ = modifiers_read_ = true;
            return true;
        case InputEvent::Kind::Key: return apply_key(e);
        case InputEvent::Kind::Text: return apply_text(e);
        case InputEvent::Kind::Focus:
            // Losing the focus releases every key, the unseen presses too.
            if (!e.down && any_key_changed_) return false;
            io_.AddFocusEvent(e.down);
            window_focus_ = e.down;
            return true;
    }
    return true;
}

bool InputFeed::apply_pointer(const InputEvent& e) {
    if (any_button_changed_ || scrolled_) return false;
    if (e.kind == InputEvent::Kind::PointerLeft) {
        io_.MousePos = {-FLT_MAX, -FLT_MAX};
    } else {
        io_.MousePos = {e.pos.x, e.pos.y};
    }
    pointer_moved_ = true;
    return true;
}

bool InputFeed::apply_button(const InputEvent& e) {
    auto index = static_cast<std::size_t>(e.button);
    if (index >= button_changed_.size()) return true;
    if (button_changed_[index] || keyboard_used_) return false;
    io_.MouseDown[index] = e.down;
    button_changed_[index] = any_button_changed_ = modifiers_read_ = true;
    return true;
}

bool InputFeed::apply_key(const InputEvent& e) {
    if (e.key < 0 || e.key >= KEY_CODE_LIMIT) return true;
    auto index = static_cast<std::size_t>(e.key);
    Modifiers after = e.modifiers;
    if (is_modifier_key(e.key)) {
        // The modifiers a modifier key's own event carries are those before
        // it on some window systems and after it on others: its own group
        // follows the key, and the other side's key of the same group.
        auto group = [&](Key left, Key right, bool carried) {
            if (e.key == static_cast<int>(left)) return e.down || is_down(io_, right);
            if (e.key == static_cast<int>(right)) return e.down || is_down(io_, left);
            return carried || is_down(io_, left) || is_down(io_, right);
        };
        after.ctrl = group(Key::LeftControl, Key::RightControl, e.modifiers.ctrl);
        after.shift = group(Key::LeftShift, Key::RightShift, e.modifiers.shift);
        after.alt = group(Key::LeftAlt, Key::RightAlt, e.modifiers.alt);
        after.super = group(Key::LeftSuper, Key::RightSuper, e.modifiers.super);
        if (modifiers_read_ && after != held_modifiers()) return false;
        io_.KeysDown[e.key] = e.down;
        set_modifiers(after);
        any_key_changed_ = true;
        return true;
    }
    bool acting = acts_alone(e.key) || after.ctrl || after.alt || after.super;
    if (acting && key_changed_[index]) return false;
    if (modifiers_read_ && after != held_modifiers()) return false;
    if (acting && e.down && any_button_changed_) return false;
    set_modifiers(after);
    bool is_escape = e.key == static_cast<int>(Key::Escape);
    // The toolkit would revert a text edit on Escape; the program keeps what
    // was typed, so Escape does not reach a field under edit.
    if (!(is_escape && e.down && editing_)) io_.KeysDown[e.key] = e.down;
    if (acting) key_changed_[index] = true;
    any_key_changed_ = true;
    if (e.down) {
        if (e.key == static_cast<int>(Key::Enter) || e.key == static_cast<int>(Key::KeypadEnter)) {
            enter_pressed_ = true;
        }
        if (is_escape) escape_pressed_ = true;
        if (e.key == static_cast<int>(Key::L) && after.ctrl) lock_shortcut_pressed_ = true;
        if (acting) acting_key_pressed_ = keyboard_used_ = modifiers_read_ = true;
    }
    return true;
}

bool InputFeed::apply_text(const InputEvent& e) {
    if (acting_key_pressed_ || any_button_changed_) return false;
    // Control characters come as keys; a code point beyond Unicode, or a
    // surrogate (which the toolkit would keep as half a character), is junk.
    const auto c = static_cast<char32_t>(e.text);
    if (c < 0x20 || c == 0x7F || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return true;
    if (secret_ != nullptr && needs_stand_in(c)) {
        secret_->push_typed(c);
        io_.AddInputCharacter(static_cast<unsigned int>(TYPED_STAND_IN_MARK));
    } else {
        io_.AddInputCharacter(static_cast<unsigned int>(c));
    }
    keyboard_used_ = true;
    return true;
}

Modifiers InputFeed::held_modifiers() const { return {io_.KeyCtrl, io_.KeyShift, io_.KeyAlt, io_.KeySuper}; }

void InputFeed::set_modifiers(Modifiers m) {
    io_.KeyCtrl = m.ctrl;
    io_.KeyShift = m.shift;
    io_.KeyAlt = m.alt;
    io_.KeySuper = m.super;
}

}  // namespace orvane::gui
