#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/gui/geometry.hpp"
#include "orvane/gui/item_log.hpp"
#include "orvane/gui/painter.hpp"
#include "orvane/gui/style.hpp"
#include "orvane/secret.hpp"

struct ImGuiWindow;

namespace orvane::gui {

class Context;

inline constexpr float TOP_PANEL_MIN_HEIGHT = 20;
inline constexpr float INFINITE = std::numeric_limits<float>::infinity();

// A widget id made from a text (the source text, so that a change of
// language keeps the id) within a seed.
std::uint32_t make_id(std::string_view source, std::uint32_t seed = 0);
std::uint32_t make_id(std::uint64_t value, std::uint32_t seed);
// A panel's or scope's key in the context's memory.
inline std::uint32_t ui_key(std::string_view name) { return make_id(name, 0x6f72766eu); }

enum class Direction : std::uint8_t { TopDown, LeftToRight, RightToLeft };
enum class Align : std::uint8_t { Min, Center, Max };

// How a Ui places its items. Rows centre their items vertically on a row
// height of at least the minimum interactive height; a right-to-left group
// starts at the right edge, so its first item ends up rightmost.
struct Layout {
    Direction direction = Direction::TopDown;
    Align cross = Align::Min;
    bool wrap = false;

    static constexpr Layout top_down(Align cross = Align::Min) { return {Direction::TopDown, cross, false}; }
    static constexpr Layout left_to_right(Align cross = Align::Center) {
        return {Direction::LeftToRight, cross, false};
    }
    static constexpr Layout right_to_left(Align cross = Align::Center) {
        return {Direction::RightToLeft, cross, false};
    }
    static constexpr Layout wrapping_row() { return {Direction::LeftToRight, Align::Center, true}; }
    bool horizontal() const { return direction != Direction::TopDown; }
};

enum class Sense : std::uint8_t { Hover, Click };

// What the pointer and keyboard did to a widget this frame.
struct Response {
    std::uint32_t id = 0;
    Rect rect{};
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;  // held down
    bool clicked = false;  // pressed and released over it
    bool changed = false;  // its value changed
    bool has_focus = false;
    bool gained_focus = false;
    bool lost_focus = false;
};

struct TextOptions {
    float size = 0;  // 0: the body size
    Color color{};   // transparent: the style's text colour
    // Wrap at the available width; by default labels wrap in columns and
    // in wrapping rows, not in plain rows.
    enum class Wrap : std::uint8_t { Auto, Yes, No } wrap = Wrap::Auto;
    ItemKind kind = ItemKind::Label;
};

struct ButtonOptions {
    std::string_view id{};           // source of the widget id; the text when empty
    std::string_view name{};         // accessible name; the text when empty
    float text_size = 0;             // 0: the button size (small buttons: body)
    Color text_color{};              // transparent: the state's foreground
    std::optional<Color> fill{};     // the same in every state when given
    std::optional<Stroke> stroke{};  // the same in every state when given
    std::optional<float> rounding{};
    Vec2 min_size{};  // the cell: the button is stretched to fill it
    bool frame = true;
    bool small = false;     // no vertical padding, no minimum height
    bool selected = false;  // drawn with the selection fill
    // The caller paints its own outline for the keyboard focus.
    bool own_focus_outline = false;
};

struct TextEditOptions {
    std::string_view id{};    // source of the widget id
    std::string_view name{};  // the label it is announced with
    std::string_view hint{};  // shown while the text is empty
    bool password = false;    // characters masked
    bool multiline = false;
    int rows = 4;         // multi-line height in text rows
    float width = -1;     // -1: the available width
    float text_size = 0;  // 0: the body size
    Margin margin = Margin::symmetric(4, 2);
    Color text_color{};  // transparent: the style's text colour
    Color background{};  // transparent: the recessed background
};

struct DragOptions {
    std::string_view id{};
    std::uint64_t min = 0;
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    float speed = 1;  // value change per pixel dragged
    std::string_view prefix{};
    std::string_view suffix{};
};

struct FrameStyle {
    Color fill{};
    Stroke stroke{};
    float rounding = 0;
    Margin inner_margin{};
    Layout layout = Layout::top_down();
    std::string_view scope{};  // a named scope around the content (for tests and ids)
};

struct ScrollAreaOptions {
    std::string_view id{};
    float max_height = INFINITE;  // the area is as high as its content, up to this
};

struct FooterOptions {
    std::string_view id{};  // keeps the footer's height from one frame to the next
    float gap = 0;          // space between the body and the footer, besides the item spacing
    // The body is at least as high as the room left, so that the footer
    // stands on the bottom edge; otherwise the footer follows the body.
    bool on_bottom_edge = false;
};

struct GridOptions {
    std::string_view id{};
    Vec2 spacing{8, 3};
};

class Grid;
class ComboList;

// A region of a panel or window with its own layout: the toolkit's side of
// every screen. Widgets measure themselves, take a rectangle from the layout
// (allocate) and draw there.
class Ui {
public:
    Ui(Context& ctx, ImGuiWindow* window, std::uint32_t id, Rect max_rect, Layout layout);

