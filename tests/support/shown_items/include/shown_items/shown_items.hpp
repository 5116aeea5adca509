#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

// One widget of a frame as the program drew it, in window pixels.
struct ShownItem {
    std::string kind;  // the item log's kind name: "button", "label", "text-edit", ...
    std::string text;  // the text shown (never what a secret field holds)
    std::string name;  // the accessible name (icon buttons, field labels)
    std::string scope;
    float left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = true;
    bool selected = false;
    bool focused = false;

    int center_x() const { return static_cast<int>((left + right) / 2); }
    int center_y() const { return static_cast<int>((top + bottom) / 2); }
    float width() const { return right - left; }
    float height() const { return bottom - top; }
};

// A frame: its number, the window's size and its widgets in drawing order.
struct ShownFrame {
    std::uint64_t number = 0;
    float width = 0, height = 0;
    std::vector<ShownItem> items;
};

// The file's text: a first line "frame N W H", then one line per item with
// tab-separated fields kind, text, name, scope, left, top, right, bottom and
// the flags (e enabled, s selected, f focused). Tabs, line feeds and
// backslashes inside a field are written as \t, \n and \\.
std::string shown_frame_text(const ShownFrame& frame);
// Reads that text; lines it cannot read are skipped.
ShownFrame parse_shown_frame(std::string_view text);

}  // namespace orvane::testing
