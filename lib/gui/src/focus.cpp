// Keyboard focus: Tab and Shift+Tab move it along the widgets in the order
// the frame drew them, across every panel and window; Space (the toolkit's
// own navigation) and Enter press the focused widget.
//
// The toolkit's own tabbing stays within one window and stops only at text
// fields, so Tab never reaches it: the stops are collected here instead, and
// the move is made at the start of the next frame, from the order the user
// saw, for the Tab press the input feed gave that frame.
#include <imgui.h>
#include <imgui_internal.h>

#include "orvane/gui/context.hpp"
#include "orvane/gui/ui.hpp"

namespace orvane::gui {

namespace {

constexpr float HIDDEN_OPACITY = 0.01f;

ImRect im_rect(const Rect& r) { return {{r.min.x, r.min.y}, {r.max.x, r.max.y}}; }

bool scrolls(const ImGuiWindow* window) { return (window->Flags & ImGuiWindowFlags_ChildWindow) != 0; }

// A window that floats over the panels (the details window, a drop-down
// list): what it covers of a panel cannot take the focus.
bool floats_over_panels(const ImGuiWindow* window) {
    constexpr ImGuiWindowFlags NOT_FLOATING =
        ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoNavFocus;
    return window->WasActive && (window->Flags & NOT_FLOATING) == 0;
}

bool in_panel(const ImGuiWindow* window) {
    return window->RootWindow != nullptr && (window->RootWindow->Flags & ImGuiWindowFlags_NoNavFocus) != 0;
}

}  // namespace

void Context::add_focus_stop(std::uint32_t id, ImGuiWindow* window, Rect rect, bool text_edit, float opacity) {
    if (window == nullptr || id == 0 || !(opacity > HIDDEN_OPACITY)) return;
    // A panel that does not scroll shows only what lies inside it; a scroll
    // area is scrolled to the widget when it takes the focus.
    if (!scrolls(window) && !window->ClipRect.Contains(ImVec2(rect.center().x, rect.center().y))) return;
    focus_stops_.push_back({id, window, rect, text_edit});
}

bool Context::keyboard_focused(std::uint32_t id) const {
    const ImGuiContext& g = *imgui_;
    return id != 0 && g.NavId == id && !g.NavDisableHighlight && g.NavWindow != nullptr && window_focused_;
}

void Context::move_keyboard_focus() {
    ImGuiContext& g = *imgui_;
    last_focus_stops_.swap(focus_stops_);
    focus_stops_.clear();
    bool editing = g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
    bool enter = ImGui::IsKeyPressed(static_cast<int>(Key::Enter), false) ||
                 ImGui::IsKeyPressed(static_cast<int>(Key::KeypadEnter), false);
    // Enter presses the focused widget as Space does; in a text under edit
    // it stays the field's (and the shortcuts').
    if (enter && !editing && g.ActiveId == 0 && g.NavId != 0 && !g.NavDisableHighlight) {
        g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavId;
    }
    if (focus_step_ == 0) return;

    std::vector<ImRect> covers;
    for (ImGuiWindow* w : g.Windows) {
        if (floats_over_panels(w)) covers.push_back(w->Rect());
    }
    std::vector<const FocusStop*> stops;
    for (const FocusStop& s : last_focus_stops_) {
        bool covered = false;
        if (in_panel(s.window)) {
            for (const ImRect& c : covers) covered = covered || c.Overlaps(im_rect(s.rect));
        }
        if (!covered) stops.push_back(&s);
    }
    if (stops.empty()) return;
    const std::size_t n = stops.size();
    std::size_t current = n;
    if (g.NavId != 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (stops[i]->id == g.NavId) current = i;
        }
    }
    bool back = focus_step_ < 0;
    std::size_t next = current == n ? (back ? n - 1 : 0) : back ? (current + n - 1) % n : (current + 1) % n;
    const FocusStop& target = *stops[next];

    // Leaving a text under edit ends the edit; the frame's scrub then wipes
    // what the toolkit kept of a secret one.
    if (editing) ImGui::ClearActiveID();
    ImGui::FocusWindow(target.window);
    ImGui::SetFocusID(target.id, target.window);
    target.window->NavRectRel[ImGuiNavLayer_Main] =
        ImRect({target.rect.min.x - target.window->Pos.x, target.rect.min.y - target.window->Pos.y},
               {target.rect.max.x - target.window->Pos.x, target.rect.max.y - target.window->Pos.y});
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    g.NavInputSource = ImGuiInputSource_Keyboard;
    if (scrolls(target.window)) {
        ImGui::ScrollToRect(target.window, im_rect(target.rect), ImGuiScrollFlags_KeepVisibleEdgeY);
    }
    // A text field taken by Tab is ready for typing.
    if (target.text_edit) g.NavActivateInputId = target.id;
}

void Ui::scroll_into_view(Rect rect) {
    if (window_ == nullptr || !scrolls(window_)) return;
    ImGui::ScrollToRect(window_, im_rect(rect), ImGuiScrollFlags_KeepVisibleEdgeY);
    ctx_->request_repaint();
}

void Ui::paint_focus_outline(const Response& response, float rounding) {
    if (!response.has_focus || window_ == nullptr) return;
    Stroke stroke = style().visuals.selection.stroke;
    if (stroke.width > 0) painter().rect_stroke(response.rect, rounding, stroke, StrokeKind::Inside);
}

}  // namespace orvane::gui