    Context& ctx() const { return *ctx_; }
    const Style& style() const;
    std::uint32_t id() const { return id_; }
    Layout layout() const { return layout_; }
    bool visible() const { return window_ != nullptr; }

    // ---- geometry ----
    Rect max_rect() const { return max_rect_; }
    // What the items so far took (with the start point).
    Rect min_rect() const { return min_rect_; }
    Vec2 cursor() const { return cursor_; }
    float available_width() const;
    float available_height() const;
    Vec2 available_size() const { return {available_width(), available_height()}; }
    void set_max_width(float width);
    void set_min_width(float width);
    void set_width(float width) {
        set_max_width(width);
        set_min_width(width);
    }
    void set_min_height(float height);
    // The part of the screen this Ui's window shows now (its clip rectangle,
    // screen coordinates); empty when nothing is drawn. Long lists skip the
    // layout of what lies outside it.
    Rect clip_rect() const;
    Vec2 item_spacing() const { return spacing_; }
    void set_item_spacing(Vec2 spacing) { spacing_ = spacing; }
    // Extra space along the layout's direction (the item spacing still applies).
    void add_space(float amount);

    // ---- state ----
    float opacity() const { return opacity_; }
    // Multiplies the opacity of everything this Ui draws from now on
    // (a value that is not finite changes nothing).
    void multiply_opacity(float opacity);
    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled_ && enabled; }

    // ---- allocation ----
    Rect allocate_space(Vec2 size);
    Response allocate(Vec2 size, Sense sense, std::string_view id_source);
    Response interact(Rect rect, std::uint32_t id, Sense sense);
    // Scrolls the scroll areas around this layout as little as brings `rect`
    // into their visible part (from the next frame on).
    void scroll_into_view(Rect rect);
    Painter painter() const;
    std::uint32_t widget_id(std::string_view source);

