#include "orvane/utf8.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Utf8, DecodesWellFormedTextOfEveryLength) {
    EXPECT_EQ(decode_utf8("a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x92\xA9"), U"a\u00F1\u20AC\U0001F4A9");
    EXPECT_EQ(decode_utf8("\xF4\x8F\xBF\xBF"), U"\U0010FFFF");
    for (const char32_t cp : {U'\0', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF',
                              U'\U00010000', U'\U0010FFFF'}) {
        std::string bytes;
        append_utf8(bytes, cp);
        EXPECT_EQ(decode_utf8(bytes), std::u32string(1, cp));
        EXPECT_EQ(utf8_lossy(bytes), bytes);
    }
}

TEST(Utf8, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart) {
    const struct {
        const char* bytes;
        std::u32string decoded;
    } cases[] = {
        {"\x80", U"\uFFFD"},
        {"\xC0\x80", U"\uFFFD\uFFFD"},                      // overlong
        {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF5", U"\uFFFD"},
        {"\xE2\x82", U"\uFFFD"},  // truncated at the end
        {"\xE2\x82"
         "a",
         U"\uFFFD"
         "a"},  // the byte that breaks a sequence is kept
        {"\xF0\x9F\x92"
         "\xE2\x82\xAC",
         U"\uFFFD\u20AC"},
        {"a\xFF"
         "b",
         U"a\uFFFD"
         "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8(c.bytes), c.decoded) << c.bytes;
        std::string expected;
        for (const char32_t cp : c.decoded) append_utf8(expected, cp);
        EXPECT_EQ(utf8_lossy(c.bytes), expected);
        EXPECT_FALSE(is_valid_utf8(c.bytes)) << c.bytes;
    }
}

TEST(Utf8, ValidTextIsExactlyWhatDecodesWithoutReplacement) {
    for (const char* text : {"", "abc", "a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x92\xA9", "\xEF\xBF\xBD", "\xEF\xBB\xBF!"}) {
        EXPECT_TRUE(is_valid_utf8(text)) << text;
        EXPECT_EQ(utf8_lossy(text), text);
    }
}

// Length rules count the bytes that start a character, so a stray
// continuation byte adds nothing and a broken lead still counts once.
TEST(Utf8, CountsCodePointsByTheirFirstBytes) {
    const struct {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"password1234", 12},
        {"\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C", 6},  // Cyrillic
        {"\xF0\x9F\x92\xA9\xE2\x82\xAC", 2},
        {"\x80\x80\xBF", 0},
        {"\xE2\x82", 1},
        {"\xFF\xC0!", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(count_code_points(c.text), c.count) << c.text;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAndKeepsIllFormedBytes) {
    // Every White_Space character above ASCII, in UTF-8.
    const std::string spaces =
        "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A"
        "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {spaces + "x\xE3\x80\x80y" + spaces, "x\xE3\x80\x80y"},
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not white space
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                          // nor is the byte-order mark
        {" \xE3\x80 ", "\xE3\x80"},                                  // a cut ideographic space is content
        {"\x80 a \xFF", "\x80 a \xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Utf8, SequenceLengthsFollowTheLeadByte) {
    for (unsigned lead = 0; lead < 256; ++lead) {
        // 0x90 is a continuation byte that every lead of a longer form but
        // these two accepts first.
        if (lead == 0xE0 || lead == 0xF4) continue;
        const std::string bytes = std::string(1, static_cast<char>(lead)) + "\x90\x90\x90";
        const Utf8Unit unit = next_utf8_unit(bytes, 0);
        const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(lead));
        EXPECT_EQ(unit.valid, length != 0) << lead;
        EXPECT_EQ(unit.length, length == 0 ? 1 : length) << lead;
        EXPECT_EQ(is_utf8_continuation(static_cast<char>(lead)), lead >= 0x80 && lead < 0xC0) << lead;
    }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(Utf8, TooLongTextIsCutAtACharacterBoundary) {
    struct Case {
        std::string_view text;
        std::size_t limit;
        std::size_t cut;
    } cases[] = {
        {"abc", 5, 3},                               // short enough: whole
        {"abcdef", 4, 4},                            // ASCII: at the limit
        {"a\xD0\xB6", 2, 1},                         // a two-byte letter would be split: before it
        {"a\xD0\xB6z", 3, 3},                        // ends right after it
        {"ab\xE2\x82\xAC", 3, 2},                    // three bytes, one of them within
        {"ab\xE2\x82\xAC", 4, 2},                    // three bytes, two of them within
        {"\xF0\x9F\x92\xA9\xF0\x9F\x92\xA9", 7, 4},  // four bytes, three within
        {"\xF0\x9F\x92\xA9", 0, 0},
        {"a\x80\x80\x80\x80\x80", 4, 4},  // a run of stray continuation bytes: anywhere
        {"a\xC3\x80\x80\x80", 3, 3},      // a stray one after a whole letter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_cut_length(c.text, c.limit), c.cut) << c.limit << " of " << c.text.size();
        // Only limit + 1 bytes are needed.
        EXPECT_EQ(utf8_cut_length(c.text.substr(0, c.limit + 1), c.limit), c.cut) << c.limit;
    }
}

}  // namespace
}  // namespace orvane
