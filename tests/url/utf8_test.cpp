/*
 * Checks that the UTF-8 helpers agree with each other. Well-formed text decodes to its code
 * points, re-encodes byte for byte and counts as valid. Ill-formed bytes decode to one U+FFFD per
 * maximal subpart, the lossy conversion writes those replacements out as UTF-8, and the text
 * counts as invalid.
 */
#include "orvane/url/utf8.hpp"

#include <gtest/gtest.h>

namespace orvane::url {
namespace {

TEST(Utf8, DecodesWellFormedTextOfEveryLength) {
    EXPECT_EQ(decode_utf8("a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x92\xA9"), U"a\u00F1\u20AC\U0001F4A9");
    EXPECT_EQ(decode_utf8("\xF4\x8F\xBF\xBF"), U"\U0010FFFF");
    // These are code points on each side of every encoded-length boundary and of the surrogate
    // range: append_utf8 must produce bytes that decode back to the single code point and that
    // utf8_lossy leaves unchanged.
    for (const char32_t cp : {U'\0', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF',
                              U'\U00010000', U'\U0010FFFF'}) {
        std::string bytes;
        append_utf8(bytes, cp);
        EXPECT_EQ(decode_utf8(bytes), std::u32string(1, cp));
        EXPECT_EQ(utf8_lossy(bytes), bytes);
        EXPECT_TRUE(is_utf8(bytes));
    }
}

TEST(Utf8, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart) {
    // A byte that cannot start a sequence, or an overlong, surrogate or out-of-range second byte,
    // makes each byte its own replacement. A valid but truncated prefix gives one replacement, and
    // the byte that breaks it is decoded afresh.
    const struct {
        const char* bytes;
        std::u32string decoded;
    } cases[] = {
        {"\x80", U"\uFFFD"},
        {"\xC0\x80", U"\uFFFD\uFFFD"},             // overlong
        {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},   // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},   // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF5", U"\uFFFD"},
        {"\xE2\x82", U"\uFFFD"},                   // truncated at the end
        {"\xE2\x82" "a", U"\uFFFD" "a"},           // the byte that breaks a sequence is kept
        {"\xF0\x9F\x92" "\xE2\x82\xAC", U"\uFFFD\u20AC"},
        {"a\xFF" "b", U"a\uFFFD" "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8(c.bytes), c.decoded) << c.bytes;
        std::string expected;
        // utf8_lossy must equal the UTF-8 encoding of what decode_utf8 returns, so both agree on
        // where the replacements go.
        for (const char32_t cp : c.decoded) append_utf8(expected, cp);
        EXPECT_EQ(utf8_lossy(c.bytes), expected);
        EXPECT_FALSE(is_utf8(c.bytes)) << c.bytes;
    }
}

}  // namespace
}  // namespace orvane::url
