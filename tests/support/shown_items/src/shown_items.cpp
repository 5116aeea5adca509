/*
 * Converts a ShownFrame to the line-based text described in the header, and back. Writing escapes
 * the four string fields and prints numbers with %g. Reading splits the text into lines and
 * tab-separated fields, unescapes the strings, and keeps only the item lines whose nine fields all
 * read.
 */
#include "shown_items/shown_items.hpp"

#include <charconv>
#include <cstdio>

namespace orvane::testing {
namespace {

// Escapes only tab, line feed and backslash, so a field can never break its line or its row of
// tabs.
void append_field(std::string& out, std::string_view field) {
    for (char c : field) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
}

// Undoes append_field: a backslash takes the next character, giving a tab for t, a line feed for
// n, and the character itself otherwise, so a doubled backslash gives one. A backslash at the very
// end is kept as it is.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return out;
}

// Every separator ends a part, so n separators give n+1 parts and empty parts are kept. Text
// ending in a line feed therefore yields an empty last line.
std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == separator) {
            parts.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Succeeds only when the whole field is a number, so "12px" fails.
bool read_number(std::string_view text, float& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

void append_number(std::string& out, float value) {
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string shown_frame_text(const ShownFrame& frame) {
    std::string out = "frame " + std::to_string(frame.number) + ' ';
    append_number(out, frame.width);
    out += ' ';
    append_number(out, frame.height);
    out += '\n';
    for (const ShownItem& item : frame.items) {
        for (std::string_view field : {std::string_view(item.kind), std::string_view(item.text),
                                       std::string_view(item.name), std::string_view(item.scope)}) {
            append_field(out, field);
            out += '\t';
        }
        for (float value : {item.left, item.top, item.right, item.bottom}) {
            append_number(out, value);
            out += '\t';
        }
        if (item.enabled) out += 'e';
        if (item.selected) out += 's';
        if (item.focused) out += 'f';
        out += '\n';
    }
    return out;
}

// The first line is always taken as the header. If it is not "frame N W H", the number and size
// stay 0 but the items are still read.
ShownFrame parse_shown_frame(std::string_view text) {
    ShownFrame frame;
    std::vector<std::string_view> lines = split(text, '\n');
    if (lines.empty()) return frame;
    std::vector<std::string_view> head = split(lines[0], ' ');
    if (head.size() == 4 && head[0] == "frame") {
        std::from_chars(head[1].data(), head[1].data() + head[1].size(), frame.number);
        read_number(head[2], frame.width);
        read_number(head[3], frame.height);
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string_view> fields = split(lines[i], '\t');
        // The empty last line, and any line with a tab too many or too few, is skipped here.
        if (fields.size() != 9) continue;
        ShownItem item;
        item.kind = unescape(fields[0]);
        item.text = unescape(fields[1]);
        item.name = unescape(fields[2]);
        item.scope = unescape(fields[3]);
        if (!read_number(fields[4], item.left) || !read_number(fields[5], item.top) ||
            !read_number(fields[6], item.right) || !read_number(fields[7], item.bottom)) {
            continue;
        }
        // Flags are found anywhere in the field, in any order. An empty field makes all three
        // false, overriding enabled's default of true.
        item.enabled = fields[8].find('e') != std::string_view::npos;
        item.selected = fields[8].find('s') != std::string_view::npos;
        item.focused = fields[8].find('f') != std::string_view::npos;
        frame.items.push_back(std::move(item));
    }
    return frame;
}

}  // namespace orvane::testing
