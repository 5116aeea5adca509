/*
 * Lays out widgets in rectangles for the toolkit. A Ui holds a max_rect_ to fill, a cursor_ that
 * advance() moves in its layout's direction, and a min_rect_ that grows to cover everything
 * placed. Nested, child, framed, scroll, footer, row and grid layouts each build a child Ui over
 * part of the parent's space, and the matching end call folds the child's extent back into the
 * parent. Sizes known only after layout (row heights, frame sizes, footer height, column widths,
 * list item height) are stored in the context by key and read on the next pass; when one changes,
 * request_relayout asks for another pass. Every begin_* needs its end_* in nesting order, because
 * they push and pop ids, scopes and draw-list splitters.
 */
#include "orvane/gui/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "orvane/gui/context.hpp"

namespace orvane::gui {

// The id is a hash of the bytes under a seed. Child ids are seeded with the parent's id, so the
// same source gives different ids under different parents.
std::uint32_t make_id(std::string_view source, std::uint32_t seed) {
    return ImHashData(source.data(), source.size(), seed);
}

std::uint32_t make_id(std::uint64_t value, std::uint32_t seed) { return ImHashData(&value, sizeof value, seed); }

namespace {

Vec2 start_point(const Rect& r, Layout layout) {
    switch (layout.direction) {
        case Direction::TopDown:
            // A centred top-down layout starts at the horizontal centre and a Max layout at the
            // right edge. The cursor still starts at max_rect_.min, so start_ and cursor_ can
            // differ.
            if (layout.cross == Align::Center) return {r.center().x, r.min.y};
            if (layout.cross == Align::Max) return {r.max.x, r.min.y};
            return r.min;
        case Direction::LeftToRight: return r.min;
        case Direction::RightToLeft: return {r.max.x, r.min.y};
    }
    return r.min;
}

}  // namespace

Ui::Ui(Context& ctx, ImGuiWindow* window, std::uint32_t id, Rect max_rect, Layout layout)
    : ctx_(&ctx), window_(window), id_(id), max_rect_(max_rect), layout_(layout) {
    spacing_ = ctx.style().spacing.item_spacing;
    start_ = start_point(max_rect_, layout_);
    // A right-to-left layout places items leftward from the right edge, so its cursor starts
    // there.
    cursor_ = layout_.direction == Direction::RightToLeft ? Vec2{max_rect_.max.x, max_rect_.min.y} : max_rect_.min;
    min_rect_ = {start_, start_};
    line_top_ = line_bottom_ = max_rect_.min.y;
    if (layout_.horizontal()) {
        float interact = ctx.style().spacing.interact_size.y;
        // A non-wrapping row uses the height remembered for its id from the last pass, so that
        // items centre on the tallest one before it is laid out again. It never goes below the
        // interaction height. A wrapping row uses just the interaction height.
        row_height_ = layout_.wrap ? interact : std::max(interact, ctx.remembered_size(id_).y);
    }
}

const Style& Ui::style() const { return ctx_->style(); }

float Ui::available_width() const {
    switch (layout_.direction) {
        case Direction::TopDown: return std::max(0.0f, max_rect_.width());
        // In a row, the available width runs from the cursor to the far edge, which is the right
        // edge left to right and the left edge right to left.
        case Direction::LeftToRight: return std::max(0.0f, max_rect_.max.x - cursor_.x);
        case Direction::RightToLeft: return std::max(0.0f, cursor_.x - max_rect_.min.x);
    }
    return 0;
}

float Ui::available_height() const {
    // In a row, the available height is measured from the current line's top, not from the cursor.
    if (layout_.horizontal()) return std::max(0.0f, max_rect_.max.y - line_top_);
    return std::max(0.0f, max_rect_.max.y - cursor_.y);
}

Rect Ui::clip_rect() const {
    if (window_ == nullptr) return {};
    return {{window_->ClipRect.Min.x, window_->ClipRect.Min.y}, {window_->ClipRect.Max.x, window_->ClipRect.Max.y}};
}

void Ui::set_max_width(float width) {
    // The test !(width >= 0) rejects NaN as well as negative widths.
    if (!(width >= 0)) return;
    if (layout_.direction == Direction::RightToLeft) {
        // A right-to-left layout is narrowed from its left edge, so its start stays on the right.
        max_rect_.min.x = std::max(max_rect_.min.x, max_rect_.max.x - width);
    } else if (layout_.direction == Direction::TopDown && layout_.cross == Align::Center) {
        // A centred column shrinks about its centre and never widens. For example, 0..400 with
        // width 200 becomes 100..300.
        float c = max_rect_.center().x;
        float half = std::min(width, max_rect_.width()) * 0.5f;
        max_rect_.min.x = c - half;
        max_rect_.max.x = c + half;
    } else {
        max_rect_.max.x = std::min(max_rect_.max.x, max_rect_.min.x + width);
    }
}

void Ui::set_min_width(float width) {
    if (!(width >= 0)) return;
    if (layout_.direction == Direction::RightToLeft) {
        // Right to left, min_rect_ grows leftward, and max_rect_ is widened so that it still
        // contains it.
        min_rect_.min.x = std::min(min_rect_.min.x, min_rect_.max.x - width);
        max_rect_.min.x = std::min(max_rect_.min.x, min_rect_.min.x);
    } else {
        min_rect_.max.x = std::max(min_rect_.max.x, min_rect_.min.x + width);
        max_rect_.max.x = std::max(max_rect_.max.x, min_rect_.max.x);
    }
}

void Ui::set_min_height(float height) {
    if (!(height >= 0)) return;
    min_rect_.max.y = std::max(min_rect_.max.y, min_rect_.min.y + height);
}

void Ui::add_space(float amount) {
    // Non-finite amounts are ignored, because they would poison the cursor.
    if (!std::isfinite(amount)) return;
    switch (layout_.direction) {
        case Direction::TopDown:
            cursor_.y += amount;
            min_rect_.max.y = std::max(min_rect_.max.y, cursor_.y);
            break;
        case Direction::LeftToRight:
            cursor_.x += amount;
            min_rect_.max.x = std::max(min_rect_.max.x, cursor_.x);
            break;
        case Direction::RightToLeft:
            cursor_.x -= amount;
            min_rect_.min.x = std::min(min_rect_.min.x, cursor_.x);
            break;
    }
    // The toolkit window is told the new bottom so that its content size and scroll range cover
    // the space.
    if (window_ != nullptr) {
        window_->DC.CursorMaxPos.y = std::max(window_->DC.CursorMaxPos.y, min_rect_.max.y);
        window_->DC.IdealMaxPos.y = std::max(window_->DC.IdealMaxPos.y, min_rect_.max.y);
    }
}

void Ui::multiply_opacity(float opacity) {
    if (!std::isfinite(opacity)) return;
    // Opacities multiply, each clamped to [0, 1]. For example, 0.8 then 0.5 gives 0.4.
    opacity_ *= std::clamp(opacity, 0.0f, 1.0f);
}

float Ui::row_height() const { return row_height_; }

bool Ui::wraps_labels() const { return layout_.direction == Direction::TopDown || layout_.wrap; }

// next_rect computes where an item of this size would go, without moving the cursor; advance()
// commits it.
Rect Ui::next_rect(Vec2 size) {
    size = size.max({0, 0});
    switch (layout_.direction) {
        case Direction::TopDown: {
            float x = max_rect_.min.x;
            // A centred item that is wider than the column is pinned to its left edge. For
            // example, in 0..400 an item 100 wide gets x = 150.
            if (layout_.cross == Align::Center) x = std::max(max_rect_.min.x, max_rect_.center().x - size.x * 0.5f);
            if (layout_.cross == Align::Max) x = max_rect_.max.x - size.x;
            return Rect::from_min_size({x, cursor_.y}, size);
        }
        case Direction::LeftToRight:
        case Direction::RightToLeft: {
            // A wrap happens only when something is already on the line and the item would cross
            // the right edge. The next line starts below the line's lowest item plus spacing: a
            // line bottom of 30 with spacing 4 gives a top of 34.
            if (layout_.wrap && cursor_.x > max_rect_.min.x && cursor_.x + size.x > max_rect_.max.x) {
                line_top_ = line_bottom_ + spacing_.y;
                line_bottom_ = line_top_;
                cursor_ = {max_rect_.min.x, line_top_};
            }
            float y = line_top_;
            // Items shorter than the row height are centred in the row, or pushed to its bottom
            // for Max.
            if (layout_.cross == Align::Center && size.y < row_height_) y += (row_height_ - size.y) * 0.5f;
            if (layout_.cross == Align::Max && size.y < row_height_) y += row_height_ - size.y;
            // Right to left, the cursor marks the item's right edge.
            float x = layout_.direction == Direction::LeftToRight ? cursor_.x : cursor_.x - size.x;
            return Rect::from_min_size({x, y}, size);
        }
    }
    return Rect::from_min_size(cursor_, size);
}

void Ui::advance(const Rect& rect) {
    // min_rect_ grows to cover every committed item.
    min_rect_ = min_rect_.united(rect);
    switch (layout_.direction) {
        case Direction::TopDown: cursor_.y = rect.max.y + spacing_.y; break;
        case Direction::LeftToRight: cursor_.x = rect.max.x + spacing_.x; break;
        case Direction::RightToLeft: cursor_.x = rect.min.x - spacing_.x; break;
    }
    if (layout_.horizontal()) {
        // measured_height_ tracks the tallest item of a row; end_nested stores it for the next
        // pass's row height.
        measured_height_ = std::max(measured_height_, rect.height());
        line_bottom_ = std::max(line_bottom_, rect.max.y);
    }
    // The toolkit window is told the item's far corner, so that its content size includes it.
    if (window_ != nullptr) {
        ImVec2 m{rect.max.x, rect.max.y};
        window_->DC.CursorMaxPos = ImMax(window_->DC.CursorMaxPos, m);
        window_->DC.IdealMaxPos = ImMax(window_->DC.IdealMaxPos, m);
    }
}

Rect Ui::allocate_space(Vec2 size) {
    Rect r = next_rect(size);
    advance(r);
    return r;
}

// An empty source gets its id from a running count under a different seed from next_child_id's.
std::uint32_t Ui::widget_id(std::string_view source) {
    // An empty source would be the window's own id; such a widget gets one
    // from its place in the layout instead.
    if (source.empty()) return make_id(static_cast<std::uint64_t>(children_++), id_ ^ 0x9e3779b9u);
    if (window_ == nullptr) return make_id(source, id_);
    // With a window, the toolkit's id stack is used, so ids pushed by scopes or rows make the same
    // source distinct.
    return window_->GetID(source.data(), source.data() + source.size());
}

std::uint32_t Ui::next_child_id() { return make_id(static_cast<std::uint64_t>(children_++), id_); }

// The space is committed first, then given an id and its interaction.
Response Ui::allocate(Vec2 size, Sense sense, std::string_view id_source) {
    Rect r = allocate_space(size);
    return interact(r, widget_id(id_source), sense);
}

Response Ui::interact(Rect rect, std::uint32_t id, Sense sense) {
    Response r;
    r.id = id;
    r.rect = rect;
    r.enabled = enabled_;
    if (window_ == nullptr) return r;
    ImRect bb({rect.min.x, rect.min.y}, {rect.max.x, rect.max.y});
    // The disabled flag is pushed so that the toolkit treats the item as disabled while adding it
    // and testing input.
    if (!enabled_) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    if (ImGui::ItemAdd(bb, id)) {
        if (sense == Sense::Click) {
            bool hovered = false;
            bool held = false;
            r.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
            r.hovered = hovered;
            r.pressed = held;
        } else {
            r.hovered = ImGui::ItemHoverable(bb, id);
        }
    }
    if (!enabled_) ImGui::PopItemFlag();
    // A disabled item is reported as never clicked or pressed, whatever the toolkit answered.
    if (!enabled_) r.clicked = r.pressed = false;
    // Only enabled clickable items join the keyboard focus order.
    if (sense == Sense::Click && enabled_) {
        ctx_->add_focus_stop(id, window_, rect, false, opacity_);
        r.has_focus = ctx_->keyboard_focused(id);
    }
    return r;
}

Painter Ui::painter() const {
    // A disabled Ui also scales by the style's disabled opacity. For example, 0.8 with a disabled
    // opacity of 0.5 paints at 0.4. With no window there is no draw list, and nothing is logged
    // either.
    float opacity = opacity_ * (enabled_ ? 1.0f : ctx_->style().visuals.disabled_opacity);
    ImDrawList* dl = window_ != nullptr ? window_->DrawList : nullptr;
    return Painter(dl, dl != nullptr ? &ctx_->log() : nullptr, &ctx_->fonts(), opacity);
}

Color Ui::text_color_or(Color color) const { return color.a != 0 ? color : style().visuals.text_color(); }

void Ui::record(ItemRecord record) {
    ItemLog& log = ctx_->log();
    // Each string passes through the log's keep before the record is added. The record takes the
    // current scope and this Ui's enabled state and opacity, computed as in painter().
    record.text = log.keep(record.text);
    record.id_source = log.keep(record.id_source);
    record.name = log.keep(record.name);
    record.scope = ctx_->kept_scope();
    record.enabled = record.enabled && enabled_;
    record.opacity = opacity_ * (enabled_ ? 1.0f : style().visuals.disabled_opacity);
    log.add(record);
}

// ---- nested layouts ----

Ui Ui::begin_nested(Layout layout) {
    // The child gets the rest of the parent's space from the cursor: below it in a column, right
    // of it left to right, and left of it right to left. In a row, the child starts at the current
    // line's top.
    Rect r = max_rect_;
    switch (layout_.direction) {
        case Direction::TopDown: r.min.y = cursor_.y; break;
        case Direction::LeftToRight: r.min = {cursor_.x, line_top_}; break;
        case Direction::RightToLeft:
            r.min.y = line_top_;
            r.max.x = cursor_.x;
            break;
    }
    Ui child(*ctx_, window_, next_child_id(), r, layout);
    child.opacity_ = opacity_;
    child.enabled_ = enabled_;
    // A group inside a row centres its items on the row's height.
    if (layout.horizontal() && layout_.horizontal()) child.row_height_ = std::max(child.row_height_, row_height_);
    return child;
}

void Ui::end_nested(Ui& child) {
    // A non-wrapping row stores its measured height under its own id, which the constructor reads
    // next pass. Relayout is requested only when the old or new height exceeds the interaction
    // height, because the constructor never uses a row height below it, so changes under it alter
    // nothing.
    if (child.layout_.horizontal() && !child.layout_.wrap) {
        Vec2 before = ctx_->remembered_size(child.id_);
        if (before.y != child.measured_height_) {
            ctx_->remember_size(child.id_, {0, child.measured_height_});
            if (child.measured_height_ > ctx_->style().spacing.interact_size.y ||
                before.y > ctx_->style().spacing.interact_size.y) {
                ctx_->request_relayout();
            }
        }
    }
    // The measured height is saved first, because advance() raises it to the child's whole box,
    // which includes the space the centring added.
    float measured = measured_height_;
    advance(child.min_rect_);
    // A group in a row centres its items on the row's height, so its box
    // holds the space above them too: the row measures the group's items,
    // or a row measured too high would only shrink by halves, frame by frame.
    if (child.layout_.horizontal() && !child.layout_.wrap && layout_.horizontal()) {
        measured_height_ = std::max(measured, child.measured_height_);
    }
    // Overflow from the child is passed up to this Ui.
    carry_overflow(child.min_rect_, child.overflow_bottom_);
}

void Ui::carry_overflow(const Rect& allocated, float bottom) {
    // Sizes summed in another order than they were laid out differ by a
    // rounding error, which is no overflow.
    constexpr float ROUNDING_SLACK = 1.0f / 1024;
    // Bottoms within the slack of the allocated edge are not overflow, and neither is NaN.
    if (!(bottom > allocated.max.y + ROUNDING_SLACK)) return;
    // A row only remembers its lowest overflow for its own parent. A column pushes its cursor down
    // by the overflow: an allocated bottom of 100 with content reaching 120 adds 20.
    if (layout_.horizontal()) {
        overflow_bottom_ = std::max(overflow_bottom_, bottom);
    } else {
        add_space(bottom - allocated.max.y);
    }
}

Ui Ui::begin_child(Vec2 size, Layout layout) {
    // The child's fixed space is only computed here; end_child commits it.
    Rect r = next_rect(size);
    Ui child(*ctx_, window_, next_child_id(), r, layout);
    child.opacity_ = opacity_;
    child.enabled_ = enabled_;
    child.outer_size_ = size;
    child.frame_origin_ = r.min;
    return child;
}

Rect Ui::end_child(Ui& child) {
    // The parent advances by the declared outer size, whatever the content used. Content below
    // that size is carried up as overflow, and the content's own rect is returned.
    Rect area = Rect::from_min_size(child.frame_origin_, child.outer_size_);
    advance(area);
    carry_overflow(area, std::max(child.min_rect_.max.y, child.overflow_bottom_));
    return child.min_rect_;
}

Ui Ui::begin_scope(std::string_view name) {
    // A scope is a copy of this Ui with a new id and its own child count. It pushes both the
    // context scope and the toolkit id.
    Ui c = *this;
    c.scoped_ = true;
    c.id_ = make_id(name, id_);
    c.children_ = 0;
    ctx_->push_scope(name);
    if (window_ != nullptr) ImGui::PushID(name.data(), name.data() + name.size());
    return c;
}

void Ui::end_scope(Ui& c) {
    if (window_ != nullptr) ImGui::PopID();
    ctx_->pop_scope();
    std::uint32_t id = id_;
    std::uint32_t children = children_ + 1;
    *this = c;
    id_ = id;
    children_ = children;
    scoped_ = false;
}

Ui Ui::begin_id(std::uint64_t value) {
    Ui c = *this;
    c.id_ = make_id(value, id_);
    c.children_ = 0;
    // The toolkit id is the value hashed over the top of the window's id stack, pushed as is;
    // end_id pops it.
    if (window_ != nullptr) ImGui::PushOverrideID(ImHashData(&value, sizeof value, window_->IDStack.back()));
    return c;
}

void Ui::end_id(Ui& c) {
    if (window_ != nullptr) ImGui::PopID();
    std::uint32_t id = id_;
    // As in end_scope: the extent comes back, while the id stays and the child count goes up by
    // one.
    std::uint32_t children = children_ + 1;
    *this = c;
    id_ = id;
    children_ = children;
}

// ---- frames ----

Ui Ui::begin_framed(const FrameStyle& fs) {
    std::uint32_t key = next_child_id();
    // The size remembered from the last pass places the frame. Centred or right-aligned frames,
    // and frames in rows, need their size before their content is laid out.
    Vec2 remembered = ctx_->remembered_size(key);
    Rect guess = next_rect(remembered);
    Vec2 origin = guess.min;
    const Margin& m = fs.inner_margin;
    // The content area runs from the frame's origin inside the margins to the far edges of the
    // parent's space.
    Rect content{{origin.x + m.left, origin.y + m.top}, {max_rect_.max.x - m.right, max_rect_.max.y - m.bottom}};
    if (layout_.direction == Direction::RightToLeft || layout_.cross == Align::Center) {
        // Right to left or centred, the right edge comes from the remembered width, so the content
        // fills the frame's remembered place.
        if (remembered.x > 0) content.max.x = origin.x + remembered.x - m.right;
    }
    if (layout_.horizontal())
        content.max.y = std::max(content.min.y, line_top_ + std::max(row_height_, remembered.y) - m.bottom);
    content.max = content.max.max(content.min);
    Ui c(*ctx_, window_, key, content, fs.layout);
    c.opacity_ = opacity_;
    c.enabled_ = enabled_;
    c.frame_key_ = key;
    c.frame_origin_ = origin;
    c.remembered_ = remembered;
    if (window_ != nullptr) {
        // The draw list is split into two channels. Content draws on channel 1, and end_framed
        // paints the background on channel 0, so it ends up underneath.
        ImDrawListSplitter* splitter = ctx_->acquire_splitter();
        splitter->Split(window_->DrawList, 2);
        splitter->SetCurrentChannel(window_->DrawList, 1);
    }
    if (!fs.scope.empty()) {
        ctx_->push_scope(fs.scope);
        if (window_ != nullptr) ImGui::PushID(fs.scope.data(), fs.scope.data() + fs.scope.size());
    }
    return c;
}

Rect Ui::end_framed(Ui& c, const FrameStyle& fs) {
    const Margin& m = fs.inner_margin;
    Rect inner = c.min_rect_;
    // The outer rect is what the content used plus the margins, not the guessed rect.
    Rect outer{{inner.min.x - m.left, inner.min.y - m.top}, {inner.max.x + m.right, inner.max.y + m.bottom}};
    if (window_ != nullptr) {
        ImDrawListSplitter* splitter = ctx_->current_splitter();
        // The background goes to channel 0, then the channels merge back so that it lies under the
        // content drawn earlier.
        splitter->SetCurrentChannel(window_->DrawList, 0);
        Painter p = painter();
        p.rect_filled(outer, fs.rounding, fs.fill);
        if (fs.stroke.width > 0) p.rect_stroke(outer, fs.rounding, fs.stroke, StrokeKind::Inside);
        splitter->Merge(window_->DrawList);
        ctx_->release_splitter();
    }
    ItemRecord rec;
    rec.kind = ItemKind::Frame;
    rec.id = c.frame_key_;
    rec.id_source = fs.scope;
    rec.rect = outer;
    rec.inner = {{outer.min.x + m.left, outer.min.y + m.top}, {outer.max.x - m.right, outer.max.y - m.bottom}};
    rec.fill = fs.fill;
    rec.stroke = fs.stroke.color;
    rec.stroke_width = fs.stroke.width;
    rec.rounding = fs.rounding;
    record(rec);
    // The scope is popped only after record(), so the frame's own record carries its scope.
    if (!fs.scope.empty()) {
        if (window_ != nullptr) ImGui::PopID();
        ctx_->pop_scope();
    }
    advance(outer);
    // The new size is always stored, but a relayout is needed only when the frame's place depends
    // on its size: in a row, or in a column aligned to Center or Max.
    if (outer.size() != c.remembered_) {
        ctx_->remember_size(c.frame_key_, outer.size());
        bool placed_by_size = layout_.horizontal() || layout_.cross != Align::Min;
        if (placed_by_size) ctx_->request_relayout();
    }
    return outer;
}

// ---- scroll areas ----

Ui Ui::begin_scroll(const ScrollAreaOptions& options, float row_height, std::size_t rows) {
    std::uint32_t key = widget_id(options.id);
    float content_height;
    bool known = row_height >= 0;
    if (known) {
        // With a known row height, the content height is exact. For example, 10 rows of 20 with
        // spacing 4 give 236, and no rows give 0.
        content_height =
            rows == 0 ? 0 : static_cast<float>(rows) * row_height + static_cast<float>(rows - 1) * spacing_.y;
    } else {
        Vec2 remembered = ctx_->remembered_size(key);
        // Otherwise the content height remembered from the last pass is used, or no bound at all
        // before it has been measured.
        content_height = remembered.y > 0 ? remembered.y : INFINITE;
    }
    // The area is as high as the smallest of the limit, the content and the space left.
    float height = std::min({options.max_height, content_height, available_height()});
    // Nothing bounds it yet (content not measured, in a page that scrolls
    // itself): the frame is laid out again once the content is measured.
    if (!std::isfinite(height)) height = 1;
    height = std::max(height, 1.0f);
    Rect outer = next_rect({available_width(), height});
    if (window_ == nullptr) {
        Ui none(*ctx_, nullptr, key, outer, Layout::top_down());
        none.frame_origin_ = outer.min;
        none.outer_size_ = outer.size();
        return none;
    }
    // The toolkit shows the scroll bar when the content it measured the frame
    // before is higher than the area was then: in a frame that changes the
    // area's height, that is the last frame's answer (a bar beside content
    // that fits now, or none beside content that no longer does), with the
    // content laid out in the wrong width. What fits is known here.
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
    const std::uint32_t shown_key = make_id(std::string_view("shown-height"), key);
    const float shown = ctx_->remembered_size(shown_key).y;
    // The scroll bar is forced on or off only in a frame whose height changed from a shown one.
    // For example, content 236.7 counts as 236 and does not exceed a height of 236, so there is no
    // bar.
    if (shown != height) {
        ctx_->remember_size(shown_key, {0, height});
        if (shown > 0 && std::isfinite(content_height)) {
            // It counts whole pixels of content.
            flags |= std::trunc(content_height) > height ? ImGuiWindowFlags_AlwaysVerticalScrollbar
                                                         : ImGuiWindowFlags_NoScrollbar;
        }
    }
    ImGui::SetCursorScreenPos({outer.min.x, outer.min.y});
    char name[96];
    // The key in hex names the child window, so each area keeps its own toolkit window.
    std::snprintf(name, sizeof name, "##scroll%08x", key);
    ImGui::BeginChild(name, {outer.width(), outer.height()}, false, flags);
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    Rect content{{w->DC.CursorPos.x, w->DC.CursorPos.y}, {w->WorkRect.Max.x, w->DC.CursorPos.y + outer.height()}};
    // What scrolls is as high as it needs: its height is not the visible one.
    Ui area(*ctx_, w, key, {content.min, {content.max.x, INFINITE}}, Layout::top_down());
    area.opacity_ = opacity_;
    area.enabled_ = enabled_;
    area.frame_key_ = key;
    area.frame_origin_ = outer.min;
    area.outer_size_ = outer.size();
    // -1 tells end_scroll that the height must be measured and remembered.
    area.scroll_content_height_ = known ? content_height : -1;
    ItemRecord rec;
    rec.kind = ItemKind::ScrollArea;
    rec.id = key;
    rec.id_source = options.id;
    rec.rect = outer;
    rec.inner = content;
    record(rec);
    return area;
}

std::pair<std::size_t, std::size_t> Ui::visible_rows(float row_height, std::size_t count) const {
    // Rows are counted from the top of the content in steps of row height plus spacing. For
    // example, scroll 100, inner height 200 and step 24 give rows 4 to 14, capped at count. One
    // extra row is included at the end.
    if (window_ == nullptr || count == 0) return {0, 0};
    float step = row_height + spacing_.y;
    // A step that is not positive cannot locate rows, so every row is returned.
    if (!(step > 0)) return {0, count};
    float top = window_->Scroll.y;
    float bottom = top + window_->InnerRect.GetHeight();
    auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(top / step)));
    auto last = static_cast<std::size_t>(std::max(0.0f, std::ceil(bottom / step))) + 1;
    return {std::min(first, count), std::min(last, count)};
}

