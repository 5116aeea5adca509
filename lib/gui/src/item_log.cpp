/*
 * Records what a frame drew: items, shapes, and copies of their text. A shape's points go into one
 * shared point list, and the shape keeps where they start and how many there are. Short text is
 * copied into 64 KiB blocks that are kept and refilled after each clear. Longer text gets its own
 * allocation. clear() zeroes every copied byte before forgetting it, and views returned by keep()
 * stay valid until then.
 */
#include "orvane/gui/item_log.hpp"

#include <cstring>

#include "orvane/secret.hpp"

namespace orvane::gui {

namespace {
// Text longer than a quarter of this (16384 bytes) gets its own allocation. A skipped block
// therefore wastes fewer bytes than that text's size.
constexpr std::size_t BLOCK_BYTES = 64 * 1024;
}

// Each block is a separate heap object, so views into its bytes do not move when the block list
// grows.
struct ItemLog::Block {
    char bytes[BLOCK_BYTES];
    std::size_t used = 0;
};

std::string_view item_kind_name(ItemKind kind) {
    switch (kind) {
        case ItemKind::Panel: return "panel";
        case ItemKind::Window: return "window";
        case ItemKind::Frame: return "frame";
        case ItemKind::Label: return "label";
        case ItemKind::Button: return "button";
        case ItemKind::TextEdit: return "text-edit";
        case ItemKind::Checkbox: return "checkbox";
        case ItemKind::Selectable: return "selectable";
        case ItemKind::DragValue: return "drag-value";
        case ItemKind::ComboBox: return "combo-box";
        case ItemKind::CollapsingHeader: return "collapsing-header";
        case ItemKind::ScrollArea: return "scroll-area";
        case ItemKind::Spinner: return "spinner";
        case ItemKind::Separator: return "separator";
        case ItemKind::Tooltip: return "tooltip";
        case ItemKind::Space: return "space";
    }
    return "unknown";
}

ItemLog::ItemLog() = default;
// Clearing here zeroes the kept text before its memory is released.
ItemLog::~ItemLog() { clear(); }

void ItemLog::clear() {
    items_.clear();
    shapes_.clear();
    points_.clear();
    // Labels may show secrets (seed words on screen): the copies kept for the
    // log are zeroed, not just forgotten.
    for (auto& block : blocks_) {
        secure_zero(block->bytes, block->used);
        block->used = 0;
    }
    // Blocks stay allocated and are refilled from the first one on.
    block_index_ = 0;
    // large_sizes_ runs parallel to large_, giving each copy's length for zeroing.
    for (std::size_t i = 0; i < large_.size(); ++i) secure_zero(large_[i].get(), large_sizes_[i]);
    large_.clear();
    large_sizes_.clear();
}

ItemRecord& ItemLog::add(ItemRecord record) { return items_.emplace_back(record); }

ShapeRecord& ItemLog::add_shape(ShapeRecord shape, std::span<const Vec2> points) {
    // A first shape with 2 points gets first_point 0 and count 2; a next one with 3 points gets 2
    // and 3.
    shape.first_point = static_cast<std::uint32_t>(points_.size());
    shape.point_count = static_cast<std::uint32_t>(points.size());
    points_.insert(points_.end(), points.begin(), points.end());
    return shapes_.emplace_back(shape);
}

std::string_view ItemLog::keep(std::string_view text) {
    // Empty text takes no space in any block.
    if (text.empty()) return {};
    if (text.size() > BLOCK_BYTES / 4) {
        auto& copy = large_.emplace_back(new char[text.size()]);
        large_sizes_.push_back(text.size());
        std::memcpy(copy.get(), text.data(), text.size());
        return {copy.get(), text.size()};
    }
    while (block_index_ < blocks_.size() && blocks_[block_index_]->used + text.size() > BLOCK_BYTES) ++block_index_;
    // A new block is added only when no block from the current one on has room.
    if (block_index_ == blocks_.size()) blocks_.push_back(std::make_unique<Block>());
    Block& block = *blocks_[block_index_];
    char* out = block.bytes + block.used;
    std::memcpy(out, text.data(), text.size());
    block.used += text.size();
    return {out, text.size()};
}

}  // namespace orvane::gui
