#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvane/error.hpp"
#include "orvane/gui/clock.hpp"
#include "orvane/gui/fonts.hpp"
#include "orvane/gui/geometry.hpp"
#include "orvane/gui/input.hpp"
#include "orvane/gui/item_log.hpp"
#include "orvane/gui/style.hpp"
#include "orvane/secret.hpp"

struct ImGuiContext;
struct ImGuiWindow;
struct ImDrawListSplitter;

namespace orvane::gui {

class SecretEditing;

// An allocator that zeros memory before giving it back, for buffers that may
// hold typed characters.
template <class T>
struct ZeroingAllocator {
    using value_type = T;
    ZeroingAllocator() = default;
    template <class U>
    ZeroingAllocator(const ZeroingAllocator<U>&) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) {
        secure_zero(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const ZeroingAllocator<U>&) const {
        return true;
    }
};

class Ui;

// No text field takes more than this many bytes of UTF-8; a longer paste is cut.
inline constexpr std::size_t MAX_TEXT_EDIT_BYTES = 64 * 1024;

// Where copied text goes and pasted text comes from. What is pasted may be a
// password or a seed phrase, so it comes in a secret buffer, and no more of
// it than the field it goes to can take: another program may offer
// megabytes.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The text the clipboard holds, its first `limit` bytes at most, cut
    // at a character boundary; empty when it holds none.
    virtual SecretBuffer get(std::size_t limit) = 0;
    virtual void set(std::string_view text) = 0;
    // Stops offering what this window copied, leaving no copy of it behind;
    // a clipboard another program has taken since stays as it is.
    virtual void give_up() = 0;
};

struct ContextOptions {
    FontOptions fonts;
    std::shared_ptr<FontSet> font_set{};     // used instead of loading `fonts` when given
    std::shared_ptr<const Clock> clock{};    // the steady clock when absent
    std::shared_ptr<Clipboard> clipboard{};  // an in-memory clipboard when absent
};

// What a frame asks of the window once it is drawn.
struct FrameOutput {
    std::optional<Instant> repaint_at{};  // the next frame is due then (at once when <= now)
    std::optional<std::string> title{};   // a new window title
    int cursor = 0;                       // ImGuiMouseCursor of the pointer
};

// A side, top or central panel: an undecorated region of the window with a
// fill and an inner margin.
struct PanelOptions {
    std::string_view id{};
    float width = 0;  // side panels: their fixed width
    Color fill{};
    Margin inner_margin{};
};

// A floating window with a title bar.
struct WindowOptions {
    std::string_view title{};  // shown
    std::string_view id{};     // keeps the window's place across language changes
    float default_width = 400;
    bool resizable = false;
    bool collapsible = false;
};

// The GUI context of one window: the toolkit's state, the frame clock and
// repaint deadlines, this frame's input edges, fonts, style, animations,
// the sizes its layouts measured, and the log of what the frame drew.
class Context {
public:
    [[nodiscard]] static Result<std::unique_ptr<Context>> create(ContextOptions options = {});
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // ---- driven by the window backend (or a test) ----
    void push_event(const InputEvent& event);
    bool has_pending_events() const { return events_head_ < events_.size(); }
    // While held, the frames that begin take their input events without
    // giving them to the widgets: every key and button counts as released and
    // the pointer as gone. Only the Escape and Ctrl+L edges and the any-input
    // flag are kept, for a modal that the application runs outside the
    // window (a native file dialog) and that those keys close.
    // When the hold ends the pointer is where it last went, so that a click
    // without a move in between lands where the user sees it.
    void hold_input(bool held);
    bool input_held() const { return input_held_; }
    // Starts a frame over a screen of `size` logical pixels; applies the
    // queued input. Events the toolkit would not see with the state they came
    // with, or in the order they came (see input_feed.hpp), stay queued for
    // the next frame, which is then asked for at once: no click is lost.
    void begin_frame(Vec2 size);
    FrameOutput end_frame();
    // One frame as the window shows it: begins it over `size`, lets `draw`
    // draw it, and ends it. When the frame finds its own layout stale (see
    // `mark_layout_stale`), it is drawn again before anyone sees it, with no
    // new input: what the first pass applied is not applied again, and
    // events still queued wait for the next frame. Each pass lays out with
    // what the one before measured; a pass may need another when the state
    // changed under it (the first pass started a job, whose banner the next
    // one draws; a job's reply came between two passes), so a frame is drawn
    // up to MAX_LAYOUT_PASSES times.
    template <class F>
    FrameOutput run_frame(Vec2 size, F&& draw);
    static constexpr int MAX_LAYOUT_PASSES = 4;
    ImGuiContext* imgui() const { return imgui_; }
    // The X11 id of the window the context draws in; none when headless or
    // on another window system.
    void set_x11_window(std::uint64_t id) { x11_window_ = id; }
    std::optional<std::uint64_t> x11_window() const { return x11_window_; }