Ui Ui::begin_row_at(std::size_t index, float row_height) {
    // Row n is placed at start_.y + n × step, independent of the cursor, so rows outside the
    // visible range need no layout.
    float step = row_height + spacing_.y;
    Rect r{{max_rect_.min.x, start_.y + static_cast<float>(index) * step},
           {max_rect_.max.x, start_.y + static_cast<float>(index) * step + row_height}};
    Ui row(*ctx_, window_, make_id(static_cast<std::uint64_t>(index), id_), r, Layout::top_down());
    row.opacity_ = opacity_;
    row.enabled_ = enabled_;
    // The row index is pushed as a toolkit id so that widgets repeated in each row stay distinct;
    // end_row_at pops it.
    if (window_ != nullptr) ImGui::PushID(static_cast<int>(index));
    return row;
}

void Ui::end_row_at(Ui&) {
    if (window_ != nullptr) ImGui::PopID();
}

void Ui::end_scroll(Ui& area) {
    if (area.window_ != nullptr) {
        float height = area.scroll_content_height_ >= 0 ? area.scroll_content_height_ : area.min_rect_.height();
        ImGuiWindow* w = area.window_;
        // The child window's content extends to the full content height, so the scroll range
        // covers rows that were never laid out.
        w->DC.CursorMaxPos.y = std::max(w->DC.CursorMaxPos.y, area.start_.y + height);
        w->DC.IdealMaxPos.y = std::max(w->DC.IdealMaxPos.y, area.start_.y + height);
        // A measured height is stored and triggers relayout when it changes; begin_scroll reads it
        // next pass.
        if (area.scroll_content_height_ < 0) {
            Vec2 before = ctx_->remembered_size(area.frame_key_);
            if (before.y != height) {
                ctx_->remember_size(area.frame_key_, {0, height});
                ctx_->request_relayout();
            }
        }
        ImGui::EndChild();
    }
    // The parent advances by the visible outer rect, not the content height.
    advance(Rect::from_min_size(area.frame_origin_, area.outer_size_));
}

