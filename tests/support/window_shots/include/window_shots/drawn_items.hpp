#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/gui/geometry.hpp"
#include "orvane/gui/item_log.hpp"
#include "orvane/gui/native.hpp"

namespace orvane::testing {

// One widget as a window test's showcase program reports it, in window pixels.
struct DrawnItem {
    std::string kind;  // the item log's kind name ("button", "label", ...), or one of the program's own
    std::string text;  // what it shows, else its accessible name, else what its id was made from
    gui::Rect rect;
};

// Every widget of the frame the log holds, in drawing order.
std::vector<DrawnItem> drawn_items(const gui::ItemLog& log);

// Replaces `path` by the items, one a line: kind, text, left, top, right and
// bottom, tab-separated (a tab or line feed inside a text becomes a space).
// The file is written beside and renamed over, so that a test waiting for it
// never reads half a list.
void write_drawn_items(const std::string& path, const std::vector<DrawnItem>& items);

// Runs a showcase program's application and, once, after its `frames`th
// frame, writes what that frame drew to `path` (see write_drawn_items).
class DrawnItemsReporter final : public gui::App {
public:
    DrawnItemsReporter(std::unique_ptr<gui::App> app, std::string path, int frames)
        : app_(std::move(app)), path_(std::move(path)), frames_(frames) {}
    void update(gui::Context& ctx) override;

private:
    std::unique_ptr<gui::App> app_;
    std::string path_;
    int frames_;
    int drawn_ = 0;
};

// The items of such a file.
std::vector<DrawnItem> read_drawn_items(const std::filesystem::path& path);

// The first item of `kind` that shows `text`; null when there is none.
const DrawnItem* find_drawn(const std::vector<DrawnItem>& items, std::string_view kind, std::string_view text);

}  // namespace orvane::testing
