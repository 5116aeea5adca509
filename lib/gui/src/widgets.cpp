/*
 * Draws the basic widgets of the immediate-mode Ui: labels, buttons, selectables, checkboxes, a
 * numeric drag field, separators, spinners, tooltips and combo boxes. Most widgets measure their
 * text, reserve a rect with allocate_space, get hover, press and click state from interact, paint
 * through painter() only when the Ui has a window, and then log an ItemRecord through record, so
 * each widget is laid out and recorded even with no window. The drag field, the combo box and
 * combo options hand the live control to Dear ImGui instead. They place ImGui's cursor on the
 * reserved rect, push font and style overrides around the call, pop them right after, and read
 * hover, active state and item id back from ImGui.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "orvane/gui/context.hpp"
#include "orvane/gui/ui.hpp"

namespace orvane::gui {

namespace {

// Line width in pixels of the spinner's arc.
constexpr float SPINNER_STROKE = 3;
// The spinner turns smoothly enough at about 15 frames a second; drawing it
// every frame would redraw the whole window at the loop's full rate for as
// long as a job runs.
constexpr std::chrono::milliseconds SPINNER_FRAME_INTERVAL{66};
// Checkbox corners never round more than this, whatever rounding the style gives widgets.
constexpr float CHECK_BOX_MAX_ROUNDING = 4;
// Tooltip text wraps at this width, because the tooltip's inner Ui is given a max rect this wide.
constexpr float TOOLTIP_MAX_WIDTH = 360;
// Lower bound for the combo frame's own width, applied before the whole widget is clamped to the
// available width.
constexpr float COMBO_MIN_WIDTH = 200;

// Priority is disabled, then pressed, then hovered. A disabled widget keeps the inactive set even
// while hovered, and an idle enabled widget shares that same set.
const WidgetVisuals& state_visuals(const Style& st, const Response& r) {
    if (!r.enabled) return st.visuals.widgets.inactive;
    if (r.pressed) return st.visuals.widgets.active;
    if (r.hovered) return st.visuals.widgets.hovered;
    return st.visuals.widgets.inactive;
}

// A NUL-terminated copy for the toolkit's C strings.
class CString {
public:
    // Texts of up to 127 bytes go in the inline buffer with room for the terminator; 128 bytes or
    // more go to large_. ptr_ points into this object's own storage, so it is used only as a local
    // that lives across the call reading c_str().
    explicit CString(std::string_view text) {
        if (text.size() < sizeof small_) {
            std::memcpy(small_, text.data(), text.size());
            small_[text.size()] = 0;
            ptr_ = small_;
        } else {
            large_.assign(text);
            ptr_ = large_.c_str();
        }
    }
    // The two parts are joined into a temporary string, and the delegated constructor copies it,
    // so the temporary may end with this statement.
    CString(std::string_view a, std::string_view b) : CString(std::string(a).append(b)) {}
    const char* c_str() const { return ptr_; }

private:
    char small_[128];
    std::string large_;
    // Set by each constructor to small_ or to large_'s buffer.
    const char* ptr_;
};

}  // namespace

// Wrap::Yes always wraps, and Auto defers to wraps_labels(). The text is first measured unwrapped.
// For example, with natural width 300 and only 120 left mid-line in a wrapping layout, the label
// moves to a fresh line. If the full width there is 400, it then fits without wrapping.
Response Ui::label(std::string_view text, const TextOptions& options) {
    const Style& st = style();
    float size = text_size_or(options.size, st.text.body);
    bool wrap = options.wrap == TextOptions::Wrap::Yes || (options.wrap == TextOptions::Wrap::Auto && wraps_labels());
    float wrap_width = -1;
    if (wrap) {
        Vec2 natural = ctx_->text_size(text, size);
        float room = available_width();
        if (layout_.wrap && natural.x > room && cursor_.x > max_rect_.min.x) {
            // Too long for the rest of this line: start the next one.
            line_top_ = line_bottom_ + spacing_.y;
            line_bottom_ = line_top_;
            cursor_ = {max_rect_.min.x, line_top_};
            room = available_width();
        }
        // The wrap width stays -1, meaning unwrapped, when the text fits or no room is left at
        // all.
        if (natural.x > room && room > 0) wrap_width = room;
    }
    // Measuring again with the chosen wrap width gives the wrapped block's height, which is what
    // gets reserved.
    Vec2 sz = ctx_->text_size(text, size, wrap_width);
    Rect r = allocate_space(sz);
    Color color = text_color_or(options.color);
    if (window_ != nullptr) painter().text(r.min, text, size, color, wrap_width);
    ItemRecord rec;
    rec.kind = options.kind;
    rec.text = text;
    rec.rect = r;
    rec.text_color = color;
    rec.font_size = size;
    record(rec);
    // Labels never call interact, so only rect and enabled are filled in; hover and click stay at
    // their defaults.
    Response resp;
    resp.rect = r;
    resp.enabled = enabled_;
    return resp;
}

// The size is the text plus padding on each side, at least interact_size.y tall unless small, then
// grown to min_size. A small button uses body text and no vertical padding. Without o.id the text
// is the id source, so two such buttons with equal text share an id.
Response Ui::button(std::string_view text, const ButtonOptions& o) {
    const Style& st = style();
    float size = text_size_or(o.text_size, o.small ? st.text.body : st.text.button);
    Vec2 pad = st.spacing.button_padding;
    if (o.small) pad.y = 0;
    Vec2 text_sz = ctx_->text_size(text, size);
    Vec2 desired = text_sz + pad * 2;
    if (!o.small) desired.y = std::max(desired.y, st.spacing.interact_size.y);
    desired = desired.max(o.min_size);
    std::uint32_t id = widget_id(o.id.empty() ? text : o.id);
    Rect r = allocate_space(desired);
    Response resp = interact(r, id, Sense::Click);
    const WidgetVisuals& v = state_visuals(st, resp);
    // Explicit options win, then selection colours when selected, then the state's visuals. A text
    // colour counts as set only when its alpha is nonzero.
    Color fill = o.fill ? *o.fill : o.selected ? st.visuals.selection.bg_fill : v.weak_bg_fill;
    Stroke stroke = o.stroke ? *o.stroke : o.selected ? st.visuals.selection.stroke : v.bg_stroke;
    float rounding = o.rounding ? *o.rounding : v.rounding;
    Color text_color = o.text_color.a != 0                     ? o.text_color
                       : st.visuals.override_text_color.a != 0 ? st.visuals.override_text_color
                       : o.selected                            ? st.visuals.selection.stroke.color
                                                               : v.fg_stroke.color;
    if (window_ != nullptr) {
        Painter p = painter();
        // Expansion grows only the painted shape; the reserved and recorded rect stays r.
        Rect painted = r.expand(v.expansion);
        if (o.frame) {
            p.rect_filled(painted, rounding, fill);
            if (stroke.width > 0) p.rect_stroke(painted, rounding, stroke, StrokeKind::Inside);
        }
        // Centred in r: a 100-wide rect with 60-wide text starts the text 20 in.
        p.text(r.center() - text_sz * 0.5f, text, size, text_color);
        // Callers that set own_focus_outline draw the focus ring themselves.
        if (!o.own_focus_outline) paint_focus_outline(resp, rounding);
    }
    ItemRecord rec;
    rec.kind = ItemKind::Button;
    rec.id = id;
    rec.id_source = o.id.empty() ? text : o.id;
    rec.text = text;
    rec.name = o.name.empty() ? text : o.name;
    rec.rect = r;
    rec.hovered = resp.hovered;
    rec.focused = resp.has_focus;
    rec.selected = o.selected;
    // The record mirrors what was painted: a frameless button logs a transparent fill and zero
    // stroke width.
    rec.fill = o.frame ? fill : Color::transparent();
    rec.stroke = stroke.color;
    rec.stroke_width = o.frame ? stroke.width : 0;
    rec.rounding = rounding;
    rec.text_color = text_color;
    rec.font_size = size;
    record(rec);
    return resp;
}

// A small button with body-size text and no vertical padding, forwarded to button.
Response Ui::small_button(std::string_view text, std::string_view id) {
    ButtonOptions o;
    o.id = id;
    o.small = true;
    return button(text, o);
}

// The visuals are copied, not referenced, so overriding them for the selected state leaves the
// style untouched. The background is painted only when selected, hovered or pressed. The text sits
// left-aligned after the padding and is centred vertically.
Response Ui::selectable(bool selected, std::string_view text, std::string_view id, float text_size) {
    const Style& st = style();
    float size = text_size_or(text_size, st.text.body);
    Vec2 pad = st.spacing.button_padding;
    Vec2 text_sz = ctx_->text_size(text, size);
    Vec2 desired = text_sz + pad * 2;
    desired.y = std::max(desired.y, st.spacing.interact_size.y);
    std::uint32_t wid = widget_id(id.empty() ? text : id);
    Rect r = allocate_space(desired);
    Response resp = interact(r, wid, Sense::Click);
    WidgetVisuals v = state_visuals(st, resp);
    if (selected) {
        v.weak_bg_fill = v.bg_fill = st.visuals.selection.bg_fill;
        v.fg_stroke = st.visuals.selection.stroke;
    }
    Color text_color = st.visuals.override_text_color.a != 0 ? st.visuals.override_text_color : v.fg_stroke.color;
    bool filled = selected || resp.hovered || resp.pressed;
    if (window_ != nullptr) {
        Painter p = painter();
        if (filled) {
            Rect painted = r.expand(v.expansion);
            p.rect_filled(painted, v.rounding, v.weak_bg_fill);
            if (v.bg_stroke.width > 0) p.rect_stroke(painted, v.rounding, v.bg_stroke, StrokeKind::Inside);
        }
        p.text({r.min.x + pad.x, r.center().y - text_sz.y * 0.5f}, text, size, text_color);
        paint_focus_outline(resp, v.rounding);
    }
    ItemRecord rec;
    rec.kind = ItemKind::Selectable;
    rec.id = wid;
    rec.id_source = id.empty() ? text : id;
    rec.text = text;
    rec.rect = r;
    rec.selected = selected;
    rec.hovered = resp.hovered;
    rec.focused = resp.has_focus;
    rec.fill = filled ? v.weak_bg_fill : Color::transparent();
    rec.stroke = v.bg_stroke.color;
    rec.stroke_width = filled ? v.bg_stroke.width : 0;
    rec.rounding = v.rounding;
    rec.text_color = text_color;
    rec.font_size = size;
    record(rec);
    return resp;
}

// The width is left pad, icon, icon spacing, text and right pad. The height fits the padded text
// or the icon, and both are at least interact_size. A click flips value before visuals are chosen
// and the item is recorded, so the tick and rec.selected already show the new value on that frame.
Response Ui::checkbox(bool& value, std::string_view text, std::string_view id) {
    const Style& st = style();
    float size = st.text.body;
    Vec2 pad = st.spacing.button_padding;
    Vec2 text_sz = ctx_->text_size(text, size);
    float icon = st.spacing.icon_width;
    Vec2 desired{pad.x + icon + st.spacing.icon_spacing + text_sz.x + pad.x, std::max(text_sz.y + 2 * pad.y, icon)};
    desired = desired.max(st.spacing.interact_size);
    std::uint32_t wid = widget_id(id.empty() ? text : id);
    Rect r = allocate_space(desired);
    Response resp = interact(r, wid, Sense::Click);
    if (resp.clicked) {
        value = !value;
        resp.changed = true;
    }
    const WidgetVisuals& v = state_visuals(st, resp);
    Rect box = Rect::from_min_size({r.min.x + pad.x, r.center().y - icon * 0.5f}, {icon, icon});
    Color text_color = text_color_or({});
    float rounding = std::min(v.rounding, CHECK_BOX_MAX_ROUNDING);
    if (window_ != nullptr) {
        Painter p = painter();
        Rect painted = box.expand(v.expansion);
        p.rect_filled(painted, rounding, v.bg_fill);
        // If the state has no border, the noninteractive stroke is used, so the box always has an
        // outline.
        Stroke outline = v.bg_stroke.width > 0 ? v.bg_stroke : st.visuals.widgets.noninteractive.bg_stroke;
        p.rect_stroke(painted, rounding, outline, StrokeKind::Inside);
        if (value) {
            // Tick points as fractions of the icon size. With icon 16 they lie at (3.52, 8.32),
            // (6.72, 11.52) and (12.8, 4.48) from box.min, and the line is never thinner than 1.5.
            Vec2 mark[3] = {{box.min.x + icon * 0.22f, box.min.y + icon * 0.52f},
                            {box.min.x + icon * 0.42f, box.min.y + icon * 0.72f},
                            {box.min.x + icon * 0.80f, box.min.y + icon * 0.28f}};
            p.polyline(mark, {std::max(1.5f, v.fg_stroke.width), v.fg_stroke.color});
        }
        p.text({box.max.x + st.spacing.icon_spacing, r.center().y - text_sz.y * 0.5f}, text, size, text_color);
        // The focus ring goes round the whole row r with the unclamped rounding, not round the
        // small box.
        paint_focus_outline(resp, v.rounding);
    }
    ItemRecord rec;
    rec.kind = ItemKind::Checkbox;
    rec.id = wid;
    rec.id_source = id.empty() ? text : id;
    rec.text = text;
    rec.rect = r;
    rec.selected = value;
    rec.hovered = resp.hovered;
    rec.focused = resp.has_focus;
    rec.fill = v.bg_fill;
    rec.stroke = v.bg_stroke.color;
    rec.stroke_width = v.bg_stroke.width;
    rec.rounding = rounding;
    rec.text_color = text_color;
    rec.font_size = size;
    record(rec);
    return resp;
}

// std::clamp requires o.min ≤ o.max. The value is clamped before display and again after ImGui
// returns. Without a window the function still clamps and reserves space, but it returns only rect
// and enabled.
Response Ui::drag_value(std::uint64_t& value, const DragOptions& o) {
    const Style& st = style();
    float size = st.text.body;
    value = std::clamp(value, o.min, o.max);
    std::string shown = std::string(o.prefix) + std::to_string(value) + std::string(o.suffix);
    Vec2 text_sz = ctx_->text_size(shown, size);
    Vec2 pad = st.spacing.button_padding;
    Vec2 desired = (text_sz + pad * 2).max(st.spacing.interact_size);
    // Room for the longest value, so the field does not change width while dragged.
    desired.x = std::max(
        desired.x,
        ctx_->text_size(std::string(o.prefix) + std::to_string(o.max) + std::string(o.suffix), size).x + pad.x * 2);
    Rect r = allocate_space(desired);
    Response resp;
    resp.rect = r;
    resp.enabled = enabled_;
    if (window_ == nullptr) return resp;
    // The toolkit's format string: the texts around the number with '%' doubled.
    std::string format;
    for (char c : o.prefix) format += c == '%' ? std::string("%%") : std::string(1, c);
    format += "%llu";
    for (char c : o.suffix) format += c == '%' ? std::string("%%") : std::string(1, c);
    // "##" hides any visible label, so ImGui's id comes from o.id alone.
    CString label("##", o.id);
    ImGui::SetCursorScreenPos({r.min.x, r.min.y});
    ImGui::SetNextItemWidth(r.width());
    ImGui::PushFont(ctx_->fonts().font(size));
    // The vertical padding centres the text: a 24-high rect with size 14 gives 5.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {pad.x, std::max(0.0f, (r.height() - size) * 0.5f)});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, st.visuals.widgets.inactive.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity_);
    Color text_color = text_color_or({});
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(text_color.r, text_color.g, text_color.b, text_color.a));
    // BeginDisabled(false) changes nothing, but it keeps the Begin and End calls paired on every
    // path.
    ImGui::BeginDisabled(!enabled_);
    std::uint64_t lo = o.min;
    std::uint64_t hi = o.max;
    bool changed = ImGui::DragScalar(label.c_str(), ImGuiDataType_U64, &value, o.speed, &lo, &hi, format.c_str(),
                                     ImGuiSliderFlags_AlwaysClamp);
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
    // Three pops match the three PushStyleVar calls, undone in reverse order of pushing.
    ImGui::PopStyleVar(3);
    ImGui::PopFont();
    value = std::clamp(value, o.min, o.max);
    resp.id = ImGui::GetItemID();
    resp.changed = changed;
    resp.hovered = ImGui::IsItemHovered();
    resp.pressed = ImGui::IsItemActive();
    // Only enabled fields become keyboard focus stops.
    if (enabled_) ctx_->add_focus_stop(resp.id, window_, r, false, opacity_);
    resp.has_focus = ImGui::IsItemActive() || ctx_->keyboard_focused(resp.id);
    resp.gained_focus = ImGui::IsItemActivated();
    resp.lost_focus = ImGui::IsItemDeactivated();
    const WidgetVisuals& v = state_visuals(st, resp);
    // Our own border is drawn over ImGui's frame. The focus ring is skipped while ImGui has the
    // field active.
    if (v.bg_stroke.width > 0) painter().rect_stroke(r, v.rounding, v.bg_stroke, StrokeKind::Inside);
    if (!ImGui::IsItemActive()) paint_focus_outline(resp, v.rounding);
    ItemRecord rec;
    rec.kind = ItemKind::DragValue;
    rec.id = resp.id;
    rec.id_source = o.id;
    // Rebuilt so the record shows the value after this frame's drag.
    shown = std::string(o.prefix) + std::to_string(value) + std::string(o.suffix);
    rec.text = shown;
    rec.rect = r;
    rec.hovered = resp.hovered;
    rec.focused = resp.has_focus;
    rec.fill = v.bg_fill;
    rec.stroke = v.bg_stroke.color;
    rec.stroke_width = v.bg_stroke.width;
    rec.rounding = v.rounding;
    rec.text_color = text_color_or({});
    rec.font_size = size;
    record(rec);
    return resp;
}

// In a vertical layout it reserves a 6-high band across the available width and draws a horizontal
// line through its middle. In a horizontal layout it reserves a 6-wide, row_height_-tall strip and
// draws a vertical line.
void Ui::separator() {
    const Style& st = style();
    constexpr float SPACING = 6;
    bool horizontal_line = !layout_.horizontal();
    Vec2 size = horizontal_line ? Vec2{available_width(), SPACING} : Vec2{SPACING, row_height_};
    Rect r = allocate_space(size);
    Stroke stroke = st.visuals.widgets.noninteractive.bg_stroke;
    if (window_ != nullptr) {
        Vec2 c = r.center();
        if (horizontal_line) {
            painter().line({r.min.x, c.y}, {r.max.x, c.y}, stroke);
        } else {
            painter().line({c.x, r.min.y}, {c.x, r.max.y}, stroke);
        }
    }
    ItemRecord rec;
    rec.kind = ItemKind::Separator;
    rec.rect = r;
    rec.stroke = stroke.color;
    rec.stroke_width = stroke.width;
    record(rec);
}

void Ui::spinner(float size) {
    const Style& st = style();
    // The negated test also catches NaN and falls back to interact_size.y.
    if (!(size > 0)) size = st.spacing.interact_size.y;
    Rect r = allocate_space({size, size});
    Color color = text_color_or({});
    if (window_ != nullptr) {
        // The elapsed count is divided by 1e9 to give seconds.
        double t = static_cast<double>(ctx_->now().since_start.count()) / 1e9;
        float radius = size * 0.5f - 2;
        // The start angle makes one full turn per second. The sweep swings with sin(t) between
        // −240° and +240°. At t=0.25 the start is 0.5π and the sweep is about 1.03 rad.
        auto start = static_cast<float>(std::fmod(t * 2 * IM_PI, 2 * IM_PI));
        float end = start + 240.0f * IM_PI / 180.0f * static_cast<float>(std::sin(t));
        // A minimum sweep of 0.05 rad keeps a visible arc near the sign change. min and max then
        // order the angles, since the sweep may be negative.
        if (std::fabs(end - start) < 0.05f) end = start + 0.05f;
        painter().arc(r.center(), radius, std::min(start, end), std::max(start, end), {SPINNER_STROKE, color});
        // Schedules the next frame so the animation runs without input, for as long as the spinner
        // keeps being drawn.
        ctx_->request_repaint_after(SPINNER_FRAME_INTERVAL);
    }
    ItemRecord rec;
    rec.kind = ItemKind::Spinner;
    rec.rect = r;
    rec.text_color = color;
    record(rec);
}

// Nothing is shown without a window, hover or text, while pressed, or before the context reports
// the tooltip ready. The padding is pushed just before BeginTooltip and popped right after,
// because the window reads it as it begins.
void Ui::tooltip(const Response& response, std::string_view text) {
    if (window_ == nullptr || !response.hovered || response.pressed || text.empty()) return;
    if (!ctx_->tooltip_ready(response.id)) return;
    const Style& st = style();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8, 6});
    ImGui::BeginTooltip();
    ImGui::PopStyleVar();
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    Vec2 origin{w->DC.CursorPos.x, w->DC.CursorPos.y};
    // A nested Ui draws into ImGui's tooltip window from its cursor. Its id comes from the text
    // and the owning widget's id.
    Ui tip(*ctx_, w, make_id(text, response.id), Rect::from_min_size(origin, {TOOLTIP_MAX_WIDTH, 400}),
           Layout::top_down());
    TextOptions options;
    options.size = st.text.body;
    options.wrap = TextOptions::Wrap::Yes;
    options.kind = ItemKind::Tooltip;
    tip.label(text, options);
    ImGui::EndTooltip();
}

// Sizing example with body 14, padding (8,4), label 40 wide and icon spacing 6. The arrow is 18,
// and a 50-wide preview gives box max(200, 84) = 200 and total 246. With only 180 available, total
// becomes 180 and box max(36, 134) = 134. Any shrink comes out of the box, never below two arrows.
bool Ui::begin_combo(std::string_view label, std::string_view id, std::string_view selected_text, Response& resp) {
    const Style& st = style();
    float size = st.text.body;
    Vec2 pad = st.spacing.button_padding;
    float arrow = size + pad.y;  // the toolkit's arrow square
    float box = std::max(COMBO_MIN_WIDTH, ctx_->text_size(selected_text, size).x + pad.x * 2 + arrow);
    Vec2 label_sz = ctx_->text_size(label, size);
    float total = std::min(available_width(), box + st.spacing.icon_spacing + label_sz.x);
    box = std::max(arrow * 2, total - st.spacing.icon_spacing - label_sz.x);
    Rect r = allocate_space({total, std::max(st.spacing.interact_size.y, size + pad.y * 2)});
    resp.rect = r;
    resp.enabled = enabled_;
    // Returns false with no window. As with ImGui's BeginCombo, end_combo belongs only after a
    // true result.
    if (window_ == nullptr) return false;
    // With "###", ImGui's id depends only on id_source while the label text is still shown.
    std::string_view id_source = !id.empty() ? id : !label.empty() ? label : std::string_view("combo");
    CString imgui_label(std::string(label).append("###").append(id_source));
    CString preview(selected_text);
    ImGui::SetCursorScreenPos({r.min.x, r.min.y});
    ImGui::SetNextItemWidth(box);
    ImGui::PushFont(ctx_->fonts().font(size));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {pad.x, std::max(0.0f, (r.height() - size) * 0.5f)});
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity_);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6, 6});
    if (!enabled_) ImGui::BeginDisabled();
    // Taken before BeginCombo, in the same id scope the combo uses, so it matches the combo's item
    // id.
    resp.id = ImGui::GetID(imgui_label.c_str());
    bool open = ImGui::BeginCombo(imgui_label.c_str(), preview.c_str());
    if (!enabled_) ImGui::EndDisabled();
    resp.hovered = ImGui::IsItemHovered();
    // The popup window begins inside BeginCombo, so WindowPadding has already been read and can be
    // popped here.
    ImGui::PopStyleVar(3);
    ImGui::PopFont();
    if (enabled_) ctx_->add_focus_stop(resp.id, window_, r, false, opacity_);
    resp.has_focus = ctx_->keyboard_focused(resp.id);
    paint_focus_outline(resp, st.visuals.widgets.inactive.rounding);
    ItemRecord rec;
    rec.kind = ItemKind::ComboBox;
    rec.id = resp.id;
    rec.id_source = id;
    rec.text = selected_text;
    rec.name = label;
    rec.rect = r;
    // The open state of the popup is logged as selected.
    rec.selected = open;
    rec.focused = resp.has_focus;
    rec.fill = st.visuals.widgets.inactive.bg_fill;
    rec.text_color = text_color_or({});
    rec.font_size = size;
    record(rec);
    return open;
}

// Closes the popup of a begin_combo call that returned true.
void Ui::end_combo() { ImGui::EndCombo(); }

// Draws one ImGui Selectable in the open combo popup with the body font and a "###" id. Its rect
// is read back from ImGui for the record. The function returns ImGui's chosen flag, and applying
// the selection is left to the caller.
bool ComboList::option(bool selected, std::string_view text, std::string_view id) {
    std::string_view id_source = !id.empty() ? id : !text.empty() ? text : std::string_view("option");
    CString label(std::string(text).append("###").append(id_source));
    ImGui::PushFont(ui_->ctx().fonts().font(ui_->style().text.body));
    bool chosen = ImGui::Selectable(label.c_str(), selected);
    ImGui::PopFont();
    ImVec2 a = ImGui::GetItemRectMin();
    ImVec2 b = ImGui::GetItemRectMax();
    ItemRecord rec;
    rec.kind = ItemKind::Selectable;
    rec.id = ImGui::GetItemID();
    rec.id_source = id.empty() ? text : id;
    rec.text = text;
    rec.rect = {{a.x, a.y}, {b.x, b.y}};
    rec.selected = selected;
    rec.font_size = ui_->style().text.body;
    ui_->record(rec);
    return chosen;
}

}  // namespace orvane::gui