// ---- columns with a footer ----

Ui Ui::begin_footer_body(const FooterOptions& options) {
    std::uint32_t key = make_id(options.id, id_);
    // The footer's height from the last pass, plus spacing and gap, is reserved at the bottom of
    // the body. The first pass reserves nothing.
    float footer = ctx_->remembered_size(key).y;
    float reserved = footer > 0 ? footer + spacing_.y + options.gap : 0;
    Ui body = begin_nested(Layout::top_down());
    body.max_rect_.max.y = std::max(body.max_rect_.min.y, body.max_rect_.max.y - reserved);
    body.frame_key_ = key;
    body.remembered_ = {0, footer};
    return body;
}

Ui Ui::begin_footer(Ui& body, const FooterOptions& options) {
    // With on_bottom_edge, the body is stretched to its bottom, so the footer lands on the
    // reserved space at the bottom.
    if (options.on_bottom_edge) body.set_min_height(body.max_rect_.max.y - body.min_rect_.min.y);
    end_nested(body);
    Rect r = max_rect_;
    // The footer starts below the body's end, after the gap.
    r.min.y = cursor_.y + options.gap;
    Ui footer(*ctx_, window_, next_child_id(), r, Layout::top_down());
    footer.opacity_ = opacity_;
    footer.enabled_ = enabled_;
    footer.frame_key_ = body.frame_key_;
    footer.remembered_ = body.remembered_;
    return footer;
}