    // ---- layouts ----
    template <class F>
    void row(F&& body) {
        nested(Layout::left_to_right(), body);
    }
    template <class F>
    void row_top(F&& body) {
        nested(Layout::left_to_right(Align::Min), body);
    }
    template <class F>
    void wrapping_row(F&& body) {
        nested(Layout::wrapping_row(), body);
    }
    // The rest of the current row, laid out from its right edge leftwards.
    template <class F>
    void right_to_left(F&& body) {
        nested(Layout::right_to_left(), body);
    }
    template <class F>
    void right_to_left_top(F&& body) {
        nested(Layout::right_to_left(Align::Min), body);
    }
    template <class F>
    void column(F&& body) {
        nested(Layout::top_down(), body);
    }
    template <class F>
    void centered_column(F&& body) {
        nested(Layout::top_down(Align::Center), body);
    }
    template <class F>
    void nested(Layout layout, F&& body) {
        Ui child = begin_nested(layout);
        body(child);
        end_nested(child);
    }
    // A child area of a fixed size with its own layout. What its content
    // takes past its bottom edge (a form taller than its area in a low
    // window) lengthens the column around it by as much, after it and after
    // the rows it stands in, so that a page scrolls to the content's end;
    // nothing laid out against the area's size moves. Returns the box its
    // content took, in this frame.
    template <class F>
    Rect child(Vec2 size, Layout layout, F&& body) {
        Ui c = begin_child(size, layout);
        body(c);
        return end_child(c);
    }
    // A named scope: widget ids inside are seeded with it, and the item log
    // records it (tests find items by it).
    template <class F>
    void scope(std::string_view name, F&& body) {
        Ui c = begin_scope(name);
        body(c);
        end_scope(c);
    }
    template <class F>
    void with_id(std::uint64_t value, F&& body) {
        Ui c = begin_id(value);
        body(c);
        end_id(c);
    }
    // A frame: its background is painted behind the content once the
    // content is measured. Returns the frame's rectangle.
    template <class F>
    Rect frame(const FrameStyle& frame_style, F&& body) {
        Ui c = begin_framed(frame_style);
        body(c);
        return end_framed(c, frame_style);
    }
    // A vertical scroll area as high as its content, at most max_height and
    // at most the height left in the layout. The content itself is not
    // bounded: an area inside another that scrolls takes the height its own
    // content needs in this frame, whatever the page around it held before.
    template <class F>
    void scroll_area(const ScrollAreaOptions& options, F&& body) {
        Ui c = begin_scroll(options, -1, 0);
        if (c.visible()) body(c);
        end_scroll(c);
    }
    // A vertical scroll area of `count` rows of a fixed height (the item
    // spacing between them), as high as its rows up to max_height, that
    // calls `body(ui, index)` only for the rows in view.
    template <class F>
    void scroll_rows(const ScrollAreaOptions& options, float row_height, std::size_t count, F&& body) {
        Ui c = begin_scroll(options, row_height, count);
        if (c.visible()) {
            auto [first, last] = c.visible_rows(row_height, count);
            for (std::size_t i = first; i < last; ++i) {
                Ui r = c.begin_row_at(i, row_height);
                body(r, i);
                c.end_row_at(r);
            }
        }
        end_scroll(c);
    }
    // A column with a footer below its body. The footer's height (as it was
    // last drawn) and the gap are reserved at the bottom first, and the body
    // is laid out in the height that is left, so that a body taking all it
    // is given (a scroll area) never pushes the footer out. A footer that
    // draws nothing takes no room, its gap neither. When the footer's height
    // changes, the frame is laid out again before it is shown.
    template <class Body, class Footer>
    void column_with_footer(const FooterOptions& options, Body&& body, Footer&& footer) {
        Ui b = begin_footer_body(options);
        body(b);
        Ui f = begin_footer(b, options);
        footer(f);
        end_footer(f);
    }
    // Items of one height in a long list inside a scroll area (see
    // UniformList); `body(list)` adds them.
    template <class F>
    void uniform_list(std::string_view id, F&& body);
    // A header that opens and closes its indented body; the open state is
    // kept per shown text. Returns whether it is open.
    template <class F>
    bool collapsing(std::string_view text, bool default_open, F&& body) {
        bool open = collapsing_header(text, default_open);
        if (open) {
            Ui c = begin_indent();
            body(c);
            end_nested(c);
        }
        return open;
    }
    template <class F>
    void grid(const GridOptions& options, F&& body);
    // A drop-down chooser showing `selected_text`, labelled `label`.
    template <class F>
    Response combo_box(std::string_view label, std::string_view id, std::string_view selected_text, F&& body);

    // ---- widgets ----
    Response label(std::string_view text, const TextOptions& options = {});
    Response button(std::string_view text, const ButtonOptions& options = {});
    Response small_button(std::string_view text, std::string_view id = {});
    Response selectable(bool selected, std::string_view text, std::string_view id = {}, float text_size = 0);
    Response checkbox(bool& value, std::string_view text, std::string_view id = {});
    Response text_edit(std::string& text, const TextEditOptions& options);
    Response text_edit(SecretBuffer& text, const TextEditOptions& options);
    Response drag_value(std::uint64_t& value, const DragOptions& options);
    void separator();
    void spinner(float size = 0);
    // The text shown beside the pointer while it rests on the widget.
    void tooltip(const Response& response, std::string_view text);

    // Adds a record of something drawn to the frame's item log, with this
    // layout's scope, opacity and enabled state.
    void record(ItemRecord record);
    float text_size_or(float size, float fallback) const { return size > 0 ? size : fallback; }
    Color text_color_or(Color color) const;

private:
    friend class Context;
    friend class Grid;
    friend class ComboList;
    friend class UniformList;

    // ---- building blocks of the templates above ----
    Ui begin_nested(Layout layout);
    void end_nested(Ui& child);
    Ui begin_child(Vec2 size, Layout layout);
    Rect end_child(Ui& child);
    Ui begin_scope(std::string_view name);
    void end_scope(Ui& child);
    Ui begin_id(std::uint64_t value);
    void end_id(Ui& child);
    Ui begin_framed(const FrameStyle& frame_style);
    Rect end_framed(Ui& content, const FrameStyle& frame_style);
    Ui begin_scroll(const ScrollAreaOptions& options, float row_height, std::size_t rows);
    void end_scroll(Ui& area);
    std::pair<std::size_t, std::size_t> visible_rows(float row_height, std::size_t count) const;
    Ui begin_row_at(std::size_t index, float row_height);
    void end_row_at(Ui& row);
    Ui begin_footer_body(const FooterOptions& options);
    Ui begin_footer(Ui& body, const FooterOptions& options);
    void end_footer(Ui& footer);
    bool collapsing_header(std::string_view text, bool default_open);
    Ui begin_indent();
    bool begin_combo(std::string_view label, std::string_view id, std::string_view selected_text, Response& response);
    void end_combo();

