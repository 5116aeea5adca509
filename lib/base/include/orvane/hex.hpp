#pragma once

// Hexadecimal text, the one codec of the whole system: Bitcoin data, JSON
// escapes and records, URL percent-encoding and IPv6 addresses all use it.
// Every reader takes digits of either case; what this system writes is lower
// case, except percent-encoding, whose standard form is upper case.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/error.hpp"

namespace orvane {

inline constexpr std::string_view HEX_DIGITS = "0123456789abcdef";
inline constexpr std::string_view HEX_DIGITS_UPPER = "0123456789ABCDEF";

// The value of a hexadecimal digit of either case, or -1 for anything else
// (a code point, so that no character outside ASCII passes for a digit).
constexpr int hex_digit_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

constexpr bool is_hex_digit(char32_t c) { return hex_digit_value(c) >= 0; }

// Only the digits this system writes: for names it made itself.
constexpr bool is_lower_hex_digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

enum class HexOrder : std::uint8_t {
    first_byte_first,
    last_byte_first,  // the display order of transaction ids and block hashes
};

// Writes two lower-case digits a byte to out, which has room for
// 2 * bytes.size() characters.
inline void write_hex(std::span<const std::uint8_t> bytes, char* out, HexOrder order = HexOrder::first_byte_first) {
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = order == HexOrder::first_byte_first ? bytes[i] : bytes[size - 1 - i];
        out[2 * i] = HEX_DIGITS[byte >> 4];
        out[2 * i + 1] = HEX_DIGITS[byte & 0xF];
    }
}

// Lower-case digits, first byte first.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Decodes text, digits of either case, into exactly out.size() bytes, first
// byte first; false when text is not twice as long as out or holds anything
// but digits (out is then left in an unspecified state).
bool decode_hex(std::string_view text, std::span<std::uint8_t> out);

// An even number of digits of either case.
[[nodiscard]] Result<std::vector<std::uint8_t>> from_hex(std::string_view text);

}  // namespace orvane
