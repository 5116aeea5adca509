/*
 * Wraps a Dear ImGui context for the program's frames. create sets up the toolkit with a zeroing
 * allocator, a clipboard bridge, a key map and a style. push_event queues input that begin_frame
 * applies through an InputFeed, and end_frame renders and reports the repaint time, title and
 * cursor. Text from a secret field is kept from lingering: edit buffers, undo records, queued
 * characters, pastes and a secret clipboard copy are zeroed or given up once the edit ends or the
 * frame closes. Characters the toolkit's 16-bit text cannot hold are swapped for substitutes from
 * a SecretEditing table and turned back into real text on copy and restore.
 */
#include "orvane/gui/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <malloc.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <span>

#include "input_feed.hpp"
#include "orvane/secret.hpp"
#include "orvane/utf8.hpp"
#include "secret_editing.hpp"

namespace orvane::gui {

namespace {

// Seconds the pointer must rest before tooltip_ready says yes. The rest counts from when the id
// was first asked about or when the pointer last moved.
constexpr float TOOLTIP_DELAY_SECS = 0.5f;
// While a field is under edit, a repaint is asked for this often, so the blinking cursor keeps
// changing even when there is no input.
constexpr std::chrono::milliseconds CURSOR_BLINK_REPAINT{500};
// Sixteen milliseconds is about one frame at 60 frames a second; each unfinished animation asks
// for its next frame after this.
constexpr std::chrono::milliseconds ANIMATION_FRAME_INTERVAL{16};

// Every block the toolkit frees is zeroed first: its vectors may have held
// typed characters (a password under edit) before they grew.
void* zeroing_alloc(std::size_t size, void*) { return std::malloc(size); }
// malloc_usable_size covers the whole block, including slack past the size asked for, so bytes
// left over from a longer earlier use are zeroed too. A null pointer is passed over.
void zeroing_free(void* ptr, void*) {
    if (ptr == nullptr) return;
    secure_zero(ptr, malloc_usable_size(ptr));
    std::free(ptr);
}

// Clipboard kept in this process's memory, used by create when the options give none. Its text is
// a SecretBuffer, so give_up can wipe it.
class MemoryClipboard final : public Clipboard {
public:
    // Returns a fresh SecretBuffer holding the text cut to the length utf8_cut_length gives for
    // limit.
    SecretBuffer get(std::size_t limit) override {
        return SecretBuffer::from(text_.view().substr(0, utf8_cut_length(text_.view(), limit)));
    }
    void set(std::string_view text) override { text_ = SecretBuffer::from(text); }
    void give_up() override { text_.wipe(); }

private:
    SecretBuffer text_;
};

// IM_COL32 packs the four 8-bit channels into the toolkit's 32-bit colour; im_vec4 turns that into
// floats from 0 to 1, so 255 becomes 1.0.
ImU32 im_color(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec4 im_vec4(Color c) { return ImGui::ColorConvertU32ToFloat4(im_color(c)); }

// Zeroes the whole capacity, not just Size, because a vector that shrank still holds old
// characters past its end. Capacity counts elements, so chars need no byte factor.
void zero_vector(ImVector<char>& v) {
    if (v.Data != nullptr) secure_zero(v.Data, static_cast<std::size_t>(v.Capacity));
}
// ImWchar elements are two bytes each, so a capacity of 64 zeroes 128 bytes.
void zero_vector(ImVector<ImWchar>& v) {
    if (v.Data != nullptr) secure_zero(v.Data, static_cast<std::size_t>(v.Capacity) * sizeof(ImWchar));
}

// The text under edit, as the toolkit's 16-bit characters.
std::span<const std::uint16_t> text_under_edit(const ImGuiInputTextState& s) {
    static_assert(sizeof(ImWchar) == sizeof(std::uint16_t));
    // Clamping to the vector's Size keeps a stale or negative CurLenW from reaching past the
    // stored characters.
    const int length = std::clamp(s.CurLenW, 0, s.TextW.Size);
    return {reinterpret_cast<const std::uint16_t*>(s.TextW.Data), static_cast<std::size_t>(length)};
}

// Wipes the undo and redo records, which keep deleted characters, then resets both stacks to
// empty: undo points start at 0 and redo points at the end of their arrays.
void reset_undo(ImStb::STB_TexteditState& stb) {
    secure_zero(&stb.undostate, sizeof stb.undostate);
    stb.undostate.undo_point = 0;
    stb.undostate.undo_char_point = 0;
    stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
}

}  // namespace

// Static functions the toolkit calls for the clipboard. create stores the Context as
// ClipboardUserData, and each function casts it back.
struct ClipboardBridge {
    static const char* get(void* user_data) {
        auto* self = static_cast<Context*>(user_data);
        return self->clipboard_for_imgui();
    }
    static void set(void* user_data, const char* text) {
        auto* self = static_cast<Context*>(user_data);
        // A null text from the toolkit is copied as empty text.
        self->copy_for_imgui(text != nullptr ? std::string_view(text) : std::string_view());
    }
};

// Returns the text the toolkit pastes. It lives in pasted_ until end_frame wipes it, so the
// pointer stays valid through the frame.
const char* Context::clipboard_for_imgui() {
    // Asks the clipboard only for what the field can still take (see room_for_paste), so a huge
    // clipboard is never copied in full.
    pasted_ = clipboard_->get(room_for_paste());
    const ImGuiInputTextState& s = imgui_->InputTextState;
    // In the secret field under edit, the paste goes through prepare_secret_paste together with
    // the field's current text. On refusal, an empty paste goes in and refused_input_ records it.
    if (editing_secret_ && secret_editing_->owner() == s.ID) {
        // What the field cannot keep as it is given is refused whole: a
        // paste is one piece of text, and part of a password is none.
        SecretBuffer prepared(pasted_.size() + 1);
        const bool multiline = (s.Flags & ImGuiInputTextFlags_Multiline) != 0;
        if (!prepare_secret_paste(pasted_.view(), multiline, *secret_editing_, text_under_edit(s), prepared)) {
            prepared.wipe();
            refused_input_ = Refused::paste;
        }
        pasted_ = std::move(prepared);
    }
    // Reserving one byte past the text makes room for the terminator the toolkit's C string needs,
    // without changing the size.
    pasted_.reserve(pasted_.size() + 1);
    pasted_.data()[pasted_.size()] = 0;  // within the capacity, past the text
    return reinterpret_cast<const char*>(pasted_.data());
}

// What the field under edit can still take, counting its selection as gone
// (a paste replaces it): cutting the paste to this before the toolkit widens
// it keeps a clipboard of megabytes from costing its size several times over.
std::size_t Context::room_for_paste() const {
    const ImGuiContext& g = *imgui_;
    const ImGuiInputTextState& s = g.InputTextState;
    // With no field under edit, only the overall byte limit applies.
    if (g.ActiveId == 0 || g.ActiveId != s.ID) return MAX_TEXT_EDIT_BYTES;
    std::size_t capacity = MAX_TEXT_EDIT_BYTES;
    // A field of a fixed buffer (a drag value typed into) takes no more than it.
    if ((s.Flags & ImGuiInputTextFlags_CallbackResize) == 0)
        capacity = std::min<std::size_t>(capacity, static_cast<std::size_t>(std::max(0, s.BufCapacityA - 1)));
    const int length = std::clamp(s.CurLenW, 0, s.TextW.Size);
    // The selection's ends can come in either order and lie past the text, so both are sorted and
    // clamped to 0..length.
    const int from = std::clamp(std::min(s.Stb.select_start, s.Stb.select_end), 0, length);
    const int to = std::clamp(std::max(s.Stb.select_start, s.Stb.select_end), 0, length);
    // The selection is measured in UTF-8 bytes, because the limit and CurLenA count bytes: two
    // selected Cyrillic letters count as 4.
    const auto selected =
        static_cast<std::size_t>(from < to ? ImTextCountUtf8BytesFromStr(s.TextW.Data + from, s.TextW.Data + to) : 0);
    // Counts the bytes that stay after the paste. selected is capped at CurLenA so that the
    // subtraction cannot wrap.
    const auto kept =
        static_cast<std::size_t>(std::max(0, s.CurLenA)) - std::min<std::size_t>(selected, std::max(0, s.CurLenA));
    // Example: a capacity of 100 and a 30-byte text with 10 bytes selected keep 20 bytes, leaving
    // room for 80. A full field gets 0.
    return kept < capacity ? capacity - kept : 0;
}

void Context::copy_for_imgui(std::string_view text) {
    // Copied out of a secret field, the text is a secret the window must give
    // up again, and goes out as the user's text, not the toolkit's.
    if (editing_secret_ && secret_text_has_stand_ins()) {
        // The buffer is sized at the toolkit's text plus a third plus four bytes, the same sizing
        // restore_secret_text uses.
        SecretBuffer real(text.size() + text.size() / 3 + 4);
        // SIZE_MAX puts no cap on the restored length here.
        to_real_text(text, secret_editing_->table(), real, SIZE_MAX);
        copy(real.view(), true);
        return;
    }
    // Text without substitutes goes out as it is, marked secret only when it came from a secret
    // field.
    copy(text, editing_secret_);
}

// True only when a nonzero id owns the secret table, the toolkit's edit state and the active id
// all at once.
bool Context::serves_secret_field(std::uint32_t id) const {
    const ImGuiContext& g = *imgui_;
    return id != 0 && secret_editing_->owner() == id && g.InputTextState.ID == id && g.ActiveId == id;
}

// The field under edit holds substitutes only when it owns the table and the table has entries. An
// empty table means its text is already real.
bool Context::secret_text_has_stand_ins() const {
    return secret_editing_->owner() != 0 && secret_editing_->owner() == imgui_->InputTextState.ID &&
           !secret_editing_->table().empty();
}

// Gives the field the secret table, then rewrites the toolkit's fresh 16-bit copy of the real text
// so that each character needing a substitute carries it.
void Context::adopt_secret_text(std::uint32_t id, std::string_view real) {
    secret_editing_->serve(id);
    // A text with no such characters needs no rewrite.
    if (!holds_characters_needing_stand_ins(real)) return;
    // The toolkit read one 16-bit character for each character of the text,
    // U+FFFD for those above U+FFFF: each that needs a stand-in gets it.
    ImGuiInputTextState& s = imgui_->InputTextState;
    const int length = std::clamp(s.CurLenW, 0, s.TextW.Size);
    int index = 0;
    // pos walks the UTF-8 bytes and index walks the 16-bit characters, one step per decoded unit.
    // The loop stops when either runs out.
    for (std::size_t pos = 0; pos < real.size() && index < length; ++index) {
        const Utf8Unit unit = next_utf8_unit(real, pos);
        pos += unit.length;
        // Invalid units, and characters that need no substitute, keep what the toolkit stored.
        if (!unit.valid || !needs_stand_in(unit.code_point)) continue;
        // A text of the field's own holds no more kinds of them than the
        // stand-ins: it took each through one.
        if (auto stand_in = secret_editing_->table().stand_in_for(unit.code_point))
            s.TextW[index] = static_cast<ImWchar>(*stand_in);
    }
    // When valid, the toolkit's UTF-8 copy is rebuilt from the rewritten characters. Four bytes
    // per character plus a terminator is the most the conversion can need.
    if (s.TextAIsValid) {
        s.TextA.resize(s.TextW.Size * 4 + 1);
        s.CurLenA = ImTextStrToUtf8(s.TextA.Data, s.TextA.Size, s.TextW.Data, s.TextW.Data + length);
    }
}

// Character filter for secret fields. Any character other than TYPED_STAND_IN_MARK passes
// unchanged; the mark is replaced by the substitute for the character queued as typed.
bool Context::filter_secret_character(unsigned int& c) {
    if (c != TYPED_STAND_IN_MARK) return true;
    auto typed = secret_editing_->take_typed();
    // With no queued character, or a field that does not own the table, the mark is dropped.
    if (!typed || secret_editing_->owner() != imgui_->InputTextState.ID) return false;
    auto stand_in = secret_editing_->stand_in_for(*typed, text_under_edit(imgui_->InputTextState));
    // When no substitute can be had, the character is dropped and refused_input_ lets the frame
    // know.
    if (!stand_in) {
        refused_input_ = Refused::typed_character;
        return false;
    }
    c = *stand_in;
    return true;
}

// Turns the field's text back into real characters, capped at MAX_TEXT_EDIT_BYTES, then wipes the
// buffer and refills it with them.
void Context::restore_secret_text(SecretBuffer& text) const {
    SecretBuffer real(text.size() + text.size() / 3 + 4);
    to_real_text(text.view(), secret_editing_->table(), real, MAX_TEXT_EDIT_BYTES);
    text.wipe();
    text.append(real.view());
}

Result<std::unique_ptr<Context>> Context::create(ContextOptions options) {
    // The allocator is process-wide for the toolkit, so a static initialiser installs it once, on
    // the first create.
    static const bool allocator_installed = [] {
        ImGui::SetAllocatorFunctions(zeroing_alloc, zeroing_free, nullptr);
        return true;
    }();
    (void)allocator_installed;

    // A font set given in the options is used as is. Otherwise the fonts are loaded, and a load
    // failure ends creation.
    std::shared_ptr<FontSet> fonts = options.font_set;
    if (!fonts) {
        auto loaded = FontSet::load(options.fonts);
        if (!loaded) return fail(loaded.error());
        fonts = std::move(*loaded);
    }
    std::unique_ptr<Context> ctx(new Context());
    ctx->fonts_ = std::move(fonts);
    ctx->clock_ = options.clock ? options.clock : std::make_shared<SteadyClock>();
    ctx->clipboard_ = options.clipboard ? options.clipboard : std::make_shared<MemoryClipboard>();
    ctx->events_.reserve(256);
    ctx->secret_editing_ = std::make_unique<SecretEditing>();

    IMGUI_CHECKVERSION();
    // The toolkit context uses the font set's atlas; fonts_ keeps its owner alive for as long as
    // this Context.
    ctx->imgui_ = ImGui::CreateContext(ctx->fonts_->atlas());
    ImGui::SetCurrentContext(ctx->imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // ui preferences live in the program's own file; the toolkit writes none.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    io.ConfigInputTextCursorBlink = true;
    // Arrows, Space and Escape work the widgets; Tab is ours (focus.cpp),
    // so the toolkit never sees it.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.GetClipboardTextFn = ClipboardBridge::get;
    io.SetClipboardTextFn = ClipboardBridge::set;
    // This points at the heap-allocated Context, so it stays valid when the unique_ptr is moved
    // out.
    io.ClipboardUserData = ctx.get();
    // Minus one maps Tab to no key, so the toolkit's own tabbing never fires.
    io.KeyMap[ImGuiKey_Tab] = -1;
    // The remaining entries give the program's Key value for each toolkit key. The toolkit's
    // legacy key map reads its key-down array at these indices.
    io.KeyMap[ImGuiKey_LeftArrow] = static_cast<int>(Key::Left);
    io.KeyMap[ImGuiKey_RightArrow] = static_cast<int>(Key::Right);
    io.KeyMap[ImGuiKey_UpArrow] = static_cast<int>(Key::Up);
    io.KeyMap[ImGuiKey_DownArrow] = static_cast<int>(Key::Down);
    io.KeyMap[ImGuiKey_PageUp] = static_cast<int>(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = static_cast<int>(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = static_cast<int>(Key::Home);
    io.KeyMap[ImGuiKey_End] = static_cast<int>(Key::End);
    io.KeyMap[ImGuiKey_Insert] = static_cast<int>(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = static_cast<int>(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = static_cast<int>(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = static_cast<int>(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = static_cast<int>(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = static_cast<int>(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = static_cast<int>(Key::KeypadEnter);
    io.KeyMap[ImGuiKey_A] = static_cast<int>(Key::A);
    io.KeyMap[ImGuiKey_C] = static_cast<int>(Key::C);
    io.KeyMap[ImGuiKey_V] = static_cast<int>(Key::V);
    io.KeyMap[ImGuiKey_X] = static_cast<int>(Key::X);
    io.KeyMap[ImGuiKey_Y] = static_cast<int>(Key::Y);
    io.KeyMap[ImGuiKey_Z] = static_cast<int>(Key::Z);
    // Both times start equal, so the first measured delta starts from creation.
    ctx->frame_time_ = ctx->clock_->now();
    ctx->previous_frame_time_ = ctx->frame_time_;
    // Applying the default style also sets the default font.
    ctx->set_style(Style{});
    return ctx;
}

// The toolkit context is made current before the wipe, because wipe_edit_state and DestroyContext
// act on the current one. Queued events are zeroed even if they were never applied.
Context::~Context() {
    if (imgui_ != nullptr) {
        ImGui::SetCurrentContext(imgui_);
        wipe_edit_state();
        ImGui::DestroyContext(imgui_);
    }
    for (auto& e : events_) secure_zero(&e, sizeof e);
}

// Events only queue here; the next begin_frame hands them to the toolkit.
void Context::push_event(const InputEvent& event) { events_.push_back(event); }

void Context::apply_events() {
    ImGuiContext& g = *imgui_;
    const bool editing = g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
    // Typed into a secret field, a character the toolkit cannot hold goes
    // through a stand-in.
    const bool editing_secret = editing && secret_owner_ == g.ActiveId && secret_editing_->owner() == g.ActiveId;
    InputFeed feed(g.IO, editing, editing_secret ? secret_editing_.get() : nullptr);
    // events_head_ advances instead of erasing, and the vector is cleared only once every event
    // has been taken.
    while (events_head_ < events_.size()) {
        InputEvent& e = events_[events_head_];
        // The feed can stop early. The remaining events stay queued, and a repaint is requested so
        // that the next frame takes them.
        if (!feed.apply(e)) break;
        any_input_event_ = true;
        // Consumed events may carry typed characters: zero them in place.
        secure_zero(&e, sizeof e);
        ++events_head_;
    }
    focus_step_ = feed.focus_step();
    enter_pressed_ = feed.enter_pressed();
    escape_pressed_ = feed.escape_pressed();
    lock_shortcut_pressed_ = feed.lock_shortcut_pressed();
    if (feed.pointer_moved()) pointer_moved_at_ = frame_time_;
    // The window's focus changes only when the feed reports a change.
    if (feed.window_focus()) window_focused_ = *feed.window_focus();
    if (events_head_ == events_.size()) {
        events_.clear();
        events_head_ = 0;
    } else {
        request_repaint();
    }
}

void Context::begin_frame(Vec2 size) {
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    previous_frame_time_ = frame_time_;
    frame_time_ = clock_->now();
    float dt = frame_time_.since(previous_frame_time_).as_secs_f32();
    // The first frame has no previous time, so it assumes 60 frames a second. Later deltas are
    // floored at 10 microseconds so they stay positive.
    io.DeltaTime = first_frame_ ? 1.0f / 60.0f : std::max(dt, 1e-5f);
    // A zero or negative size becomes 1 on that axis.
    Vec2 display{std::max(size.x, 1.0f), std::max(size.y, 1.0f)};
    // Nothing is known of the sizes on the first frame, and on a new window
    // size every width the last frame measured is wrong.
    layout_stale_ = first_frame_ || display != screen_.size();
    // pass_ counts the layout passes within the frame; begin_relayout raises it.
    pass_ = 0;
    first_frame_ = false;
    io.DisplaySize = {display.x, display.y};
    enter_pressed_ = escape_pressed_ = lock_shortcut_pressed_ = any_input_event_ = false;
    refused_input_ = Refused::nothing;
    focus_step_ = 0;
    repaint_at_.reset();
    // While input is held, take_held_events runs in place of applying the queue.
    if (input_held_) {
        take_held_events();
    } else {
        apply_events();
    }
    start_drawing();
}

// Starts another drawing pass of the same frame. Time moves on, but no new input is applied.
void Context::begin_relayout() {
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    previous_frame_time_ = frame_time_;
    frame_time_ = clock_->now();
    io.DeltaTime = std::max(frame_time_.since(previous_frame_time_).as_secs_f32(), 1e-5f);
    layout_stale_ = false;
    ++pass_;
    // The first pass took this frame's input: its edges are not seen twice.
    // The toolkit's own edges (clicks, releases, key presses) are derived
    // from states it has already seen, so they are not either.
    enter_pressed_ = escape_pressed_ = lock_shortcut_pressed_ = any_input_event_ = false;
    focus_step_ = 0;
    repaint_at_.reset();
    start_drawing();
}

// Shared by both begins. The focus move needs the new toolkit frame, and the scrub after it
// catches a secret field that is no longer active.
void Context::start_drawing() {
    ImGuiIO& io = ImGui::GetIO();
    // The log and scope path are rebuilt on every pass, so any kept scope view becomes invalid.
    log_.clear();
    scope_path_.clear();
    scope_lengths_.clear();
    kept_scope_valid_ = false;
    ImGui::NewFrame();
    move_keyboard_focus();
    scrub_secret_state();
    screen_ = {{0, 0}, {io.DisplaySize.x, io.DisplaySize.y}};
    available_ = screen_;
}

FrameOutput Context::end_frame() {
    ImGui::SetCurrentContext(imgui_);
    ImGuiContext& g = *imgui_;
    // Whether a field is under edit is read before Render.
    bool editing = g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
    ImGui::Render();
    // After rendering, the state of a secret field that lost activity is wiped, along with this
    // frame's queued characters, the typed-character queue and the paste.
    scrub_secret_state();
    zero_vector(g.IO.InputQueueCharacters);
    secret_editing_->clear_typed();
    pasted_.wipe();
    if (editing) request_repaint_after(CURSOR_BLINK_REPAINT);
    if (events_head_ < events_.size()) request_repaint();
    FrameOutput out;
    out.repaint_at = repaint_at_;
    // The title is handed over once, so a later frame carries a title only if set_title is called
    // again.
    out.title = std::move(title_);
    title_.reset();
    out.cursor = ImGui::GetMouseCursor();
    return out;
}

void Context::mark_layout_stale() {
    // A stale layout earns another pass only while passes remain. With, say, 3 allowed, passes 0
    // and 1 can ask, and pass 2 asks for a repaint instead.
    if (pass_ + 1 < MAX_LAYOUT_PASSES) {
        layout_stale_ = true;
    } else {
        request_repaint();
    }
}

void Context::request_repaint() {
    // Keeps the earliest repaint time asked for this frame; a request for now wins over any later
    // one.
    if (!repaint_at_ || *repaint_at_ > frame_time_) repaint_at_ = frame_time_;
}

void Context::request_repaint_after(std::chrono::milliseconds delay) {
    Instant at = frame_time_ + std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
    if (!repaint_at_ || *repaint_at_ > at) repaint_at_ = at;
}

void Context::request_animation_frame() { request_repaint_after(ANIMATION_FRAME_INTERVAL); }

void Context::set_title(std::string_view title) { title_ = std::string(title); }

void Context::copy_text(std::string_view text) { copy(text, false); }

void Context::copy(std::string_view text, bool secret) {
    // A secret offered before goes first, so that no copy of it is left.
    if (clipboard_holds_secret_) clipboard_->give_up();
    clipboard_->set(text);
    // The flag tells the next copy, and wipe_edit_state, whether the clipboard must be given up
    // first.
    clipboard_holds_secret_ = secret;
}

void Context::set_style(const Style& style) {
    style_ = style;
    apply_imgui_style();
}

void Context::set_animation_time(float seconds) { style_.animation_time = seconds; }

// Turns the program's Style into the toolkit's style and colour table. Rounding, borders and
// padding come from the visuals and spacing, and the default font from the body text size.
void Context::apply_imgui_style() {
    ImGui::SetCurrentContext(imgui_);
    ImGuiStyle& s = ImGui::GetStyle();
    const Visuals& v = style_.visuals;
    s.Alpha = 1;
    s.DisabledAlpha = v.disabled_opacity;
    s.WindowPadding = {0, 0};
    s.WindowRounding = v.window_rounding;
    s.WindowBorderSize = v.window_stroke.width;
    s.ChildRounding = 0;
    s.ChildBorderSize = 0;
    s.PopupRounding = v.widgets.inactive.rounding;
    s.PopupBorderSize = v.window_stroke.width;
    s.FramePadding = {style_.spacing.button_padding.x, style_.spacing.button_padding.y};
    s.FrameRounding = v.widgets.inactive.rounding;
    s.FrameBorderSize = 0;
    s.ItemSpacing = {style_.spacing.item_spacing.x, style_.spacing.item_spacing.y};
    s.ItemInnerSpacing = {style_.spacing.icon_spacing, style_.spacing.icon_spacing};
    s.IndentSpacing = style_.spacing.indent;
    s.ScrollbarSize = style_.spacing.scroll_bar_width;
    // Half the bar's width rounds the grab's ends fully.
    s.ScrollbarRounding = style_.spacing.scroll_bar_width * 0.5f;
    s.GrabRounding = v.widgets.inactive.rounding;
    s.TabRounding = v.widgets.inactive.rounding;
    s.WindowTitleAlign = {0, 0.5f};
    s.SelectableTextAlign = {0, 0.5f};
    s.AntiAliasedLines = true;
    s.AntiAliasedFill = true;
    ImVec4* c = s.Colors;
    Color text = v.text_color();
    c[ImGuiCol_Text] = im_vec4(text);
    c[ImGuiCol_TextDisabled] = im_vec4(v.hint_text_color);
    c[ImGuiCol_WindowBg] = im_vec4(v.window_fill);
    c[ImGuiCol_ChildBg] = im_vec4(Color::transparent());
    c[ImGuiCol_PopupBg] = im_vec4(v.window_fill);
    c[ImGuiCol_Border] = im_vec4(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = im_vec4(Color::transparent());
    c[ImGuiCol_FrameBg] = im_vec4(v.widgets.inactive.bg_fill);
    c[ImGuiCol_FrameBgHovered] = im_vec4(v.widgets.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = im_vec4(v.widgets.active.bg_fill);
    c[ImGuiCol_TitleBg] = im_vec4(v.window_fill);
    c[ImGuiCol_TitleBgActive] = im_vec4(v.window_fill);
    c[ImGuiCol_TitleBgCollapsed] = im_vec4(v.window_fill);
    c[ImGuiCol_MenuBarBg] = im_vec4(v.panel_fill);
    c[ImGuiCol_ScrollbarBg] = im_vec4(Color::transparent());
    c[ImGuiCol_ScrollbarGrab] = im_vec4(v.widgets.inactive.bg_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = im_vec4(v.widgets.hovered.bg_fill);
    c[ImGuiCol_ScrollbarGrabActive] = im_vec4(v.widgets.active.bg_fill);
    c[ImGuiCol_CheckMark] = im_vec4(v.widgets.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrab] = im_vec4(v.widgets.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrabActive] = im_vec4(v.widgets.active.fg_stroke.color);
    c[ImGuiCol_Button] = im_vec4(v.widgets.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = im_vec4(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = im_vec4(v.widgets.active.weak_bg_fill);
    c[ImGuiCol_Header] = im_vec4(v.selection.bg_fill);
    c[ImGuiCol_HeaderHovered] = im_vec4(v.widgets.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = im_vec4(v.widgets.active.weak_bg_fill);
    c[ImGuiCol_Separator] = im_vec4(v.widgets.noninteractive.bg_stroke.color);
    c[ImGuiCol_SeparatorHovered] = im_vec4(v.widgets.hovered.bg_stroke.color);
    c[ImGuiCol_SeparatorActive] = im_vec4(v.widgets.active.bg_stroke.color);
    c[ImGuiCol_ResizeGrip] = im_vec4(Color::transparent());
    c[ImGuiCol_ResizeGripHovered] = im_vec4(v.widgets.hovered.bg_stroke.color);
    c[ImGuiCol_ResizeGripActive] = im_vec4(v.widgets.active.bg_stroke.color);
    c[ImGuiCol_TextSelectedBg] = im_vec4(v.selection.bg_fill);
    // Every widget paints its own focus outline (Ui::paint_focus_outline).
    c[ImGuiCol_NavHighlight] = im_vec4(Color::transparent());
    // Modal dimming is black at an alpha of 90 out of 255, about 35 percent.
    c[ImGuiCol_ModalWindowDimBg] = im_vec4(Color{0, 0, 0, 90});
    ImGui::GetIO().FontDefault = fonts_->font(style_.text.body);
}

float Context::animate_bool(std::uint32_t key, bool value) {
    return animate_bool_with_time(key, value, style_.animation_time);
}

// Eases a per-key value from 0 to 1 linearly toward the target over the given seconds. A new key
// starts at its goal, with no animation.
float Context::animate_bool_with_time(std::uint32_t key, bool value, float seconds) {
    auto [it, inserted] = animations_.try_emplace(key);
    BoolAnimation& a = it->second;
    float goal = value ? 1.0f : 0.0f;
    if (inserted) {
        a.target = value;
        a.value = a.from = goal;
        a.toggled = frame_time_;
        return a.value;
    }
    // A change of target restarts from wherever the value stands, so a reversal midway goes back
    // over only the distance covered.
    if (a.target != value) {
        a.from = a.value;
        a.target = value;
        a.toggled = frame_time_;
    }
    // Zero, negative or NaN seconds jump straight to the goal.
    if (!(seconds > 0)) {
        a.value = goal;
        return a.value;
    }
    // Example: from 0.25 toward 1 over 0.2 s, at 0.1 s after the toggle the step is 0.5 and the
    // value is 0.75.
    float step = frame_time_.since(a.toggled).as_secs_f32() / seconds;
    a.value = value ? std::min(1.0f, a.from + step) : std::max(0.0f, a.from - step);
    // Each frame that has not reached the goal asks for the next animation frame.
    if (a.value != goal) request_animation_frame();
    return a.value;
}

// Ends any text edit and wipes everything that could hold its characters: the toolkit's edit
// state, its queued characters, text events not yet delivered, the secret table, the paste and a
// secret clipboard copy.
void Context::wipe_edit_state() {
    ImGui::SetCurrentContext(imgui_);
    ImGuiContext& g = *imgui_;
    if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) ImGui::ClearActiveID();
    clear_edit_state();
    zero_vector(g.IO.InputQueueCharacters);
    g.IO.InputQueueCharacters.resize(0);
    // Characters typed but not yet delivered are dropped.
    for (std::size_t i = events_head_; i < events_.size(); ++i) {
        if (events_[i].kind == InputEvent::Kind::Text) events_[i].text = 0;
    }
    secret_owner_ = 0;
    secret_editing_->forget();
    secret_editing_->clear_typed();
    pasted_.wipe();
    // Only a clipboard copy marked secret is given up; ordinary copied text stays.
    if (clipboard_holds_secret_) {
        clipboard_->give_up();
        clipboard_holds_secret_ = false;
    }
}

// Each buffer is zeroed before it is resized to 0, because resizing keeps the old capacity and the
// characters in it.
void Context::clear_edit_state() {
    ImGuiInputTextState& s = imgui_->InputTextState;
    zero_vector(s.TextW);
    zero_vector(s.TextA);
    zero_vector(s.InitialTextA);
    s.TextW.resize(0);
    s.TextA.resize(0);
    s.InitialTextA.resize(0);
    reset_undo(s.Stb);
    s.Stb.cursor = s.Stb.select_start = s.Stb.select_end = 0;
    s.CurLenA = s.CurLenW = 0;
    s.TextAIsValid = false;
    s.ID = 0;
    secret_editing_->forget();
}

// Runs on every pass and after rendering. It does nothing while the secret field stays active.
// Otherwise it clears the toolkit's edit state if that field still owns it, and drops the secret
// marking.
void Context::scrub_secret_state() {
    ImGuiContext& g = *imgui_;
    if (secret_owner_ == 0 || g.ActiveId == secret_owner_) return;
    if (g.InputTextState.ID == secret_owner_) clear_edit_state();
    secret_owner_ = 0;
    secret_editing_->forget();
}

void Context::after_text_edit(std::uint32_t id, std::uint32_t previous_owner) {
    ImGuiInputTextState& s = imgui_->InputTextState;
    // Acts only when this id has just taken the edit state from the field marked secret; every
    // other case returns.
    if (s.ID != id || previous_owner == id || previous_owner == 0 || previous_owner != secret_owner_) return;
    // Another field took over the edit state from a secret one in this very
    // frame: what lies beyond its own text is the secret's.
    auto zero_after = [](auto& v, std::size_t used) {
        std::size_t capacity = static_cast<std::size_t>(v.Capacity);
        if (v.Data != nullptr && used < capacity) secure_zero(v.Data + used, (capacity - used) * sizeof(*v.Data));
    };
    // Zeroes each buffer from just past its terminator to its capacity, leaving the new field's
    // text intact: with CurLenW at 5 and a capacity of 32, elements 6 to 31 are cleared.
    zero_after(s.TextW, static_cast<std::size_t>(s.CurLenW) + 1);
    zero_after(s.TextA, static_cast<std::size_t>(s.CurLenA) + 1);
    // No length is kept for the initial text, so strlen measures it; a null buffer has nothing to
    // zero.
    std::size_t initial = s.InitialTextA.Data != nullptr ? std::strlen(s.InitialTextA.Data) + 1 : 0;
    zero_after(s.InitialTextA, initial);
    reset_undo(s.Stb);
    secret_owner_ = 0;
    secret_editing_->forget();
}

// The delay counts from the later of when this id was first asked about and when the pointer last
// moved.
bool Context::tooltip_ready(std::uint32_t id) {
    if (tooltip_id_ != id) {
        tooltip_id_ = id;
        tooltip_since_ = frame_time_;
    }
    Instant since = std::max(tooltip_since_, pointer_moved_at_);
    float rested = frame_time_.since(since).as_secs_f32();
    if (rested >= TOOLTIP_DELAY_SECS) return true;
    // Not ready yet: a repaint is asked for when the rest reaches the delay. After 0.2 s of rest
    // that is about 300 ms later, and the extra millisecond keeps truncation from waking it too
    // early.
    request_repaint_after(std::chrono::milliseconds(static_cast<int>((TOOLTIP_DELAY_SECS - rested) * 1000.0f) + 1));
    return false;
}

// Measures with the loaded font nearest in size, but at the size asked for. A wrap width of zero
// or less means no wrapping.
Vec2 Context::text_size(std::string_view text, float size, float wrap_width) const {
    ImFont* font = fonts_->font(size);
    ImVec2 s =
        font->CalcTextSizeA(size, FLT_MAX, wrap_width > 0 ? wrap_width : 0.0f, text.data(), text.data() + text.size());
    return {s.x, s.y};
}

// Joins names with '/' and remembers the earlier length for pop_scope: pushing a then b gives a/b,
// and one pop returns to a.
void Context::push_scope(std::string_view name) {
    scope_lengths_.push_back(scope_path_.size());
    if (!scope_path_.empty()) scope_path_.push_back('/');
    scope_path_.append(name);
    kept_scope_valid_ = false;
}

void Context::pop_scope() {
    // A pop with nothing pushed is ignored.
    if (scope_lengths_.empty()) return;
    scope_path_.resize(scope_lengths_.back());
    scope_lengths_.pop_back();
    kept_scope_valid_ = false;
}

// The path is stored in log_ once per change, and the view is reused until the next push, pop or
// pass.
std::string_view Context::kept_scope() {
    if (!kept_scope_valid_) {
        kept_scope_ = log_.keep(scope_path_);
        kept_scope_valid_ = true;
    }
    return kept_scope_;
}

Vec2 Context::remembered_size(std::uint32_t key) const {
    auto it = sizes_.find(key);
    // An unknown key gives a zero size.
    return it == sizes_.end() ? Vec2{} : it->second;
}

void Context::remember_size(std::uint32_t key, Vec2 size) { sizes_[key] = size; }

// Splitters are reused across frames like a stack: acquire takes the next free one and allocates
// only when all are in use.
ImDrawListSplitter* Context::acquire_splitter() {
    if (splitters_in_use_ == splitters_.size()) splitters_.push_back(std::make_unique<ImDrawListSplitter>());
    return splitters_[splitters_in_use_++].get();
}

void Context::release_splitter() {
    // Release hands back the most recently acquired splitter; extra releases stop at zero.
    if (splitters_in_use_ > 0) --splitters_in_use_;
}

}  // namespace orvane::gui
