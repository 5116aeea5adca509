/*
 * Tests Writer, which emits JSON token by token, with key called before each object member and
 * begin and end calls around containers, into a std::string or a SecretBuffer in compact or
 * indented style. Output is read back with parse_value and re-serialized with to_string to check
 * that reader and writer agree. The Value tests cover number kinds, member order, repeated keys
 * and out-of-range numbers.
 */
#include "orvane/json/writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "orvane/json/record.hpp"
#include "orvane/json/value.hpp"
#include "orvane/secret.hpp"

namespace orvane::json {
namespace {

template <class Sink>
void write_sample(Writer<Sink>& w) {
    w.begin_object();
    w.key("text");
    w.string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \xC3\xA9\xF0\x9F\x98\x80");
    w.key("none");
    w.null();
    w.key("yes");
    w.boolean(true);
    w.key("max");
    w.u64(std::numeric_limits<std::uint64_t>::max());
    w.key("min");
    w.i64(std::numeric_limits<std::int64_t>::min());
    w.key("list");
    w.begin_array();
    w.u64(0);
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.end_object();
    w.i64(-1);
    w.end_array();
    w.key("empty");
    w.string("");
    w.end_object();
}

constexpr std::string_view sample_compact =
    R"({"text":"q\"b\\s/\b\f\n\r\t\u0001\u001f)"
    "\x7f \xC3\xA9\xF0\x9F\x98\x80"
    R"(","none":null,"yes":true,"max":18446744073709551615,"min":-9223372036854775808,)"
    R"("list":[0,[],{},-1],"empty":""})";

TEST(Writer, CompactFormAndEscapes) {
    std::string out;
    Writer w(out);
    write_sample(w);
    EXPECT_EQ(out, sample_compact);
    // What the writer produces, the reader reads back.
    auto value = parse_value(out);
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(*value->find("text")->as_string(), "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \xC3\xA9\xF0\x9F\x98\x80");
    // Re-serializing the parsed value gives the same bytes, so string content and key order
    // survive the round trip.
    EXPECT_EQ(to_string(*value), sample_compact);
}

TEST(Writer, IndentedForm) {
    std::string out;
    // Two spaces per level, ": " after each key, empty containers kept as [] and {}, and no final
    // newline.
    Writer w(out, Style::indented);
    write_sample(w);
    EXPECT_EQ(out,
              "{\n"
              "  \"text\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9\xF0\x9F\x98\x80\",\n"
              "  \"none\": null,\n"
              "  \"yes\": true,\n"
              "  \"max\": 18446744073709551615,\n"
              "  \"min\": -9223372036854775808,\n"
              "  \"list\": [\n"
              "    0,\n"
              "    [],\n"
              "    {},\n"
              "    -1\n"
              "  ],\n"
              "  \"empty\": \"\"\n"
              "}");
}

TEST(Writer, PreferencesFileShape) {
    std::string out;
    Writer w(out, Style::indented);
    w.begin_object();
    w.key("dark");
    w.boolean(true);
    w.key("path");
    // Quotes and backslashes inside the path are escaped like any other string.
    w.string("/home/u/\"w\"\\x.orvane");
    w.key("language_override");
    w.boolean(false);
    w.end_object();
    EXPECT_EQ(
        out, "{\n  \"dark\": true,\n  \"path\": \"/home/u/\\\"w\\\"\\\\x.orvane\",\n  \"language_override\": false\n}");
}

TEST(Writer, DeepIndentation) {
    std::string out;
    Writer w(out, Style::indented);
    for (int i = 0; i < 40; ++i) w.begin_array();
    w.u64(1);
    for (int i = 0; i < 40; ++i) w.end_array();
    auto value = parse_value(out);
    ASSERT_TRUE(value) << value.error().text();
    // Forty levels at two spaces each put the innermost value after 80 spaces.
    EXPECT_NE(out.find("\n" + std::string(80, ' ') + "1\n"), std::string::npos);
}

TEST(Writer, HexAndNumbers) {
    std::string out;
    Writer w(out);
    const std::array<std::uint8_t, 3> bytes{0x00, 0xAB, 0x0F};
    w.begin_array();
    // hex writes each byte as two lower-case digits in order, hex_reversed in reverse byte order;
    // 200 bytes become 400 digits.
    w.hex(bytes);
    w.hex_reversed(bytes);
    w.hex({});
    std::array<std::uint8_t, 200> long_bytes{};
    long_bytes.back() = 0xFF;
    w.hex(long_bytes);
    // 0.1 comes out as 0.1, very small and large magnitudes in exponent form with a signed
    // two-digit exponent, and infinity as null.
    w.f64(0.1);
    w.f64(-2.5e-7);
    w.f64(1e300);
    w.f64(std::numeric_limits<double>::infinity());
    w.i64(0);
    w.end_array();
    EXPECT_EQ(out, "[\"00ab0f\",\"0fab00\",\"\",\"" + std::string(398, '0') + "ff\",0.1,-2.5e-07,1e+300,null,0]");
}

TEST(Writer, AppendsIntoASecretBuffer) {
    // Starts with room for 8 bytes, far less than the sample needs.
    SecretBuffer plaintext(8);  // small, so that it grows several times
    Writer w(plaintext);
    write_sample(w);
    EXPECT_EQ(plaintext.view(), sample_compact);

    // Appending keeps what the buffer already held.
    SecretBuffer prefixed = SecretBuffer::from(std::string_view("x="));
    Writer more(prefixed);
    more.string("seed words");
    EXPECT_EQ(prefixed.view(), "x=\"seed words\"");
}

TEST(Value, ReadsEveryKindAndKeepsOrder) {
    auto value = parse_value(R"( {"id":7,"result":[-3,1.25,1e2,"s",null,false,{"z":1,"a":2}],"big":1e999999,"x":1} )");
    // An exponent too large for a double is refused at its last digit rather than read as
    // infinity.
    EXPECT_EQ(value.error().text(), "number out of range at line 1 column 75");

    value = parse_value(
        R"({"id":7,"result":[-3,1.25,1e2,"s",null,false,{"z":1,"a":2}],"error":null,"u":18446744073709551616})");
    // 18446744073709551616, one past the largest u64, is accepted and kept as a double.
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(*value->find("id")->as_u64(), 7u);
    const auto& result = *value->find("result")->as_array();
    ASSERT_EQ(result.size(), 7u);
    EXPECT_EQ(*result[0].as_i64(), -3);
    EXPECT_EQ(result[1].as_f64(), 1.25);
    EXPECT_EQ(result[2].as_f64(), 100.0);
    // 1e2 is a double, so as_u64 gives nullptr, and it is written back as 100.
    EXPECT_EQ(result[2].as_u64(), nullptr);
    EXPECT_EQ(*result[3].as_string(), "s");
    EXPECT_TRUE(result[4].is_null());
    EXPECT_EQ(*result[5].as_bool(), false);
    // Object members keep document order, so "z" comes first.
    EXPECT_EQ(result[6].as_object()->front().first, "z");
    EXPECT_TRUE(value->find("error")->is_null());
    EXPECT_EQ(value->find("missing"), nullptr);
    EXPECT_EQ(value->find("u")->as_f64(), 18446744073709551616.0);
    EXPECT_EQ(to_string(*value),
              R"({"id":7,"result":[-3,1.25,100,"s",null,false,{"z":1,"a":2}],"error":null,"u":18446744073709551616})");
}

TEST(Value, RefusesRepeatedKeysInSmallAndLargeObjects) {
    EXPECT_EQ(parse_value(R"({"a":1,"b":2,"a":3})").error().text(), "duplicate field `a` at line 1 column 16");
    std::string large = "{";
    // Each of the 100 members ends in a comma, so appending one more member closes a valid object.
    for (int i = 0; i < 100; ++i) large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    EXPECT_TRUE(parse_value(large + "\"last\":0}"));
    auto repeated = parse_value(large + "\"k42\":0}");
    ASSERT_FALSE(repeated);
    // The repeat is reported at the closing quote of "k42", 5 characters past the end of large.
    EXPECT_EQ(repeated.error().text(), "duplicate field `k42` at line 1 column " + std::to_string(large.size() + 5));
    // The same key in sibling objects is fine.
    EXPECT_TRUE(parse_value(R"([{"a":1},{"a":2}])"));
}

TEST(Value, RoundTripsThroughTheIndentedForm) {
    const std::string text = R"({"a":[1,-2,0.5,"x\ny",{"b":{}}],"c":[],"d":true})";
    auto value = parse_value(text);
    ASSERT_TRUE(value);
    auto again = parse_value(to_string(*value, Style::indented));
    ASSERT_TRUE(again) << again.error().text();
    // Reading the indented form gives an equal value, and its compact form is the original text.
    EXPECT_EQ(*again, *value);
    EXPECT_EQ(to_string(*again), text);
}

}  // namespace
}  // namespace orvane::json
