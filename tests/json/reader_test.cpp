/*
 * Checks the JSON reader against exact outcomes: syntax error messages with their line and column,
 * number and string rules (including UTF-8 checks and escapes), the nesting limit, raw value
 * capture, typed integer and float reads, and the wording of type errors. Most cases go through
 * parse_outcome. It parses one generic value from a heap copy sized exactly to the input and
 * reduces the result to "ok" or the error text. The other tests drive a Reader directly, calling
 * begin_object or begin_array, then next_key or next_element, then a read_ method, in document
 * order. Lines count from 1, and columns count within the current line.
 */
#include "orvane/json/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/json/value.hpp"

namespace orvane::json {
namespace {

// The error text of parsing `input` as one generic value, or "ok".
std::string parse_outcome(std::string_view input) {
    // A heap copy of exactly the input's size, so that the sanitizer build
    // catches any read past its end.
    std::vector<std::uint8_t> bytes(input.begin(), input.end());
    // The span covers exactly these bytes. A std::string keeps a terminating zero past its end, so
    // an overrun could read that zero without the sanitizer noticing.
    auto value = parse_value(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    // Any failure collapses to its text, so each case pins both the message and the position it
    // reports.
    return value ? std::string("ok") : value.error().text();
}

// One input, with the exact text parse_outcome must return for it.
struct Case {
    std::string input;
    std::string outcome;
};

// Every case is checked, even after a mismatch, and the failing input is printed with it.
void expect_outcomes(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(parse_outcome(c.input), c.outcome) << "input: " << c.input;
}

TEST(ReaderSyntax, MessagesAndPositions) {
    expect_outcomes({
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"\xC3\xA9", "expected value at line 1 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"falsy", "expected ident at line 1 column 5"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1,2]x", "trailing characters at line 1 column 6"},
        {"[1,2] \t\r\n", "ok"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\":1}}", "trailing characters at line 1 column 8"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"{\"a\":1}\n\n x", "trailing characters at line 3 column 2"},
        {"[1,\n", "EOF while parsing a value at line 1 column 4"},
        {"\r\n\r\n]", "expected value at line 3 column 1"},
    });
}

TEST(ReaderSyntax, Numbers) {
    // Numbers follow the JSON grammar strictly: no leading zero before more digits, no plus sign,
    // no bare dot, and no empty fraction or exponent. An exponent too large for a double fails at
    // the number's last byte, so 1e400 fails at column 5; one too small still parses. Inside a
    // list, "[1x]" fails at the x as a missing separator rather than as trailing characters.
    expect_outcomes({
        {"0", "ok"},
        {"-0", "ok"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1.5e-3", "ok"},
        {"1E+2", "ok"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"1e-400", "ok"},
        {"0.0000000000000000000000000000001e-400", "ok"},
        {"[1e999999999999999999999]", "number out of range at line 1 column 24"},
        {"123456789012345678901234567890", "ok"},
        {"1x", "trailing characters at line 1 column 2"},
        {"[1x]", "expected `,` or `]` at line 1 column 3"},
    });
}

TEST(ReaderSyntax, StringsEscapesAndUtf8) {
    expect_outcomes({
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"", "EOF while parsing a string at line 1 column 1"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\U0041\"", "invalid escape at line 1 column 3"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        {"\"\\uD800\\", "EOF while parsing a string at line 1 column 8"},
        {"\"\\uD83D\\uDE00\"", "ok"},
        {std::string("\"a\tb\""),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {std::string("\"a\nb\""),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {std::string("\"\0\"", 3),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"\"\x7f\"", "ok"},
        {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "ok"},
        {"\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"", "ok"},
        // Lone continuation bytes, overlong forms, surrogates, beyond U+10FFFF.
        {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC1\xBF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xE0\x80\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xE0\x9F\xBF\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xF0\x80\x80\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xF0\x8F\xBF\xBF\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xED\xBF\xBF\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xF5\x80\x80\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        // Bad or missing continuation bytes.
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xF0\x9F\x98\xC3\xA9\"", "invalid unicode code point at line 1 column 5"},
        {"\"\xE2\x82", "EOF while parsing a string at line 1 column 3"},
        {"\"\xC3", "EOF while parsing a string at line 1 column 2"},
        // Invalid UTF-8 in a key is refused the same way.
        {"{\"\xC3\x28\":1}", "invalid unicode code point at line 1 column 4"},
    });
}

TEST(ReaderStrings, EscapesDecode) {
    struct Decoded {
        std::string input;
        std::string text;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\uD83D\uDE00!")", "\xF0\x9F\x98\x80!"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {R"("a\u0000b")", std::string("a\0b", 3)},
        {"\"mixed \\n and \xC3\xA9\"", "mixed \n and \xC3\xA9"},
    };
    for (const auto& c : cases) {
        Reader r(c.input);
        auto text = r.read_string();
        ASSERT_TRUE(text) << c.input << ": " << text.error().text();
        EXPECT_EQ(*text, c.text) << c.input;
        EXPECT_TRUE(r.finish());
    }
}

// Long runs are scanned several bytes at a time: whatever ends a run or
// needs a closer look (the closing quote, an escape, a multi-byte character,
// a control character) is found at every position, near the input's end too.
TEST(ReaderStrings, LongRunsStopAtEveryKindOfByteWhereverItStands) {
    // Moving the middle bytes through every offset of a 24-letter run makes a scan that works
    // several bytes per step meet them at each alignment, including within a few bytes of the
    // closing quote.
    for (std::size_t at = 0; at < 24; ++at) {
        const std::string before(at, 'a');
        const std::string after(24 - at, 'b');
        SCOPED_TRACE("at " + std::to_string(at));
        // The tab's column is at + 2 because the opening quote is column 1 and the letters before
        // it fill columns 2 to at + 1. The cut-off character fails at at + 3, on the first letter
        // after it.
        struct Found {
            std::string middle;
            std::string text;  // what the string reads as, or the error
        } cases[] = {
            {"", before + after},
            {"\\n", before + "\n" + after},
            {"\\\\", before + "\\" + after},
            {"\xC3\xA9", before + "\xC3\xA9" + after},
            {"\x7f", before + "\x7f" + after},
            {"\t", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                       std::to_string(at + 2)},
            {"\xC3", "invalid unicode code point at line 1 column " + std::to_string(at + 3)},
        };
        for (const auto& c : cases) {
            const std::string input = "\"" + before + c.middle + after + "\"";
            std::vector<std::uint8_t> bytes(input.begin(), input.end());  // nothing to read past the end
            Reader r(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
            auto text = r.read_string();
            EXPECT_EQ(text ? std::string(*text) : text.error().text(), c.text) << input;
        }
        // Unterminated: the scan stops at the end.
        const std::string open = "\"" + before + after;
        // With no closing quote the error is always at column 25: the opening quote plus 24
        // letters, the last one being the final byte read.
        std::vector<std::uint8_t> bytes(open.begin(), open.end());
        Reader r(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        EXPECT_EQ(r.read_string().error().text(), "EOF while parsing a string at line 1 column 25");
    }
}

// A key is present only when both the result and the value inside it are true; the inner value is
// then the decoded name.
TEST(ReaderStrings, KeyStaysValidWhileScalarValueIsRead) {
    Reader r(R"({"k\u0065y":"v\u0061lue"})");
    ASSERT_TRUE(r.begin_object());
    auto key = r.next_key();
    ASSERT_TRUE(key && *key);
    // Both the key and the value contain escapes, so both are decoded. This view must still read
    // "key" after read_string has decoded the value, so the two must not share one decoding
    // buffer.
    std::string_view name = **key;
    auto value = r.read_string();
    ASSERT_TRUE(value);
    EXPECT_EQ(name, "key");
    EXPECT_EQ(*value, "value");
}

// A raw value is the exact text of one value after a key, escapes and
// nesting left as written, and the reader goes on after it; a value with a
// syntax error is refused as skipping it would refuse it.
TEST(ReaderRaw, ValueTextAfterAKey) {
    // The raw text starts at the value's first byte, after the spaces that follow the colon. It
    // ends at the value's closing brace, before the space and comma, and keeps the whitespace
    // inside it.
    Reader r("{\"a\" :  {\"b\":[1, \"x\\u0041\"]} ,\"c\":true}");
    ASSERT_TRUE(r.begin_object());
    ASSERT_TRUE(r.next_key());
    auto raw = r.read_raw_value();
    ASSERT_TRUE(raw) << raw.error().text();
    EXPECT_EQ(*raw, "{\"b\":[1, \"x\\u0041\"]}");
    auto key = r.next_key();
    ASSERT_TRUE(key && *key);
    EXPECT_EQ(**key, "c");
    EXPECT_TRUE(r.read_bool());

    // Column 9 is the brace right after the trailing comma. This path reports "expected value"
    // there, while the generic parse of "[1,]" reports "trailing comma".
    Reader bad(R"({"a":[1,}})");
    ASSERT_TRUE(bad.begin_object());
    ASSERT_TRUE(bad.next_key());
    auto refused = bad.read_raw_value();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "expected value at line 1 column 9");
}

// Builds depth copies of open, then inner, then depth copies of close; for example nested(2, "[",
// "", "]") is "[[]]".
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(ReaderDepth, LimitIs127Levels) {
    // Each open bracket or brace adds one level, and the 128th is refused at its own column. With
    // the five-byte opener {"a": the 128th brace is at 127 × 5 + 1 = 636. Each six-byte [{"a":
    // unit adds two levels, so level 128 is the brace of unit 64, at 63 × 6 + 2 = 380; cutting the
    // text to 381 bytes shows the limit fires before the missing end is reached. A 100000-deep
    // input fails at the same column 128 as a 128-deep one.
    expect_outcomes({
        {nested(127, "[", "", "]"), "ok"},
        {nested(128, "[", "", "]"), "recursion limit exceeded at line 1 column 128"},
        {nested(127, "{\"a\":", "1", "}"), "ok"},
        {nested(128, "{\"a\":", "1", "}"), "recursion limit exceeded at line 1 column 636"},
        {nested(64, "[{\"a\":", "0", "}]").substr(0, 127 * 3), "recursion limit exceeded at line 1 column 380"},
        {nested(100000, "[", "", "]"), "recursion limit exceeded at line 1 column 128"},
    });
}

TEST(ReaderDepth, SkippedValuesCountTooAndDepthIsGivenBack) {
    // Walks one outer array, skips each element, finishes after the last one, and reduces the
    // outcome to "ok" or the error text.
    auto skip_inside = [](const std::string& value) {
        Reader r(value);
        auto outcome = [&]() -> Result<void> {
            if (auto ok = r.begin_array(); !ok) return ok;
            for (;;) {
                auto more = r.next_element();
                if (!more) return fail(more.error());
                if (!*more) return r.finish();
                if (auto ok = r.skip_value(); !ok) return ok;
            }
        }();
        return outcome ? std::string("ok") : outcome.error().text();
    };
    // The outer array is level 1, so 126 more levels are allowed in a
    // skipped element, and the budget comes back after every element.
    std::string deep = nested(126, "[", "", "]");
    // Three 126-deep elements in a row all pass only if each skip gives its levels back before the
    // next element.
    EXPECT_EQ(skip_inside("[" + deep + "," + deep + "," + deep + "]"), "ok");
    EXPECT_EQ(skip_inside("[" + nested(127, "[", "", "]") + "]"), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(skip_inside("[" + nested(126, "{\"k\":", "null", "}") + "]"), "ok");
    // The outer bracket is column 1 and each of the 126 objects takes five columns, so the 127th
    // brace, which is level 128, sits at column 632.
    EXPECT_EQ(skip_inside("[" + nested(127, "{\"k\":", "null", "}") + "]"),
              "recursion limit exceeded at line 1 column " + std::to_string(1 + 126 * 5 + 1));
}

struct IntCase {
    std::string input;
    std::string outcome;  // the value in decimal, or the error text
};

// Runs one typed read per case on a fresh reader and compares either the number in decimal or the
// error text.
template <class Read>
void expect_ints(Read read, const std::vector<IntCase>& cases) {
    for (const auto& c : cases) {
        Reader r(c.input);
        auto value = read(r);
        std::string got = value ? std::to_string(*value) : value.error().text();
        EXPECT_EQ(got, c.outcome) << "input: " << c.input;
    }
}

TEST(ReaderIntegers, U32) {
    // An integer out of range is an invalid value, quoted as written. Any fraction or exponent
    // makes a floating point type error even when the value is whole, and the quote shows it as a
    // float, so 1e3 appears as 1000.0. Scalar errors point at the value's last byte; containers
    // point at their opening byte. Leading whitespace is skipped, and -0 reads as 0.
    expect_ints([](Reader& r) { return r.read_u32(); },
                {
                    {"0", "0"},
                    {"-0", "0"},
                    {" 4294967295", "4294967295"},
                    {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
                    {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
                    {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
                    {"1e3", "invalid type: floating point `1000.0`, expected u32 at line 1 column 3"},
                    {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
                    {"\"5\"", "invalid type: string \"5\", expected u32 at line 1 column 3"},
                    {"null", "invalid type: null, expected u32 at line 1 column 4"},
                    {"true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
                    {"false", "invalid type: boolean `false`, expected u32 at line 1 column 5"},
                    {"[1]", "invalid type: sequence, expected u32 at line 1 column 1"},
                    {"{}", "invalid type: map, expected u32 at line 1 column 1"},
                    {"99999999999999999999999",
                     "invalid value: integer `99999999999999999999999`, expected u32 at line 1 column 23"},
                });
}

TEST(ReaderIntegers, U64) {
    // The same rules at the 64-bit bound: 18446744073709551615 reads, and one more is out of
    // range.
    expect_ints(
        [](Reader& r) { return r.read_u64(); },
        {
            {"0", "0"},
            {"18446744073709551615", "18446744073709551615"},
            {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
            {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
            {"1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
            {"1e3", "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
        });
}

TEST(ReaderIntegers, I32) {
    // Signed reads accept the full two's complement range, so -2147483648 reads while 2147483648
    // does not. A negative float keeps its sign in the quote.
    expect_ints([](Reader& r) { return r.read_i32(); },
                {
                    {"0", "0"},
                    {"-1", "-1"},
                    {"2147483647", "2147483647"},
                    {"-2147483648", "-2147483648"},
                    {"2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
                    {"-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
                    {"1.5", "invalid type: floating point `1.5`, expected i32 at line 1 column 3"},
                    {"-1e3", "invalid type: floating point `-1000.0`, expected i32 at line 1 column 4"},
                });
}

TEST(ReaderIntegers, I64) {
    expect_ints(
        [](Reader& r) { return r.read_i64(); },
        {
            {"0", "0"},
            {"9223372036854775807", "9223372036854775807"},
            {"-9223372036854775808", "-9223372036854775808"},
            {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
            {"-9223372036854775809", "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20"},
            {"1.5", "invalid type: floating point `1.5`, expected i64 at line 1 column 3"},
            {"1e3", "invalid type: floating point `1000.0`, expected i64 at line 1 column 3"},
        });
}

TEST(ReaderIntegers, OwnExpectationTexts) {
    // The first text names the expected type in type errors, and the second replaces it in
    // out-of-range errors.
    expect_ints([](Reader& r) { return r.read_u32("a u32", "a 32-bit number"); },
                {
                    {"4294967295", "4294967295"},
                    {"4294967296", "invalid value: integer `4294967296`, expected a 32-bit number at line 1 column 10"},
                    {"-1", "invalid value: integer `-1`, expected a 32-bit number at line 1 column 2"},
                    {"1.5", "invalid type: floating point `1.5`, expected a u32 at line 1 column 3"},
                    {"\"x\"", "invalid type: string \"x\", expected a u32 at line 1 column 3"},
                });
}

// read_f64 accepts any JSON number, including integers beyond every integer type. A value below
// the smallest double becomes 0.0 rather than an error.
TEST(ReaderNumbers, Floats) {
    struct FloatCase {
        const char* input;
        double value;
    } cases[] = {
        {"1.5", 1.5},
        {"-2", -2.0},
        {"0", 0.0},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {"1e-400", 0.0},
        {"0.0001", 1e-4},
        {"-0.0", -0.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775809", -9223372036854775809.0},
    };
    for (const auto& c : cases) {
        Reader r{std::string_view(c.input)};
        auto value = r.read_f64();
        ASSERT_TRUE(value) << c.input << ": " << value.error().text();
        EXPECT_EQ(*value, c.value) << c.input;
    }
    // A string of digits is still a type error for a float read; column 5 is its closing quote.
    Reader text(R"("1.5")");
    EXPECT_EQ(text.read_f64().error().text(), "invalid type: string \"1.5\", expected f64 at line 1 column 5");
}

TEST(ReaderScalars, BoolNullAndOwnErrors) {
    Reader r(R"([true, false, null, "x", 7])");
    ASSERT_TRUE(r.begin_array());
    ASSERT_TRUE(*r.next_element());
    EXPECT_EQ(r.read_bool(), true);
    ASSERT_TRUE(*r.next_element());
    EXPECT_EQ(r.read_bool(), false);
    ASSERT_TRUE(*r.next_element());
    // read_if_null consumes a null and returns true. On any other value it returns false and
    // leaves that value in place, so the read_bool below meets the string.
    EXPECT_EQ(r.read_if_null(), true);
    ASSERT_TRUE(*r.next_element());
    EXPECT_EQ(r.read_if_null(), false);
    // Column 23 is the closing quote of "x". After this refused read, next_element still moves on
    // to 7.
    EXPECT_EQ(r.read_bool().error().text(), "invalid type: string \"x\", expected a boolean at line 1 column 23");
    ASSERT_TRUE(*r.next_element());
    EXPECT_EQ(r.read_u32(), 7u);
    // A record reader's own refusals point at the value it just read.
    EXPECT_EQ(r.error("failed to parse hex").text(), "failed to parse hex at line 1 column 26");
    // These helpers build the same message shapes as the built-in reads: invalid value, invalid
    // length with its number, and invalid type.
    EXPECT_EQ(r.invalid_value("character `g`", "a valid hex character").text(),
              "invalid value: character `g`, expected a valid hex character at line 1 column 26");
    EXPECT_EQ(r.invalid_length(3, "an even length string").text(),
              "invalid length 3, expected an even length string at line 1 column 26");
    EXPECT_EQ(r.invalid_type("map", "a script hex").text(),
              "invalid type: map, expected a script hex at line 1 column 26");
    // After the last element next_element holds false, and finish then accepts the end of input.
    EXPECT_FALSE(*r.next_element());
    EXPECT_TRUE(r.finish());
}

TEST(ReaderScalars, TypeErrorsDescribeLongAndEscapedStrings) {
    Reader r(R"("a\"b\\c\n")");
    EXPECT_EQ(r.read_u64().error().text(), R"(invalid type: string "a\"b\\c\u000a", expected u64 at line 1 column 11)");
}

// Whatever their size, hostile values are quoted by their first 100 bytes;
// values up to that size are quoted whole.
TEST(ReaderErrors, QuoteAShortPrefixOfHostileValues) {
    // A quote stops at 100 bytes and gains "...". For the negative number the sign counts toward
    // the 100, which leaves 99 digits. A string's error sits at its closing quote, column 1000002
    // for a million letters. The duplicate key below is reported at 2 + 1000000 + 5 + 1000000 + 1
    // = 2000008: the opening brace and quote, the first key's letters, the five bytes between the
    // keys, the second key's letters, then its closing quote.
    const std::string digits(1'000'000, '7');
    const std::string letters(1'000'000, 'q');
    const std::string hundred(100, 'q');
    struct Case {
        std::string input;
        std::string message;
    } cases[] = {
        {digits, "invalid value: integer `" + digits.substr(0, 100) + "...`, expected u32 at line 1 column 1000000"},
        {"-" + digits,
         "invalid value: integer `-" + digits.substr(0, 99) + "...`, expected u32 at line 1 column 1000001"},
        {"\"" + letters + "\"", "invalid type: string \"" + hundred + "...\", expected u32 at line 1 column 1000002"},
        {"\"" + hundred + "\"", "invalid type: string \"" + hundred + "\", expected u32 at line 1 column 102"},
    };
    for (const auto& c : cases) {
        Reader r(c.input);
        EXPECT_EQ(r.read_u32().error().text(), c.message) << c.input.substr(0, 20);
    }
    // Control characters are escaped after the cut, so the message stays bounded too.
    std::string controls = "\"";
    // The 100000 escapes decode to 100000 control bytes. The quote keeps the first 100 and writes
    // each as a six-character escape, about 600 characters, so the whole message stays under 700.
    for (int i = 0; i < 100'000; ++i) controls += "\\u0001";
    controls += "\"";
    Reader r(controls);
    EXPECT_LT(r.read_u32().error().text().size(), 700u);
    // The generic value reader quotes a repeated key the same way.
    EXPECT_EQ(parse_outcome("{\"" + letters + "\":1,\"" + letters + "\":2}"),
              "duplicate field `" + hundred + "...` at line 1 column 2000008");
}

}  // namespace
}  // namespace orvane::json
