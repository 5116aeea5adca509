/*
 * Drives the toolkit context without a window for tests. Each frame advances a fake clock, runs
 * the caller's callback through Context::run_frame and keeps the frame output. Queries read the
 * item log of the last frame. User actions push input events into the context and then call
 * settle, which steps frames until the context has no pending events, plus one more frame. That
 * way an action's result is visible when it returns. Fonts are loaded once per list of sizes and
 * shared, the clipboard lives in memory, and failed lookups throw HarnessError with describe's
 * listing of the last frame.
 */
#include "gui_harness/gui_harness.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "orvane/utf8.hpp"

namespace orvane::test {

namespace {

// The bound for settle: events still queued after this many frames make it throw.
constexpr int MAX_SETTLE_FRAMES = 64;

const std::vector<float> DEFAULT_FONT_SIZES = {12, 13, 14, 15, 16, 17, 19, 21, 23, 24,
                                               25, 26, 27, 28, 29, 32, 37, 48, 50};

class MemoryClipboard final : public gui::Clipboard {
public:
    // The text is cut to the length utf8_cut_length gives for limit, then copied into a
    // SecretBuffer.
    SecretBuffer get(std::size_t limit) override {
        return SecretBuffer::from(std::string_view(text_).substr(0, utf8_cut_length(text_, limit)));
    }
    void set(std::string_view text) override { text_ = text; }
    void give_up() override { text_.clear(); }

private:
    std::string text_;
};

// Rasterising the fonts takes a while; every harness of a test program
// shares one set per list of sizes.
std::shared_ptr<gui::FontSet> shared_fonts(const std::vector<float>& sizes) {
    // The cache and its mutex are function statics, so they outlive each harness, and every later
    // harness with the same sizes gets the same FontSet. The lock keeps harnesses on several
    // threads from loading one list twice.
    static std::mutex mutex;
    static std::map<std::vector<float>, std::shared_ptr<gui::FontSet>> cache;
    std::lock_guard lock(mutex);
    // operator[] inserts an empty slot for a new list; a failed load throws and leaves the slot
    // empty, so the next harness tries again.
    auto& slot = cache[sizes];
    if (!slot) {
        gui::FontOptions options;
        options.sizes = sizes;
        auto loaded = gui::FontSet::load(options);
        if (!loaded) throw HarnessError("fonts: " + loaded.error().text());
        slot = *loaded;
    }
    return slot;
}

bool matches(const gui::ItemRecord& r, std::string_view text) {
    // An item matches on its shown text, its id source or its accessible name, each compared
    // exactly.
    return r.text == text || r.id_source == text || r.name == text;
}

bool in(const gui::ItemRecord& r, std::string_view scope) {
    // The scope path is split at '/' and each segment is compared whole. For "a/b/c", "b" matches
    // but "a/b" does not. An empty scope matches items with no scope, and also paths with an empty
    // segment, such as one ending in '/'.
    std::string_view path = r.scope;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(pos, end - pos) == scope) return true;
        // After the last segment pos becomes size + 1, which ends the loop.
        pos = end + 1;
    }
    return false;
}

// The kinds that the one-argument find prefers over labels with the same text.
bool interactive(gui::ItemKind kind) {
    switch (kind) {
        case gui::ItemKind::Button:
        case gui::ItemKind::TextEdit:
        case gui::ItemKind::Checkbox:
        case gui::ItemKind::Selectable:
        case gui::ItemKind::DragValue:
        case gui::ItemKind::ComboBox:
        case gui::ItemKind::CollapsingHeader: return true;
        default: return false;
    }
}

}  // namespace

GuiHarness::GuiHarness(Frame frame) : GuiHarness(std::move(frame), Options{}) {}

GuiHarness::GuiHarness(Frame frame, Options options)
    : frame_(std::move(frame)),
      options_(std::move(options)),
      clock_(std::make_shared<FakeClock>()),
      clipboard_(std::make_shared<MemoryClipboard>()) {
    gui::ContextOptions context_options;
    // Empty font_sizes selects DEFAULT_FONT_SIZES, and that list is also the cache key.
    context_options.font_set = shared_fonts(options_.font_sizes.empty() ? DEFAULT_FONT_SIZES : options_.font_sizes);
    context_options.clock = clock_;
    context_options.clipboard = clipboard_;
    auto created = gui::Context::create(std::move(context_options));
    if (!created) throw HarnessError("context: " + created.error().text());
    ctx_ = std::move(*created);
    // One frame runs in the constructor, so the item log already holds a frame before the first
    // query or action.
    step();
}