void Ui::end_footer(Ui& footer) {
    float height = footer.min_rect_.height();
    // An empty footer takes no space. Its height is still stored, so the reserve drops to 0 on the
    // next pass.
    if (height > 0) advance(footer.min_rect_);
    if (height != footer.remembered_.y) {
        ctx_->remember_size(footer.frame_key_, {0, height});
        ctx_->request_relayout();
    }
}

// ---- lists of items of one height ----

UniformList::UniformList(Ui& ui, std::string_view id) : ui_(&ui), key_(ui.widget_id(id)), visible_(ui.clip_rect()) {
    // The item height comes from the last pass, and the clip rect fixed at construction decides
    // which items are visible.
    remembered_ = height_ = ui.ctx().remembered_size(key_).y;
}

bool UniformList::skip_next() {
    // Without a known height, nothing can be skipped, so every item is laid out.
    if (!(height_ > 0)) return false;
    float step = height_ + ui_->spacing_.y;
    // A skipped item is where it would be after the earlier skipped ones, which are not yet
    // allocated.
    float top = ui_->cursor_.y + static_cast<float>(skipped_) * step;
    if (top < visible_.max.y && top + height_ > visible_.min.y) return false;
    ++skipped_;
    return true;
}

void UniformList::flush() {
    if (skipped_ == 0) return;
    float items = static_cast<float>(skipped_);
    // Skipped items take one block of space: 5 items of 20 with spacing 4 take 116. advance adds
    // the spacing after the block.
    ui_->allocate_space({ui_->available_width(), items * height_ + (items - 1) * ui_->spacing_.y});
    skipped_ = 0;
}

