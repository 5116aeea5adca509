#include "core/white_space.hpp"

#include "orvane/url/utf8.hpp"

namespace orvane {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // One forward pass: UTF-8 cannot be decoded reliably from the end once
    // ill-formed bytes are allowed.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const url::Utf8Unit unit = url::next_utf8_unit(text, pos);
        if (!unit.valid || !is_white_space(unit.code_point)) {
            if (begin == text.size()) begin = pos;
            end = pos + unit.length;
        }
        pos += unit.length;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace orvane