GuiHarness::~GuiHarness() = default;

void GuiHarness::frame_now() {
    // frame_ is checked on every frame, so an empty callback still runs frames, and set_frame
    // takes effect on the next one.
    output_ = ctx_->run_frame(options_.screen, [this](gui::Context& ctx) {
        if (frame_) frame_(ctx);
    });
    ++frames_;
}

void GuiHarness::step(int frames) {
    for (int i = 0; i < frames; ++i) {
        // The clock moves before the frame: after step(3) with the default 16 ms interval, the
        // clock reads 48 ms later.
        clock_->advance(options_.frame_interval);
        frame_now();
    }
}

void GuiHarness::run_for(std::chrono::milliseconds d) {
    // A zero interval is raised to 1 ms so the loop ends. run_for(50ms) at 16 ms runs at passed 0,
    // 16, 32 and 48: four frames, moving the clock 64 ms.
    auto interval = std::max(options_.frame_interval, std::chrono::milliseconds(1));
    for (auto passed = std::chrono::milliseconds(0); passed < d; passed += interval) step();
}

void GuiHarness::settle() {
    // Events are delivered one change of a button or key a frame; then one
    // more frame lets hover and focus catch up.
    for (int i = 0; i < MAX_SETTLE_FRAMES && ctx_->has_pending_events(); ++i) step();
    if (ctx_->has_pending_events()) throw HarnessError("input events were not consumed");
    step();
}

std::vector<const gui::ItemRecord*> GuiHarness::items(std::string_view text) const {
    std::vector<const gui::ItemRecord*> out;
    for (const auto& r : log().items()) {
        if (matches(r, text)) out.push_back(&r);
    }
    return out;
}

std::vector<const gui::ItemRecord*> GuiHarness::items(gui::ItemKind kind) const {
    std::vector<const gui::ItemRecord*> out;
    for (const auto& r : log().items()) {
        if (r.kind == kind) out.push_back(&r);
    }
    return out;
}

const gui::ItemRecord* GuiHarness::find(std::string_view text) const {
    // An interactive item wins over a label with the same text.
    const gui::ItemRecord* first = nullptr;
    for (const auto& r : log().items()) {
        if (!matches(r, text)) continue;
        if (interactive(r.kind)) return &r;
        // Without an interactive match, the first match of any kind is returned, or nullptr.
        if (first == nullptr) first = &r;
    }
    return first;
}

const gui::ItemRecord* GuiHarness::find(gui::ItemKind kind, std::string_view text) const {
    for (const auto& r : log().items()) {
        // Unlike the one-argument find, this takes the first item of that kind, with no
        // preference.
        if (r.kind == kind && matches(r, text)) return &r;
    }
    return nullptr;
}

const gui::ItemRecord& GuiHarness::item(std::string_view text) const {
    if (const auto* r = find(text)) return *r;
    throw HarnessError("no item '" + std::string(text) + "' in the last frame; it drew:\n" + describe());
}

const gui::ItemRecord& GuiHarness::item(gui::ItemKind kind, std::string_view text) const {
    if (const auto* r = find(kind, text)) return *r;
    throw HarnessError("no " + std::string(gui::item_kind_name(kind)) + " '" + std::string(text) +
                       "' in the last frame; it drew:\n" + describe());
}

std::vector<const gui::ItemRecord*> GuiHarness::in_scope(std::string_view scope) const {
    std::vector<const gui::ItemRecord*> out;
    for (const auto& r : log().items()) {
        if (in(r, scope)) out.push_back(&r);
    }
    return out;
}

std::string GuiHarness::text_of(std::string_view scope) const {
    std::string out;
    bool found = false;
    for (const auto& r : log().items()) {
        // A Frame whose id source is the scope marks the scope as found even when nothing lies
        // inside it, so an empty frame gives "" instead of throwing.
        if (r.kind == gui::ItemKind::Frame && r.id_source == scope) found = true;
        if (!in(r, scope)) continue;
        found = true;
        // Every item in the scope marks it found, but only labels add text.
        if (r.kind != gui::ItemKind::Label) continue;
        if (!out.empty()) out += '\n';
        out += r.text;
    }
    if (!found) throw HarnessError("no scope '" + std::string(scope) + "' in the last frame; it drew:\n" + describe());
    return out;
}

