/*
 * Tests the hex helpers: decoding into a vector or into a fixed-size buffer, lower-case encoding
 * in either byte order, and the digit tests over every code point below 0x20000.
 */
#include "orvane/hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each input is paired with the exact Result expected, error texts included.
TEST(Hex, DecodesEitherCaseAndRefusesEverythingElse) {
    const struct {
        std::string text;
        Result<Bytes> decoded;
    } cases[] = {
        {"", Bytes{}},
        {"00ff7f80", Bytes{0x00, 0xFF, 0x7F, 0x80}},
        {"DeadBEEF", Bytes{0xDE, 0xAD, 0xBE, 0xEF}},
        {"abc", fail("odd number of hex digits")},
        {"0g", fail("invalid hex digit")},
        {"G0", fail("invalid hex digit")},
        {"0x00", fail("invalid hex digit")},
        {" 0", fail("invalid hex digit")},
        {std::string("0\0", 2), fail("invalid hex digit")},
        {"\xEF\xBC\x90\xEF\xBC\x90", fail("invalid hex digit")},  // full-width digits
        {"\xB0\xB1", fail("invalid hex digit")},                  // bytes whose low 7 bits are digits
    };
    // EXPECT_EQ compares whole Results, so a wrong error message fails just as wrong bytes would.
    for (const auto& c : cases) EXPECT_EQ(from_hex(c.text), c.decoded) << c.text;
}

TEST(Hex, DecodesIntoExactlyTheBytesGiven) {
    std::array<std::uint8_t, 4> out{};
    // The text must have exactly twice as many digits as the buffer has bytes: eight for four
    // bytes. Six or ten are refused.
    EXPECT_TRUE(decode_hex("0102A0ff", out));
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x01, 0x02, 0xA0, 0xFF}));
    EXPECT_FALSE(decode_hex("0102a0", out));
    EXPECT_FALSE(decode_hex("0102a0ff00", out));
    EXPECT_FALSE(decode_hex("0102a0f-", out));
}

TEST(Hex, WritesLowerCaseInEitherByteOrder) {
    const Bytes bytes{0x00, 0x1F, 0xA0, 0xFF};
    EXPECT_EQ(to_hex(bytes), "001fa0ff");
    std::string reversed(8, '?');
    // last_byte_first writes the bytes in reverse, so 00 1f a0 ff becomes ffa01f00. The
    // destination must hold 2 * size characters.
    write_hex(bytes, reversed.data(), HexOrder::last_byte_first);
    EXPECT_EQ(reversed, "ffa01f00");
    EXPECT_EQ(to_hex(Bytes{}), "");
}

TEST(Hex, DigitClassesAreAsciiOnly) {
    // Covers all code points below 0x20000, so no non-ASCII digit or letter is taken as hex.
    for (char32_t c = 0; c < 0x20000; ++c) {
        const bool lower = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        const bool upper = c >= 'A' && c <= 'F';
        ASSERT_EQ(is_lower_hex_digit(c), lower) << static_cast<std::uint32_t>(c);
        ASSERT_EQ(is_hex_digit(c), lower || upper) << static_cast<std::uint32_t>(c);
        if (lower || upper) {
            // hex_digit_value indexes back into HEX_DIGITS, which holds lower-case digits: 'C'
            // gives 12, and HEX_DIGITS[12] is 'c'.
            ASSERT_EQ(HEX_DIGITS[hex_digit_value(c)], lower ? c : c - 'A' + 'a');
        }
    }
    // Where char is signed, 0xE1 is a negative value, and it must still not count as a digit.
    EXPECT_FALSE(is_hex_digit(static_cast<char>(0xE1)));  // a byte of a longer sequence, seen as char
}

}  // namespace
}  // namespace orvane