    // ---- for the application, inside a frame ----
    Instant now() const { return frame_time_; }
    void request_repaint();
    void request_repaint_after(std::chrono::milliseconds delay);
    // The next frame of a smooth animation (a fade, a hover outline): about
    // 60 a second, counted from this frame's start, so that an animation
    // costs a bounded number of frames however fast the window can draw.
    void request_animation_frame();
    // A wake-up any thread may call (a worker that has sent its reply): the
    // window's loop draws its next frame at once instead of at the next
    // deadline. Does nothing where no loop waits (the headless harness).
    using Waker = std::function<void()>;
    Waker waker() const { return waker_; }
    // For the window's loop: what a wake-up does.
    void set_waker(Waker waker) { waker_ = std::move(waker); }

    // This frame was laid out with positions it has itself changed (a new
    // screen, drawn with the last one's scroll position), so what it drew is
    // not what it means to show: `run_frame` draws it again. The toolkit
    // marks its own frames so when a size it measured has changed; the
    // frame of a new window size, and the first frame, are stale from the
    // start. The last pass a frame may have is shown as it is, and the next
    // frame comes at once.
    void mark_layout_stale();
    // Whether what this frame draws will be drawn again before it is shown.
    bool layout_stale() const { return layout_stale_; }

    bool enter_pressed() const { return enter_pressed_; }
    bool escape_pressed() const { return escape_pressed_; }
    // L pressed while Ctrl (the command modifier on Linux) is held.
    bool lock_shortcut_pressed() const { return lock_shortcut_pressed_; }
    // The frame carries at least one input event of any kind.
    bool any_input_event() const { return any_input_event_; }

    // What a secret field refused this frame, rather than keep it otherwise
    // than as given: a typed character it had no room for (no stand-in
    // left, see stand_ins.hpp), or a whole paste (text that is not UTF-8, a
    // control character a single-line field would drop, or no stand-in
    // left). The application tells the user; the field holds what it held.
    enum class Refused : std::uint8_t { nothing, typed_character, paste };
    Refused refused_input() const { return refused_input_; }

    void set_title(std::string_view title);
    void copy_text(std::string_view text);

    const Style& style() const { return style_; }
    void set_style(const Style& style);
    void set_animation_time(float seconds);

    // 0..1, moving linearly towards `value` over the style's animation time
    // (jumping when it is 0); repaints while it moves. A key seen for the
    // first time starts at its value.
    float animate_bool(std::uint32_t key, bool value);
    float animate_bool_with_time(std::uint32_t key, bool value, float seconds);

    // Panels, laid out in call order: a side panel spans the height left
    // over, a top panel the width left over, the central panel the rest.
    template <class F>
    void side_panel(const PanelOptions& options, F&& body);
    template <class F>
    void top_panel(const PanelOptions& options, F&& body);
    template <class F>
    void central_panel(const PanelOptions& options, F&& body);
    // A floating window; `open` becomes false when its close button is clicked.
    template <class F>
    void window(const WindowOptions& options, bool& open, F&& body);
    Rect available_rect() const { return available_; }
    // The whole window, in logical pixels.
    Rect screen_rect() const { return screen_; }

    // Zeros every buffer the toolkit keeps of the text under edit (its wide
    // and UTF-8 copies, the initial text, the undo records) and the queued
    // typed characters, and ends any edit in progress. When the clipboard
    // offers text copied out of a secret field, the window gives it up.
    void wipe_edit_state();

