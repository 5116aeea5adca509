#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::url {

// U+FFFD, what an ill-formed UTF-8 sequence decodes to.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// One decoded step of a UTF-8 byte string: a scalar value and the bytes it
// took, or an ill-formed sequence (code_point is U+FFFD). Ill-formed input is
// split into "maximal subparts" as the WHATWG Encoding standard's decoder does,
// so every consumer replaces the same bytes with the same number of U+FFFD.
struct Utf8Unit {
    char32_t code_point;
    std::size_t length;  // at least 1
    bool valid;
};

// Decodes the unit starting at bytes[pos]; pos must be below bytes.size().
Utf8Unit next_utf8_unit(std::string_view bytes, std::size_t pos);

// Every unit of bytes as a code point, ill-formed ones as U+FFFD. A leading
// byte-order mark is kept.
std::u32string decode_utf8(std::string_view bytes);

// bytes with every ill-formed sequence replaced by the UTF-8 form of U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when bytes hold no ill-formed sequence (NUL is a valid character).
bool is_utf8(std::string_view bytes);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace orvane::url
