#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "orvane/gui/context.hpp"
#include "orvane/gui/ui.hpp"
#include "orvane/utf8.hpp"
#include "stand_ins.hpp"

namespace orvane::gui {

namespace {

constexpr std::size_t MAX_TEXT_BYTES = MAX_TEXT_EDIT_BYTES;

struct StringBinding {
    std::string* text;
};

// The length of the new text the toolkit is about to store, cut to the
// limit before a character rather than inside one. The toolkit stores the
// text of the field under edit, which it keeps in its edit state.
std::size_t stored_length(const ImGuiInputTextCallbackData* data) {
    auto wanted = static_cast<std::size_t>(std::max(0, data->BufTextLen));
    if (wanted <= MAX_TEXT_BYTES) return wanted;
    const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    if (state.TextA.Data == nullptr || static_cast<std::size_t>(state.TextA.Size) <= MAX_TEXT_BYTES)
        return MAX_TEXT_BYTES;
    return utf8_cut_length(std::string_view(state.TextA.Data, MAX_TEXT_BYTES + 1), MAX_TEXT_BYTES);
}

int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
    auto* text = static_cast<StringBinding*>(data->UserData)->text;
    text->resize(stored_length(data));
    data->Buf = text->data();
    data->BufTextLen = static_cast<int>(text->size());
    data->BufSize = static_cast<int>(text->capacity() + 1);
    return 0;
}

struct SecretBinding {
    SecretBuffer* text;
    Context* ctx;
};

int edit_secret(ImGuiInputTextCallbackData* data) {
    auto* binding = static_cast<SecretBinding*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
        // A typed character that goes through a stand-in comes as the mark.
        unsigned int c = data->EventChar;
        if (!binding->ctx->filter_secret_character(c)) return 1;
        data->EventChar = static_cast<ImWchar>(c);
        return 0;
    }
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
    SecretBuffer* secret = binding->text;
    std::size_t wanted = stored_length(data);
    if (wanted + 1 > secret->capacity()) {
        // The buffer wipes its old memory as it grows.
        secret->reserve(std::max(wanted + 1, std::min(secret->capacity() * 2, MAX_TEXT_BYTES + 1)));
    }
    secret->resize(wanted);
    data->Buf = reinterpret_cast<char*>(secret->data());
    data->BufTextLen = static_cast<int>(wanted);
    data->BufSize = static_cast<int>(secret->capacity());
    return 0;
}

ImU32 packed(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

}  // namespace

Response Ui::text_edit(std::string& text, const TextEditOptions& options) {
    return text_edit_impl(&text, false, options);
}

Response Ui::text_edit(SecretBuffer& text, const TextEditOptions& options) {
    return text_edit_impl(&text, true, options);
}