    const ItemLog& item_log() const { return log_; }
    FontSet& fonts() { return *fonts_; }
    Vec2 text_size(std::string_view text, float size, float wrap_width = -1) const;

    // ---- used by Ui ----
    ItemLog& log() { return log_; }
    std::string_view scope_path() const { return scope_path_; }
    void push_scope(std::string_view name);
    void pop_scope();
    ImDrawListSplitter* acquire_splitter();
    ImDrawListSplitter* current_splitter() { return splitters_[splitters_in_use_ - 1].get(); }
    void release_splitter();
    std::string_view kept_scope();
    void note_secret_field(std::uint32_t id) { secret_owner_ = id; }
    // Set while a secret field runs its edit: what it copies or cuts is a secret.
    void set_editing_secret(bool secret) { editing_secret_ = secret; }
    // The secret field `id` edits through the stand-ins of this context
    // (stand_ins.hpp): whether it is the field they serve; the toolkit
    // taking up its text (`real`, as the field holds it); a typed character
    // swapped for its stand-in (false: dropped); and the text the toolkit
    // wrote back put into the field's real form.
    bool serves_secret_field(std::uint32_t id) const;
    void adopt_secret_text(std::uint32_t id, std::string_view real);
    [[nodiscard]] bool filter_secret_character(unsigned int& c);
    void restore_secret_text(SecretBuffer& text) const;
    bool secret_text_has_stand_ins() const;
    void after_text_edit(std::uint32_t id, std::uint32_t previous_owner);
    bool tooltip_ready(std::uint32_t id);
    // A widget Tab can reach, in drawing order; a hidden one (transparent, or
    // outside a panel that cannot scroll to it) is left out.
    void add_focus_stop(std::uint32_t id, ImGuiWindow* window, Rect rect, bool text_edit, float opacity);
    // The widget holds the keyboard focus, shown as such, while the window
    // has input focus.
    bool keyboard_focused(std::uint32_t id) const;

private:
    Waker waker_ = [] {};
    friend struct ClipboardBridge;
    friend class Ui;
    friend class Grid;
    friend class UniformList;
    Context() = default;
    // Sizes measured in an earlier frame (or pass) that the layout depends
    // on, by a key of the layout's own.
    Vec2 remembered_size(std::uint32_t key) const;
    void remember_size(std::uint32_t key, Vec2 size);
    std::vector<float>& remembered_widths(std::uint32_t key) { return widths_[key]; }
    // A size the layout depends on changed this frame: lay it out again.
    void request_relayout() {
        mark_layout_stale();
        request_repaint();
    }
    const char* clipboard_for_imgui();
    void copy_for_imgui(std::string_view text);
    void copy(std::string_view text, bool secret);
    std::size_t room_for_paste() const;
    enum class PanelSide : std::uint8_t { Left, Top, Central };
    Ui begin_panel(std::string_view id, Rect rect, Color fill, Margin margin, PanelSide side);
    void end_panel(Ui& ui);
    Ui begin_window(const WindowOptions& options, bool& open);
    void end_window(Ui& ui);
    void apply_imgui_style();
    void apply_events();
    void begin_relayout();
    void start_drawing();
    void take_held_events();
    void scrub_secret_state();
    void clear_edit_state();
    void move_keyboard_focus();

    struct BoolAnimation {
        float from = 0;
        bool target = false;
        Instant toggled;
        float value = 0;
    };

