/*
 * Turns a frame's item log into DrawnItem records, writes them as a tab-separated file that
 * appears all at once through a rename, and reads such a file back so a test can search it.
 * DrawnItemsReporter wraps a showcase app and forwards every frame to it. When its frame count
 * reaches the set number, it passes that frame's log through drawn_items and write_drawn_items;
 * the test side then reads the file with read_drawn_items and looks items up with find_drawn.
 */
#include "window_shots/drawn_items.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace orvane::testing {

std::vector<DrawnItem> drawn_items(const gui::ItemLog& log) {
    std::vector<DrawnItem> items;
    for (const gui::ItemRecord& r : log.items()) {
        // The name is used only when the text is empty, and id_source only when both are empty, so
        // an item with text "OK" and name "confirm" is found by "OK".
        std::string_view text = !r.text.empty() ? r.text : !r.name.empty() ? r.name : r.id_source;
        items.push_back({std::string(gui::item_kind_name(r.kind)), std::string(text), r.rect});
    }
    return items;
}

void write_drawn_items(const std::string& path, const std::vector<DrawnItem>& items) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part);
        for (const DrawnItem& item : items) {
            std::string text = item.text;
            for (char& c : text) {
                // The reader splits on tabs and lines, so a tab or line feed left in a text would
                // be read back as a field or record break.
                if (c == '\t' || c == '\n') c = ' ';
            }
            out << item.kind << '\t' << text << '\t' << item.rect.min.x << '\t' << item.rect.min.y << '\t'
                << item.rect.max.x << '\t' << item.rect.max.y << '\n';
        }
    }
    // The ofstream was closed at the end of the block above, so the rename moves a complete file.
    std::rename(part.c_str(), path.c_str());
}

void DrawnItemsReporter::update(gui::Context& ctx) {
    app_->update(ctx);
    // The pre-increment counts the first frame as 1, so frames_ = 3 writes after the third update;
    // after that drawn_ only grows past frames_, so no later frame writes again.
    if (++drawn_ == frames_) write_drawn_items(path_, drawn_items(ctx.item_log()));
}

std::vector<DrawnItem> read_drawn_items(const std::filesystem::path& path) {
    std::vector<DrawnItem> items;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream s(line);
        DrawnItem item;
        std::string x0, y0, x1, y1;
        std::getline(s, item.kind, '\t');
        std::getline(s, item.text, '\t');
        std::getline(s, x0, '\t');
        std::getline(s, y0, '\t');
        std::getline(s, x1, '\t');
        std::getline(s, y1, '\t');
        // std::stof throws on an empty or non-numeric field, so a line with fewer than six fields
        // stops the read with an exception.
        item.rect = {{std::stof(x0), std::stof(y0)}, {std::stof(x1), std::stof(y1)}};
        items.push_back(std::move(item));
    }
    return items;
}

const DrawnItem* find_drawn(const std::vector<DrawnItem>& items, std::string_view kind, std::string_view text) {
    for (const DrawnItem& item : items) {
        if (item.kind == kind && item.text == text) return &item;
    }
    return nullptr;
}

}  // namespace orvane::testing