void UniformList::finish() {
    flush();
    // A changed item height is stored and another pass requested, so the skipping uses it.
    if (height_ != remembered_) {
        ui_->ctx().remember_size(key_, {0, height_});
        ui_->ctx().request_relayout();
    }
}

// ---- collapsing headers ----

bool Ui::collapsing_header(std::string_view text, bool default_open) {
    const Style& st = style();
    std::uint32_t id = widget_id(text);
    ImGuiStorage* storage = window_ != nullptr ? &window_->StateStorage : nullptr;
    // The open state lives in the window's state storage under the header's id. Without a window
    // it is just the default, and clicks are not kept.
    bool open = storage != nullptr ? storage->GetBool(id, default_open) : default_open;
    float size = st.text.body;
    Vec2 text_size = ctx_->text_size(text, size);
    float height = std::max(st.spacing.interact_size.y, text_size.y + 2 * st.spacing.button_padding.y);
    Rect r = allocate_space({available_width(), height});
    Response resp = interact(r, id, Sense::Click);
    if (resp.clicked && storage != nullptr) {
        open = !open;
        storage->SetBool(id, open);
    }
    // Pressed wins over hovered, and hovered wins over open.
    const WidgetVisuals& v = resp.pressed   ? st.visuals.widgets.active
                             : resp.hovered ? st.visuals.widgets.hovered
                             : open         ? st.visuals.widgets.open
                                            : st.visuals.widgets.inactive;
    Painter p = painter();
    if (resp.hovered) p.rect_filled(r.expand(v.expansion), v.rounding, v.weak_bg_fill);
    float icon = st.spacing.icon_width;
    Vec2 c{r.min.x + st.spacing.button_padding.x * 0.5f + icon * 0.5f, r.center().y};
    float h = icon * 0.35f;
    Color fg = text_color_or({});
    if (open) {
        // An open header draws a triangle pointing down; a closed one points right.
        Vec2 tri[3] = {{c.x - h, c.y - h * 0.6f}, {c.x + h, c.y - h * 0.6f}, {c.x, c.y + h * 0.8f}};
        p.convex_polygon(tri, fg);
    } else {
        Vec2 tri[3] = {{c.x - h * 0.6f, c.y - h}, {c.x + h * 0.8f, c.y}, {c.x - h * 0.6f, c.y + h}};
        p.convex_polygon(tri, fg);
    }
    // The text starts past the icon plus icon spacing and is centred vertically in the header.
    Vec2 tp{c.x + icon * 0.5f + st.spacing.icon_spacing, r.center().y - text_size.y * 0.5f};
    p.text(tp, text, size, fg);
    paint_focus_outline(resp, v.rounding);
    ItemRecord rec;
    rec.kind = ItemKind::CollapsingHeader;
    rec.id = id;
    rec.id_source = text;
    rec.text = text;
    rec.rect = r;
    rec.selected = open;
    rec.hovered = resp.hovered;
    rec.focused = resp.has_focus;
    rec.text_color = fg;
    rec.font_size = size;
    record(rec);
    return open;
}