std::vector<const gui::ShapeRecord*> GuiHarness::shapes_in(const gui::Rect& rect) const {
    std::vector<const gui::ShapeRecord*> out;
    for (const auto& s : log().shapes()) {
        bool inside = false;
        // A shape with points is inside only if every point lies in rect, edges included; a shape
        // without points needs its whole rect inside.
        if (s.point_count > 0) {
            inside = true;
            for (auto p : log().points_of(s))
                inside = inside && p.x >= rect.min.x && p.x <= rect.max.x && p.y >= rect.min.y && p.y <= rect.max.y;
        } else {
            inside = s.rect.min.x >= rect.min.x && s.rect.max.x <= rect.max.x && s.rect.min.y >= rect.min.y &&
                     s.rect.max.y <= rect.max.y;
        }
        if (inside) out.push_back(&s);
    }
    return out;
}

std::vector<DrawVertex> GuiHarness::draw_vertices() const {
    std::vector<DrawVertex> out;
    // GetDrawData reads ImGui's current global context, so this harness's context is made current
    // first.
    ImGui::SetCurrentContext(ctx_->imgui());
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return out;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        for (const ImDrawVert& v : list->VtxBuffer) {
            // Each packed 32-bit colour is split into channels with the IM_COL32 shifts, keeping
            // the low byte after each shift.
            out.push_back({{v.pos.x, v.pos.y},
                           {std::uint8_t(v.col >> IM_COL32_R_SHIFT), std::uint8_t(v.col >> IM_COL32_G_SHIFT),
                            std::uint8_t(v.col >> IM_COL32_B_SHIFT), std::uint8_t(v.col >> IM_COL32_A_SHIFT)}});
        }
    }
    return out;
}

std::string GuiHarness::describe() const {
    std::string out;
    char line[160];
    for (const auto& r : log().items()) {
        std::snprintf(line, sizeof line, "  %-17s (%.1f, %.1f)-(%.1f, %.1f) ",
                      std::string(gui::item_kind_name(r.kind)).c_str(), r.rect.min.x, r.rect.min.y, r.rect.max.x,
                      r.rect.max.y);
        out += line;
        // Shown text is cut to its first 60 bytes; the name is listed only when it differs from
        // the text.
        out += "'" + std::string(r.text.substr(0, 60)) + "'";
        if (!r.name.empty() && r.name != r.text) out += " name='" + std::string(r.name) + "'";
        if (!r.scope.empty()) out += " in " + std::string(r.scope);
        out += '\n';
    }
    return out;
}

std::string GuiHarness::moved_when_drawn_again() {
    struct Placed {
        gui::ItemKind kind;
        std::string text;
        gui::Rect rect;
    };
    auto placed = [this] {
        std::vector<Placed> out;
        for (const auto& r : log().items())
            out.push_back({r.kind, std::string(!r.text.empty() ? r.text : r.id_source), r.rect});
        return out;
    };
    auto line = [](std::string_view what, const Placed& p) {
        char rect[96];
        std::snprintf(rect, sizeof rect, " (%.2f, %.2f)-(%.2f, %.2f)", p.rect.min.x, p.rect.min.y, p.rect.max.x,
                      p.rect.max.y);
        return std::string(what) + " " + std::string(gui::item_kind_name(p.kind)) + " '" + p.text.substr(0, 60) + "'" +
               rect + "\n";
    };
    const std::vector<Placed> shown = placed();
    // frame_now keeps the clock still and no events are queued, so the differences come from
    // layout alone.
    frame_now();
    const std::vector<Placed> again = placed();
    constexpr int MAX_LINES = 40;
    std::string out;
    int lines = 0;
    // Items are compared by position in the log, so one item added early shows every later item as
    // changed; output stops after MAX_LINES differing positions.
    for (std::size_t i = 0; i < std::max(shown.size(), again.size()) && lines < MAX_LINES; ++i) {
        if (i < shown.size() && i < again.size() && shown[i].kind == again[i].kind && shown[i].text == again[i].text &&
            shown[i].rect == again[i].rect) {
            continue;
        }
        // A position present in only one drawing prints just that side.
        if (i < shown.size()) out += line("shown", shown[i]);
        if (i < again.size()) out += line("  then", again[i]);
        ++lines;
    }
    return out;
}

