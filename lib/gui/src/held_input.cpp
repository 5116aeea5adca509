// Input while the application holds it (a modal outside the window is open).
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <iterator>

#include "orvane/gui/context.hpp"
#include "orvane/secret.hpp"

namespace orvane::gui {

void Context::hold_input(bool held) {
    if (held == input_held_) return;
    ImGuiIO& io = imgui_->IO;
    if (held) {
        held_pointer_ = {io.MousePos.x, io.MousePos.y};
    } else {
        io.MousePos = {held_pointer_.x, held_pointer_.y};
    }
    input_held_ = held;
}

void Context::take_held_events() {
    ImGuiIO& io = imgui_->IO;
    // Nothing stays pressed or hovered, so no widget acts on what was going
    // on when the hold began, nor on anything that comes during it.
    for (bool& down : io.MouseDown) down = false;
    for (bool& down : io.KeysDown) down = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
    io.MousePos = {-FLT_MAX, -FLT_MAX};
    while (events_head_ < events_.size()) {
        InputEvent& e = events_[events_head_];
        if (e.kind == InputEvent::Kind::Key && e.down) {
            if (e.key == static_cast<int>(Key::Escape)) escape_pressed_ = true;
            if (e.key == static_cast<int>(Key::L) && e.modifiers.ctrl) lock_shortcut_pressed_ = true;
        }
        if (e.kind == InputEvent::Kind::PointerMoved) held_pointer_ = e.pos;
        if (e.kind == InputEvent::Kind::PointerLeft) held_pointer_ = {-FLT_MAX, -FLT_MAX};
        if (e.kind == InputEvent::Kind::Focus) io.AddFocusEvent(e.down);
        any_input_event_ = true;
        // Dropped events may carry typed characters: zero them in place.
        secure_zero(&e, sizeof e);
        ++events_head_;
    }
    events_.clear();
    events_head_ = 0;
}

}  // namespace orvane::gui