Ui Ui::begin_indent() {
    Ui child = begin_nested(Layout::top_down());
    // The indented child moves its left edge, start and cursor together, and empties its extent so
    // that it starts at the indent.
    child.max_rect_.min.x += style().spacing.indent;
    child.start_.x = child.max_rect_.min.x;
    child.cursor_.x = child.max_rect_.min.x;
    child.min_rect_ = {child.start_, child.start_};
    return child;
}

// ---- grids ----

Grid::Grid(Ui& parent, const GridOptions& options)
    : parent_(&parent), key_(make_id(options.id, parent.widget_id(options.id))), spacing_(options.spacing) {
    // Column widths are remembered per grid in the context, so each cell is placed by last pass's
    // widths.
    widths_ = &parent.ctx().remembered_widths(key_);
    origin_ = {parent.max_rect_.min.x, parent.cursor_.y};
    row_top_ = origin_.y;
    right_ = origin_.x;
}

Ui Grid::begin_cell() {
    float x = origin_.x;
    // A cell's x is the grid origin plus each earlier column's width and spacing. A column with no
    // width yet counts as 0.
    for (std::size_t c = 0; c < column_; ++c) x += (c < widths_->size() ? (*widths_)[c] : 0.0f) + spacing_.x;
    // A cell spans from its x to the parent's right and bottom edges.
    Rect r{{x, row_top_}, {std::max(x, parent_->max_rect_.max.x), parent_->max_rect_.max.y}};
    Ui cell(parent_->ctx(), parent_->window_, make_id(static_cast<std::uint64_t>(cells_++), key_), r,
            Layout::left_to_right());
    cell.opacity_ = parent_->opacity_;
    cell.enabled_ = parent_->enabled_;
    return cell;
}

void Grid::end_cell(Ui& cell) {
    if (measured_.size() <= column_) measured_.resize(column_ + 1, 0);
    // Each column keeps the widest cell seen this pass.
    measured_[column_] = std::max(measured_[column_], cell.min_rect_.width());
    // A row is at least the interaction height.
    row_height_ = std::max({row_height_, cell.min_rect_.height(), parent_->style().spacing.interact_size.y});
    right_ = std::max(right_, cell.min_rect_.max.x);
    ++column_;
}

void Grid::end_row() {
    // A row with no height does not move the next row down.
    if (row_height_ > 0) row_top_ += row_height_ + spacing_.y;
    row_height_ = 0;
    column_ = 0;
}

void Grid::finish() {
    // An unfinished row is closed first.
    if (column_ > 0) end_row();
    // The bottom drops the spacing after the last row but never rises above the origin.
    float bottom = std::max(origin_.y, row_top_ - spacing_.y);
    parent_->advance({origin_, {right_, bottom}});
    // Changed widths replace the remembered ones and trigger relayout, so cells line up on the
    // next pass.
    if (measured_ != *widths_) {
        *widths_ = measured_;
        parent_->ctx().request_relayout();
    }
}

}  // namespace orvane::gui
