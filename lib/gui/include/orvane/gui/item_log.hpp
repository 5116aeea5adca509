#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "orvane/gui/geometry.hpp"

namespace orvane::gui {

enum class ItemKind : std::uint8_t {
    Panel,
    Window,
    Frame,
    Label,
    Button,
    TextEdit,
    Checkbox,
    Selectable,
    DragValue,
    ComboBox,
    CollapsingHeader,
    ScrollArea,
    Spinner,
    Separator,
    Tooltip,
    Space,  // an area taken without a widget (icons, logos, drawings)
};

std::string_view item_kind_name(ItemKind kind);

// One widget drawn in a frame. Texts are valid until the next frame starts.
struct ItemRecord {
    ItemKind kind = ItemKind::Label;
    std::uint32_t id = 0;          // the toolkit's widget id (0 for labels)
    std::string_view id_source{};  // what the id was made from (the source text)
    std::string_view text{};       // the text shown
    std::string_view name{};       // the accessible name (tooltip of an icon button, label of an edit)
    std::string_view scope{};      // named scopes around the item, joined by '/'
    Rect rect{};                   // the rectangle the layout gave it
    Rect inner{};                  // frames and panels: the content rectangle
    bool enabled = true;
    bool selected = false;  // check boxes: checked; selectables: selected; headers: open
    bool hovered = false;
    bool focused = false;  // text edits: has keyboard focus
    Color fill{};
    Color stroke{};
    Color text_color{};
    float stroke_width = 0;
    float rounding = 0;
    float font_size = 0;
    float opacity = 1;  // opacity the item was drawn with (before the colours above)
};

enum class ShapeKind : std::uint8_t { Line, Polyline, Circle, Rect, ConvexPolygon, Text, Arc };

// Where a rectangle's outline lies relative to its edges.
enum class StrokeKind : std::uint8_t { Middle, Inside, Outside };

// One shape painted in a frame, in the coordinates the painter was given.
struct ShapeRecord {
    ShapeKind kind = ShapeKind::Line;
    std::uint32_t first_point = 0;  // into ItemLog::points()
    std::uint32_t point_count = 0;
    Rect rect{};  // rectangles; circles: centre in rect.min
    float radius = 0;
    float rounding = 0;
    float stroke_width = 0;
    StrokeKind stroke_kind = StrokeKind::Middle;
    Color fill{};
    Color stroke{};  // text: its colour
    float opacity = 1;
    std::string_view text{};
    float font_size = 0;
};

// Everything drawn in the last frame: widgets and painted shapes. Tests read
// it; the text storage is reused from frame to frame.
class ItemLog {
public:
    ItemLog();
    ~ItemLog();
    ItemLog(const ItemLog&) = delete;
    ItemLog& operator=(const ItemLog&) = delete;

    std::span<const ItemRecord> items() const { return items_; }
    std::span<const ShapeRecord> shapes() const { return shapes_; }
    std::span<const Vec2> points() const { return points_; }
    std::span<const Vec2> points_of(const ShapeRecord& shape) const {
        return std::span<const Vec2>(points_).subspan(shape.first_point, shape.point_count);
    }

    void clear();
    ItemRecord& add(ItemRecord record);
    ShapeRecord& add_shape(ShapeRecord shape, std::span<const Vec2> points = {});
    // Copies text into storage that lives until the next clear().
    std::string_view keep(std::string_view text);

private:
    struct Block;
    std::vector<ItemRecord> items_;
    std::vector<ShapeRecord> shapes_;
    std::vector<Vec2> points_;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::size_t block_index_ = 0;
    std::vector<std::unique_ptr<char[]>> large_;
    std::vector<std::size_t> large_sizes_;
};

}  // namespace orvane::gui