Response Ui::text_edit_impl(void* owner, bool secret, const TextEditOptions& o) {
    const Style& st = style();
    const Visuals& v = st.visuals;
    float size = text_size_or(o.text_size, st.text.body);
    float line = size;
    float content = o.multiline ? static_cast<float>(std::max(1, o.rows)) * line : line;
    float height = std::max(st.spacing.interact_size.y, content + o.margin.top + o.margin.bottom);
    float width = o.width < 0 ? available_width() : o.width;
    width = std::max(width, 1.0f);
    Rect r = allocate_space({width, height});
    Response resp;
    resp.rect = r;
    resp.enabled = enabled_;
    if (window_ == nullptr) return resp;

    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::string label = "##";
    label.append(o.id);
    std::string hint(o.hint);
    Color background = o.background.a != 0 ? o.background : v.extreme_bg_color;
    Color text_color = text_color_or(o.text_color);
    ImGui::SetCursorScreenPos({r.min.x, r.min.y});
    ImGui::PushFont(ctx_->fonts().font(size));
    float pad_y = o.multiline ? o.margin.top : std::max(0.0f, (height - line) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {o.margin.left, pad_y});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, v.widgets.inactive.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity_);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, packed(background));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, packed(background));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, packed(background));
    ImGui::PushStyleColor(ImGuiCol_Text, packed(text_color));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, packed(v.hint_text_color));
    if (!enabled_) ImGui::BeginDisabled();

    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    if (o.password) flags |= ImGuiInputTextFlags_Password;
    // A secret keeps no undo records: they would be copies of what was deleted.
    if (secret) flags |= ImGuiInputTextFlags_NoUndoRedo;
    if (o.multiline) flags |= ImGuiInputTextFlags_Multiline;
    std::uint32_t previous_owner = g.InputTextState.ID;
    bool changed = false;
    if (secret) {
        auto* buffer = static_cast<SecretBuffer*>(owner);
        if (buffer->size() > MAX_TEXT_BYTES) buffer->resize(utf8_cut_length(buffer->view(), MAX_TEXT_BYTES));
        buffer->reserve(buffer->size() + 1);
        buffer->data()[buffer->size()] = 0;  // within the capacity, past the text
        flags |= ImGuiInputTextFlags_CallbackCharFilter;
        // The toolkit writes its own text over the bound one whenever they
        // differ, as they do where a stand-in stands (stand_ins.hpp), and
        // when it takes up a text, it keeps U+FFFD for each character above
        // U+FFFF: the real text is kept aside for those frames.
        const std::uint32_t id_before = ImGui::GetID(label.c_str());
        const bool served = ctx_->serves_secret_field(id_before);
        std::optional<SecretBuffer> real;
        if (served ? ctx_->secret_text_has_stand_ins() : holds_characters_needing_stand_ins(buffer->view()))
            real = buffer->clone();
        SecretBinding binding{buffer, ctx_};
        ctx_->set_editing_secret(true);
        changed = ImGui::InputTextEx(label.c_str(), hint.empty() ? nullptr : hint.c_str(),
                                     reinterpret_cast<char*>(buffer->data()), static_cast<int>(buffer->capacity()),
                                     {width, height}, flags, edit_secret, &binding);
        ctx_->set_editing_secret(false);
        // The toolkit writes the text and a terminator; the length is the text's.
        buffer->resize(strnlen(reinterpret_cast<const char*>(buffer->data()), buffer->capacity()));
        const std::uint32_t edited = g.InputTextState.ID;
        if (edited == id_before && (!served || ImGui::IsItemActivated())) {
            // The toolkit took up the text in this call.
            ctx_->adopt_secret_text(id_before, real ? real->view() : buffer->view());
            if (real) *buffer = std::move(*real);
            changed = false;
        } else if (served && ctx_->secret_text_has_stand_ins()) {
            // What the toolkit wrote back, stand-ins and all (some perhaps
            // given out in this very call), in its real form again.
            ctx_->restore_secret_text(*buffer);
            if (real) changed = *buffer != *real;
        }
    } else {
        auto* text = static_cast<std::string*>(owner);
        if (text->size() > MAX_TEXT_BYTES) text->resize(MAX_TEXT_BYTES);
        StringBinding binding{text};
        changed =
            ImGui::InputTextEx(label.c_str(), hint.empty() ? nullptr : hint.c_str(), text->data(),
                               static_cast<int>(text->capacity() + 1), {width, height}, flags, grow_string, &binding);
    }
    std::uint32_t id = ImGui::GetItemID();
    resp.id = id;
    resp.changed = changed;
    resp.hovered = ImGui::IsItemHovered();
    resp.has_focus = ImGui::IsItemActive();
    resp.gained_focus = ImGui::IsItemActivated();
    resp.lost_focus = ImGui::IsItemDeactivated();
    resp.clicked = ImGui::IsItemClicked();
    if (!enabled_) ImGui::EndDisabled();
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(4);
    ImGui::PopFont();

    ctx_->after_text_edit(id, previous_owner);
    if (secret && g.InputTextState.ID == id) ctx_->note_secret_field(id);

    if (enabled_) ctx_->add_focus_stop(id, window_, r, true, opacity_);
    Stroke outline = resp.has_focus || ctx_->keyboard_focused(id) ? v.selection.stroke
                     : resp.hovered                               ? v.widgets.hovered.bg_stroke
                                                                  : v.widgets.inactive.bg_stroke;
    if (outline.width > 0) painter().rect_stroke(r, v.widgets.inactive.rounding, outline, StrokeKind::Inside);

    ItemRecord rec;
    rec.kind = ItemKind::TextEdit;
    rec.id = id;
    rec.id_source = o.id;
    // What a secret field holds never goes into the log.
    if (!secret && !o.password) rec.text = *static_cast<std::string*>(owner);
    rec.name = o.name;
    rec.rect = r;
    rec.hovered = resp.hovered;
    rec.focused = resp.has_focus;
    rec.fill = background;
    rec.stroke = outline.color;
    rec.stroke_width = outline.width;
    rec.rounding = v.widgets.inactive.rounding;
    rec.text_color = text_color;
    rec.font_size = size;
    record(rec);
    return resp;
}

}  // namespace orvane::gui
