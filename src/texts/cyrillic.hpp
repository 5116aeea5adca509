#pragma once

#include <string_view>

namespace orvane {

// Characters of the basic Cyrillic block (U+0400..U+04FF) begin in UTF-8 with one of
// the bytes 0xD0..0xD3, which never occur inside another character, so a byte scan
// finds them. Every Russian piece that translation looks for contains such a byte,
// which is what lets a text without one skip translation.
constexpr bool is_cyrillic_lead(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xD0 && byte <= 0xD3;
}

constexpr bool has_cyrillic(std::string_view text) {
    for (char c : text) {
        if (is_cyrillic_lead(c)) return true;
    }
    return false;
}

}  // namespace orvane