    ImGuiContext* imgui_ = nullptr;
    std::shared_ptr<FontSet> fonts_{};
    std::shared_ptr<const Clock> clock_{};
    std::shared_ptr<Clipboard> clipboard_{};
    // The toolkit reads pasted text from here; wiped once the frame is drawn.
    SecretBuffer pasted_{};
    bool editing_secret_ = false;
    bool clipboard_holds_secret_ = false;
    Style style_;
    Instant frame_time_;
    Instant previous_frame_time_;
    bool first_frame_ = true;
    bool layout_stale_ = false;
    int pass_ = 0;  // of this frame, from 0
    std::optional<Instant> repaint_at_{};
    std::optional<std::string> title_{};
    std::optional<std::uint64_t> x11_window_{};
    std::vector<InputEvent, ZeroingAllocator<InputEvent>> events_;
    std::size_t events_head_ = 0;
    bool input_held_ = false;
    Vec2 held_pointer_{};  // where the pointer is while the hold hides it
    Instant pointer_moved_at_;
    bool enter_pressed_ = false;
    bool escape_pressed_ = false;
    bool lock_shortcut_pressed_ = false;
    bool any_input_event_ = false;
    int focus_step_ = 0;  // this frame's Tab: 1 forwards, -1 backwards, 0 none
    Rect screen_{};
    Rect available_{};
    struct OpenPanel {
        std::uint32_t key = 0;
        PanelSide side = PanelSide::Central;
        Rect rect;
        Margin margin;
    } panel_;
    ItemLog log_;
    std::string scope_path_{};
    std::string_view kept_scope_{};
    bool kept_scope_valid_ = false;
    std::vector<std::size_t> scope_lengths_;
    std::unordered_map<std::uint32_t, BoolAnimation> animations_;
    std::unordered_map<std::uint32_t, Vec2> sizes_;
    std::unordered_map<std::uint32_t, std::vector<float>> widths_;
    std::vector<std::unique_ptr<ImDrawListSplitter>> splitters_;
    std::size_t splitters_in_use_ = 0;
    std::uint32_t secret_owner_ = 0;
    std::unique_ptr<SecretEditing> secret_editing_;
    Refused refused_input_ = Refused::nothing;
    std::uint32_t tooltip_id_ = 0;
    Instant tooltip_since_;
    Vec2 tooltip_pointer_{};
    struct FocusStop {
        std::uint32_t id = 0;
        ImGuiWindow* window = nullptr;
        Rect rect;
        bool text_edit = false;
    };
    // This frame's stops and the last frame's, which Tab moves along.
    std::vector<FocusStop> focus_stops_;
    std::vector<FocusStop> last_focus_stops_;
    bool window_focused_ = true;
};

}  // namespace orvane::gui

#include "orvane/gui/ui.hpp"

namespace orvane::gui {

template <class F>
FrameOutput Context::run_frame(Vec2 size, F&& draw) {
    begin_frame(size);
    draw(*this);
    FrameOutput out = end_frame();
    while (layout_stale_) {
        FrameOutput before = std::move(out);
        begin_relayout();
        draw(*this);
        out = end_frame();
        if (!out.title) out.title = std::move(before.title);
        if (before.repaint_at && (!out.repaint_at || *before.repaint_at < *out.repaint_at)) {
            out.repaint_at = before.repaint_at;
        }
    }
    return out;
}

template <class F>
void Context::side_panel(const PanelOptions& options, F&& body) {
    Rect rect{available_.min, {available_.min.x + options.width, available_.max.y}};
    available_.min.x = rect.max.x;
    Ui ui = begin_panel(options.id, rect, options.fill, options.inner_margin, PanelSide::Left);
    body(ui);
    end_panel(ui);
}

template <class F>
void Context::top_panel(const PanelOptions& options, F&& body) {
    // The height is the content's, as measured in the previous frame.
    float height = remembered_size(ui_key(options.id)).y;
    if (height < TOP_PANEL_MIN_HEIGHT) height = TOP_PANEL_MIN_HEIGHT;
    Rect rect{available_.min, {available_.max.x, available_.min.y + height}};
    available_.min.y = rect.max.y;
    Ui ui = begin_panel(options.id, rect, options.fill, options.inner_margin, PanelSide::Top);
    body(ui);
    end_panel(ui);
}

template <class F>
void Context::central_panel(const PanelOptions& options, F&& body) {
    Ui ui = begin_panel(options.id.empty() ? std::string_view("central") : options.id, available_, options.fill,
                        options.inner_margin, PanelSide::Central);
    body(ui);
    end_panel(ui);
}

template <class F>
void Context::window(const WindowOptions& options, bool& open, F&& body) {
    Ui ui = begin_window(options, open);
    if (ui.visible()) body(ui);
    end_window(ui);
}

}  // namespace orvane::gui
