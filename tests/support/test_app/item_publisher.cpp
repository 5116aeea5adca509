/*
 * Wraps an application so that, after each settled pass, the item log is rebuilt as a ShownFrame.
 * When the items changed, the frame is written to a side file that is then renamed over the target
 * path.
 */
#include "item_publisher.hpp"

#include <cstdio>
#include <fstream>

#include "orvane/gui/item_log.hpp"
#include "shown_items/shown_items.hpp"

namespace orvane::testing {

void ItemPublisher::update(gui::Context& ctx) {
    app_->update(ctx);
    // A pass the window draws again before showing it is not what the
    // window shows: publishing it would send a driver to stale places.
    if (ctx.layout_stale()) return;
    // Counted for every settled pass, whether written or not, so the numbers seen in the file can
    // skip.
    ++frame_;
    ShownFrame frame;
    frame.number = frame_;
    frame.width = ctx.screen_rect().width();
    frame.height = ctx.screen_rect().height();
    for (const gui::ItemRecord& r : ctx.item_log().items()) {
        ShownItem item;
        item.kind = gui::item_kind_name(r.kind);
        item.text = r.text;
        item.name = r.name;
        item.scope = r.scope;
        item.left = r.rect.min.x;
        item.top = r.rect.min.y;
        item.right = r.rect.max.x;
        item.bottom = r.rect.max.y;
        item.enabled = r.enabled;
        item.selected = r.selected;
        item.focused = r.focused;
        frame.items.push_back(std::move(item));
    }
    std::string text = shown_frame_text(frame);
    // Compares the items only, without the header line, so a pass that changes just the frame
    // number or the window size is not written.
    std::string items = text.substr(text.find('\n') + 1);
    if (items == last_items_) return;
    last_items_ = std::move(items);
    const std::string part = path_ + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return;
    }
    std::rename(part.c_str(), path_.c_str());
}

}  // namespace orvane::testing