    Rect next_rect(Vec2 size);
    void advance(const Rect& rect);
    // Content that ran `bottom` past the box it was given: a column makes
    // room for it after the box; a row hands it on to the layout around it.
    void carry_overflow(const Rect& allocated, float bottom);
    std::uint32_t next_child_id();
    float row_height() const;
    bool wraps_labels() const;
    Response text_edit_impl(void* buffer_owner, bool secret, const TextEditOptions& options);
    // The toolkit's outline of the widget holding the keyboard focus: the
    // selection stroke, inside the rectangle.
    void paint_focus_outline(const Response& response, float rounding);

    Context* ctx_;
    ImGuiWindow* window_;
    std::uint32_t id_;
    std::uint32_t children_ = 0;
    Rect max_rect_{};
    Rect min_rect_{};
    Vec2 start_{};
    Vec2 cursor_{};
    Layout layout_;
    Vec2 spacing_{};
    float row_height_ = 0;       // horizontal layouts: the height items are centred on
    float measured_height_ = 0;  // horizontal layouts: the tallest item this frame
    float line_top_ = 0;         // wrapping rows
    float line_bottom_ = 0;
    float opacity_ = 1;
    bool enabled_ = true;
    bool scoped_ = false;
    bool id_pushed_ = false;
    std::size_t splitter_ = 0;
    std::uint32_t frame_key_ = 0;
    Vec2 frame_origin_{};
    Vec2 outer_size_{};
    Vec2 remembered_{};
    float scroll_content_height_ = -1;
    // Rows: how far below them the content of a child area ran.
    float overflow_bottom_ = -INFINITE;
};

// Cells of a grid: the columns are as wide as their widest cell of the
// previous frame.
class Grid {
public:
    Grid(Ui& parent, const GridOptions& options);
    template <class F>
    void cell(F&& body) {
        Ui c = begin_cell();
        body(c);
        end_cell(c);
    }
    void end_row();
    void finish();

private:
    Ui begin_cell();
    void end_cell(Ui& cell);

    Ui* parent_;
    std::uint32_t key_;
    Vec2 spacing_{};
    std::vector<float>* widths_;
    std::vector<float> measured_{};
    Vec2 origin_{};
    float row_top_ = 0;
    float row_height_ = 0;
    float right_ = 0;
    std::size_t column_ = 0;
    std::size_t cells_ = 0;
};

// Items of one height in a long list inside a scroll area: an item that lies
// wholly outside the visible part is not drawn, only given its room (a run of
// such items in one piece), so a list of thousands costs what the few in view
// cost. The height is that of the items drawn, kept from one frame to the
// next; before any was measured every item is drawn. A frame that finds the
// height changed is laid out again before it is shown.
class UniformList {
public:
    // The next item of the list, drawn by `body(ui)` into the layout the
    // list stands in, unless it is out of view.
    template <class F>
    void item(F&& body) {
        if (skip_next()) return;
        flush();
        float top = ui_->cursor_.y;
        body(*ui_);
        height_ = ui_->cursor_.y - top - ui_->spacing_.y;
    }

private:
    friend class Ui;
    UniformList(Ui& ui, std::string_view id);
    bool skip_next();
    void flush();
    void finish();

    Ui* ui_;
    std::uint32_t key_;
    Rect visible_;
    float remembered_ = 0;
    float height_ = 0;
    std::size_t skipped_ = 0;
};

// The entries of an open drop-down chooser.
class ComboList {
public:
    explicit ComboList(Ui& ui) : ui_(&ui) {}
    // One entry; true when it was chosen this frame.
    bool option(bool selected, std::string_view text, std::string_view id = {});

private:
    Ui* ui_;
};

template <class F>
void Ui::grid(const GridOptions& options, F&& body) {
    Grid g(*this, options);
    body(g);
    g.finish();
}

template <class F>
void Ui::uniform_list(std::string_view id, F&& body) {
    UniformList list(*this, id);
    body(list);
    list.finish();
}

template <class F>
Response Ui::combo_box(std::string_view label, std::string_view id, std::string_view selected_text, F&& body) {
    Response response;
    if (begin_combo(label, id, selected_text, response)) {
        ComboList list(*this);
        body(list);
        end_combo();
    }
    return response;
}

}  // namespace orvane::gui