void GuiHarness::move_to(gui::Vec2 pos) {
    ctx_->push_event(gui::InputEvent::pointer_moved(pos));
    settle();
}

// Aims at the centre of the item's rect in the last frame; item throws when there is no match.
void GuiHarness::move_to(std::string_view text) { move_to(item(text).rect.center()); }

void GuiHarness::hover(std::string_view text, std::chrono::milliseconds rest) {
    move_to(text);
    // The rest passes as frames at the frame interval, so effects that wait for the pointer to
    // rest can appear.
    if (rest.count() > 0) run_for(rest);
}

void GuiHarness::move_away() {
    ctx_->push_event(gui::InputEvent::pointer_left());
    settle();
}

void GuiHarness::click_at(gui::Vec2 pos) {
    ctx_->push_event(gui::InputEvent::pointer_moved(pos));
    // Move, press and release are queued together, and settle runs the frames that take them.
    ctx_->push_event(gui::InputEvent::pointer_button(gui::PointerButton::Primary, true));
    ctx_->push_event(gui::InputEvent::pointer_button(gui::PointerButton::Primary, false));
    settle();
}

void GuiHarness::click(std::string_view text) {
    const auto& r = item(text);
    // Only this overload refuses disabled items; the kind-based click clicks them anyway.
    if (!r.enabled) throw HarnessError("'" + std::string(text) + "' is disabled");
    click_at(r.rect.center());
}

void GuiHarness::click(gui::ItemKind kind, std::string_view text) { click_at(item(kind, text).rect.center()); }

void GuiHarness::press(gui::Key key, gui::Modifiers modifiers) {
    // Modifiers go down before the key and come up after it, in reverse order. Ctrl+Shift+A gives
    // Ctrl down, Shift down, A down, A up, Shift up, Ctrl up. The key events carry the modifiers,
    // but the modifier releases carry none.
    auto code = static_cast<int>(key);
    if (modifiers.ctrl)
        ctx_->push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::LeftControl), true, modifiers));
    if (modifiers.shift)
        ctx_->push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::LeftShift), true, modifiers));
    ctx_->push_event(gui::InputEvent::key_event(code, true, modifiers));
    ctx_->push_event(gui::InputEvent::key_event(code, false, modifiers));
    if (modifiers.shift) ctx_->push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::LeftShift), false, {}));
    if (modifiers.ctrl)
        ctx_->push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::LeftControl), false, {}));
    settle();
}

void GuiHarness::type(std::string_view utf8) {
    // Each decoded code point becomes one text-input event.
    for (char32_t c : decode_utf8(utf8)) ctx_->push_event(gui::InputEvent::text_input(c));
    settle();
}

void GuiHarness::type_into(std::string_view field, std::string_view utf8) {
    const gui::ItemRecord* edit = find(gui::ItemKind::TextEdit, field);
    if (edit == nullptr) {
        throw HarnessError("no text field '" + std::string(field) + "' in the last frame; it drew:\n" + describe());
    }
    // Only an unfocused field is clicked first; the typing then goes to whatever item has focus.
    if (!edit->focused) click_at(edit->rect.center());
    type(utf8);
}

void GuiHarness::scroll_at(gui::Vec2 pos, float lines) {
    ctx_->push_event(gui::InputEvent::pointer_moved(pos));
    // The pointer moves first so that the vertical scroll of `lines` lands at pos.
    ctx_->push_event(gui::InputEvent::scroll({0, lines}));
    settle();
}

void GuiHarness::deliver(const std::vector<gui::InputEvent>& events) {
    for (const gui::InputEvent& e : events) ctx_->push_event(e);
    settle();
}

// SIZE_MAX as the limit asks for the whole stored text.
std::string GuiHarness::clipboard() const { return std::string(clipboard_->get(SIZE_MAX).view()); }

void GuiHarness::set_clipboard(std::string text) { clipboard_->set(text); }

}  // namespace orvane::test
