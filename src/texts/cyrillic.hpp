#pragma once

#include <string_view>

namespace orvane {

// True when the text holds a character of the basic Cyrillic block (U+0400..U+04FF).
// In UTF-8 those begin with the bytes 0xD0..0xD3, which never occur inside another
// character, so a byte scan suffices. Every Russian piece that translation looks for
// contains such a byte, which is what lets a text without one skip translation.
constexpr bool has_cyrillic(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xD0 && byte <= 0xD3) return true;
  }
  return false;
}

}  // namespace orvane
