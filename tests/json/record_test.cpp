/*
 * Tests the record layer that turns JSON text into typed structs. Each reader lists its fields
 * with required, optional or optional_key and hands them to read_struct, which accepts either an
 * object keyed by field name in any order or an array holding the fields in the order they were
 * listed. parse_document runs such a reader over a whole document and refuses anything left after
 * the value. A failure renders as text ending in a line and column, and outcome_of reduces each
 * run to "ok" or that text so cases fit in tables. Maps, tuples, variants, string parsers, secret
 * buffers, nesting depth and damaged input are covered too.
 */
#include "orvane/json/record.hpp"

#include "orvane/secret.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::json {
namespace {

// Two records in the shape of the wallet's: optional fields before and after
// required ones, a nested record, a list.
struct Inner {
    // Required, so the object form must name it and the array form must hold it at position 0.
    std::uint32_t x = 0;
    // Optional with a non-zero default, so a test can tell that an absent y was left alone:
    // {"x":2} reads as {2, 9}.
    std::uint32_t y = 9;
    friend bool operator==(const Inner&, const Inner&) = default;
};

// The field order matches the argument order in read_sample, which is the position order the array
// form uses; count, at index 2, is the first required field.
struct Sample {
    std::string name;
    std::optional<std::string> tag;
    std::uint32_t count = 0;
    Inner inner;
    std::vector<std::uint64_t> items;
    std::uint64_t stamp = 0;
    friend bool operator==(const Sample&, const Sample&) = default;
};

// An absent "y" leaves inner.y at its default, and a refusal from read_struct is passed up
// unchanged through fail.
[[nodiscard]] Result<Inner> read_inner(Reader& r) {
    Inner inner;
    auto ok = read_struct(r, "Inner", required("x", inner.x), optional("y", inner.y));
    if (!ok) return fail(ok.error());
    return inner;
}

// read_inner is passed as the parser for the nested field, so one record reader runs inside
// another; the argument order fixes array positions 0 to 5.
[[nodiscard]] Result<Sample> read_sample(Reader& r) {
    Sample s;
    auto ok =
        read_struct(r, "Sample", optional("name", s.name), optional("tag", s.tag), required("count", s.count),
                    required("inner", s.inner, read_inner), optional("items", s.items), optional("stamp", s.stamp));
    if (!ok) return fail(ok.error());
    return s;
}

// A record with a single field, used to check that the length message says "1 element" in the
// singular.
struct One {
    bool flag = false;
};

[[nodiscard]] Result<One> read_one(Reader& r) {
    One one;
    auto ok = read_struct(r, "One", required("flag", one.flag));
    if (!ok) return fail(ok.error());
    return one;
}

// Reads the input through the byte-span form of parse_document and collapses the result to "ok" or
// the error's text, so table rows compare plain strings.
template <class Read>
std::string outcome_of(std::string_view input, Read read) {
    // Copying into a vector sized to the input gives the parser a buffer with nothing after its
    // last byte.
    std::vector<std::uint8_t> bytes(input.begin(), input.end());
    auto value = parse_document(std::span<const std::uint8_t>(bytes.data(), bytes.size()), read);
    return value ? std::string("ok") : value.error().text();
}

TEST(RecordObjectForm, ReadsFieldsInAnyOrderWithDefaults) {
    // Only the two required keys are given, so name, tag, items and stamp keep their defaults and
    // inner.y stays 9.
    auto s = parse_document(R"({"inner":{"x":2},"count":1})", read_sample);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(*s, (Sample{"", std::nullopt, 1, {2, 9}, {}, 0}));

    // Every key, in reverse order, with whitespace on both sides of the document, which is
    // accepted.
    s = parse_document(R"( {"stamp":5,"items":[1,2],"inner":{"y":3,"x":4},"count":7,"tag":"t","name":"n"} )",
                       read_sample);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(*s, (Sample{"n", "t", 7, {4, 3}, {1, 2}, 5}));
}

TEST(RecordObjectForm, UnknownKeysAreSkippedWhateverTheirValue) {
    // The unknown values include nested arrays and objects, an escape, a signed exponent number, a
    // key differing only in case, an unknown "q" inside inner, and the empty key "".
    auto s =
        parse_document(R"({"zzz":[{"a":[1,{"b":null,"c":"\u0041"}],"d":-1.5e3}],"Name":"upper","inner":{"x":2,"q":{}},)"
                       R"("count":3,"":true})",
                       read_sample);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->name, "");  // "Name" differs in case: not the field
    EXPECT_EQ(s->count, 3u);
    EXPECT_EQ(s->inner, (Inner{2, 9}));
}

TEST(RecordObjectForm, KeysAreComparedAfterUnescaping) {
    // The escaped spellings still bind count and x, so keys are compared after unescaping.
    auto s = parse_document(R"({"co\u0075nt":1,"inner":{"\u0078":2}})", read_sample);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->count, 1u);
    EXPECT_EQ(s->inner.x, 2u);
}

// Positions follow fixed rules: a duplicate is reported at the closing quote of the repeated key
// (column 18 in {"count":1,"count":2}), even when both values are null; a missing field at the
// closing brace of its own object; a wrong value at its last character; trailing text at its first
// extra character; a trailing comma at the brace after it; empty input at column 0.
TEST(RecordObjectForm, Refusals) {
    struct Case {
        std::string input;
        std::string outcome;
    } cases[] = {
        {R"({"count":1,"count":2})", "duplicate field `count` at line 1 column 18"},
        // Refused as soon as the key repeats, before its value or the end.
        {R"({"count":1,"count")", "duplicate field `count` at line 1 column 18"},
        {R"({"name":"a","name":5})", "duplicate field `name` at line 1 column 18"},
        {R"({"tag":null,"tag":null})", "duplicate field `tag` at line 1 column 17"},
        {R"({"inner":{"x":1,"x":1}})", "duplicate field `x` at line 1 column 19"},
        // An unknown key may repeat.
        {R"({"u":1,"u":2,"count":1,"inner":{"x":1}})", "ok"},
        {R"({"inner":{"x":1}})", "missing field `count` at line 1 column 17"},
        {R"({})", "missing field `count` at line 1 column 2"},
        {"{\n  \"name\": \"a\"\n}", "missing field `count` at line 3 column 1"},
        {R"({"count":1})", "missing field `inner` at line 1 column 11"},
        {R"({"count":1,"inner":{}})", "missing field `x` at line 1 column 21"},
        {R"({"count":1,"inner":{"x":1},"tag":5})", "invalid type: integer `5`, expected a string at line 1 column 34"},
        {R"({"count":-1,"inner":{"x":1}})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        {R"({"count":1,"inner":{"x":1},"items":null})", "invalid type: null, expected a sequence at line 1 column 39"},
        {R"({"count":1,"inner":{"x":1},"items":[1,"2"]})",
         "invalid type: string \"2\", expected u64 at line 1 column 41"},
        {R"({"count":1,"inner":{"x":1}} x)", "trailing characters at line 1 column 29"},
        {R"({"count":1,"inner":{"x":1}}  )", "ok"},
        {R"({"count":1,"inner":{"x":1},})", "trailing comma at line 1 column 28"},
        {R"({"count":1,"inner":{"x":1})", "EOF while parsing an object at line 1 column 26"},
        {R"({"count" 1})", "expected `:` at line 1 column 10"},
        {R"(5)", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
        {R"(null)", "invalid type: null, expected struct Sample at line 1 column 4"},
        {R"("s")", "invalid type: string \"s\", expected struct Sample at line 1 column 3"},
        {R"(true)", "invalid type: boolean `true`, expected struct Sample at line 1 column 4"},
        {R"(2.5)", "invalid type: floating point `2.5`, expected struct Sample at line 1 column 3"},
        {R"({"count":1,"inner":7})", "invalid type: integer `7`, expected struct Inner at line 1 column 20"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    // The input is streamed into a failing expectation so the row that failed can be told apart.
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.input, read_sample), c.outcome) << c.input;
}

// A record that maps its keys itself: only the keys its mapping names are
// fields (here a key names a field only in lower case, and "n" stands for
// "name" too), whatever the fields' own names; duplicates are found by
// field, so a field reached through two keys is still read once.
[[nodiscard]] Result<Sample> read_sample_keyed(Reader& r) {
    Sample s;
    // Maps a key to the index of its field among the arguments passed to read_struct_keyed, so
    // KEYS must follow that argument order; nullopt makes the key unknown and skipped. Both "n"
    // and "name" give 0, the name field, while "Count" gives nullopt because the comparison is
    // exact.
    auto field_of = [](std::string_view key) -> std::optional<std::size_t> {
        static constexpr std::array<std::string_view, 6> KEYS = {"name", "tag", "count", "inner", "items", "stamp"};
        if (key == "n") return 0;
        for (std::size_t i = 0; i < KEYS.size(); ++i)
            if (KEYS[i] == key) return i;
        return std::nullopt;
    };
    // Duplicates are found by the returned index, so "n" followed by "name" is refused as a repeat
    // of field `name`, at the closing quote of "name", column 15.
    auto ok = read_struct_keyed(r, "Sample", field_of, optional("name", s.name), optional("tag", s.tag),
                                required("count", s.count), required("inner", s.inner, read_inner),
                                optional("items", s.items), optional("stamp", s.stamp));
    if (!ok) return fail(ok.error());
    return s;
}

TEST(RecordObjectForm, KeysMappedByTheRecordItself) {
    // "Count" maps to nothing and is skipped, so count keeps the 2 from its lower-case key.
    auto s = parse_document(R"({"n":"short","count":2,"inner":{"x":1},"Count":9})", read_sample_keyed);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(*s, (Sample{"short", std::nullopt, 2, {1, 9}, {}, 0}));
    struct Case {
        std::string input;
        std::string outcome;
    } cases[] = {
        {R"({"n":"a","name":"b","count":1,"inner":{"x":1}})", "duplicate field `name` at line 1 column 15"},
        {R"({"inner":{"x":1}})", "missing field `count` at line 1 column 17"},
        {R"({"count":1,"inner":{"x":1},"zzz":{"count":2}})", "ok"},
        // The array form takes the fields by position, as every record does.
        {R"(["a",null,1,{"x":1}])", "ok"},
        {R"(["a",null])", "invalid length 2, expected struct Sample with 6 elements at line 1 column 10"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.input, read_sample_keyed), c.outcome) << c.input;
}

TEST(RecordArrayForm, FieldsByPosition) {
    // The nested record may itself be an array, and the trailing optional fields items and stamp
    // may be left out; [2] fills inner.x while inner.y keeps 9.
    auto s = parse_document(R"(["n",null,4,[2]])", read_sample);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(*s, (Sample{"n", std::nullopt, 4, {2, 9}, {}, 0}));

    // All six positions given, with inner in object form inside the array.
    s = parse_document(R"(["n","t",4,{"x":2,"y":1},[8],6])", read_sample);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(*s, (Sample{"n", "t", 4, {2, 1}, {8}, 6}));
}

TEST(RecordArrayForm, Refusals) {
    // In ["n",null,4] the first missing required field is inner at index 3, hence length 3; length
    // refusals point at the closing bracket, and once all six positions are used an extra element
    // is refused where it starts, column 25 in the seven-element row.
    struct Case {
        std::string input;
        std::string outcome;
    } cases[] = {
        // The length named is the index of the first missing required field,
        // however many elements came before it.
        {R"([])", "invalid length 2, expected struct Sample with 6 elements at line 1 column 2"},
        {R"(["n"])", "invalid length 2, expected struct Sample with 6 elements at line 1 column 5"},
        {R"(["n",null])", "invalid length 2, expected struct Sample with 6 elements at line 1 column 10"},
        {R"(["n",null,4])", "invalid length 3, expected struct Sample with 6 elements at line 1 column 12"},
        {R"(["n",null,4,[2],[1,2],7,8])", "trailing characters at line 1 column 25"},
        {R"(["n",null,4,[2],[1,2],7,])", "trailing comma at line 1 column 25"},
        {R"(["n",null,4,[2],[1,2],7)", "EOF while parsing a list at line 1 column 23"},
        {R"(["n",null,4,[]])", "invalid length 0, expected struct Inner with 2 elements at line 1 column 14"},
        {R"(["n",null,4,[1,2,3]])", "trailing characters at line 1 column 18"},
        {R"([5])", "invalid type: integer `5`, expected a string at line 1 column 2"},
        {R"([null])", "invalid type: null, expected a string at line 1 column 5"},
    };
    // null at position 0 is refused because name is a plain std::string; only the std::optional
    // tag takes null.
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.input, read_sample), c.outcome) << c.input;
    // With a single field the message counts in the singular.
    EXPECT_EQ(outcome_of("[]", read_one), "invalid length 0, expected struct One with 1 element at line 1 column 2");
    EXPECT_EQ(outcome_of("[true]", read_one), "ok");
    EXPECT_EQ(outcome_of("[true,true]", read_one), "trailing characters at line 1 column 7");
}

// Keys that the object form may leave out but the array form must hold, in
// the shape of the change set: [descriptor, network, part].
TEST(RecordArrayForm, OptionalKeysAreStillNeededByPosition) {
    struct Changes {
        std::optional<std::string> descriptor;
        std::optional<std::string> network;
        Inner part;
    };
    auto read_changes = [](Reader& r) -> Result<Changes> {
        Changes c;
        auto ok = read_struct(r, "ChangeSet", optional_key("descriptor", c.descriptor),
                              optional_key("network", c.network), required("part", c.part, read_inner));
        if (!ok) return fail(ok.error());
        return c;
    };
    EXPECT_EQ(outcome_of(R"({"part":{"x":1}})", read_changes), "ok");
    // network given as null does not stand in for part, whose absence is reported at the closing
    // brace, column 16.
    EXPECT_EQ(outcome_of(R"({"network":null})", read_changes), "missing field `part` at line 1 column 16");
    EXPECT_EQ(outcome_of(R"([null,null,[1]])", read_changes), "ok");
    EXPECT_EQ(outcome_of(R"([])", read_changes),
              "invalid length 0, expected struct ChangeSet with 3 elements at line 1 column 2");
    // [null] is refused with length 1, the index of network, though network is an optional key.
    EXPECT_EQ(outcome_of(R"([null])", read_changes),
              "invalid length 1, expected struct ChangeSet with 3 elements at line 1 column 6");
}

TEST(RecordDepth, OutermostRecordCountsAsTheFirstLevel) {
    // Builds the given number of nested empty arrays, e.g. deep(2) is "[[]]".
    auto deep = [](std::size_t levels) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) text += '[';
        for (std::size_t i = 0; i < levels; ++i) text += ']';
        return text;
    };
    // The record is level 1; an unknown key's value may add 126 levels.
    EXPECT_EQ(outcome_of(R"({"count":1,"inner":{"x":1},"skip":)" + deep(126) + "}", read_sample), "ok");
    // The prefix {"count":1,"inner":{"x":1},"skip": is 34 characters, so the 127 brackets fill
    // columns 35 to 161 and the refusal lands on the last one: the record plus 127 arrays would be
    // 128 levels, one more than the 127 that pass.
    EXPECT_EQ(outcome_of(R"({"count":1,"inner":{"x":1},"skip":)" + deep(127) + "}", read_sample),
              "recursion limit exceeded at line 1 column 161");
    // Inside inner the record and inner already take two levels, so 125 more fit; with 126 the
    // refusal lands on the 126th bracket, column 149, after a 23-character prefix.
    EXPECT_EQ(outcome_of(R"({"inner":{"x":1,"skip":)" + deep(125) + "},\"count\":1}", read_sample), "ok");
    EXPECT_EQ(outcome_of(R"({"inner":{"x":1,"skip":)" + deep(126) + "},\"count\":1}", read_sample),
              "recursion limit exceeded at line 1 column 149");
}

TEST(RecordTuple, ExactlyTwoElements) {
    // read_tuple takes one element reader per position, each writing into the captured pair; the
    // description is used verbatim in length and type errors.
    auto read_pair = [](Reader& r) -> Result<std::pair<std::uint32_t, std::string>> {
        std::pair<std::uint32_t, std::string> pair;
        auto ok = read_tuple(
            r, "a tuple of size 2", [&](Reader& e) { return read_into(e, pair.first); },
            [&](Reader& e) { return read_into(e, pair.second); });
        if (!ok) return fail(ok.error());
        return pair;
    };
    // "[1]" is refused at its closing bracket with length 1, an extra element where it starts, and
    // an object is named "map" in the type error.
    struct Case {
        std::string input;
        std::string outcome;
    } cases[] = {
        {R"([1,"a"])", "ok"},
        {R"([])", "invalid length 0, expected a tuple of size 2 at line 1 column 2"},
        {R"([1])", "invalid length 1, expected a tuple of size 2 at line 1 column 3"},
        {R"([1,"a",2])", "trailing characters at line 1 column 8"},
        {R"({})", "invalid type: map, expected a tuple of size 2 at line 1 column 1"},
        {R"(["a",1])", "invalid type: string \"a\", expected u32 at line 1 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.input, read_pair), c.outcome) << c.input;
}

TEST(RecordMaps, NumberKeysInQuotes) {
    // read_map_u32 reads each key as a decimal u32 and calls the callback with it and a reader at
    // the value; insert_or_assign lets a repeated key replace the earlier entry.
    auto read_blocks = [](Reader& r) -> Result<std::map<std::uint32_t, std::optional<std::string>>> {
        std::map<std::uint32_t, std::optional<std::string>> blocks;
        auto ok = read_map_u32(r, "a map", [&](std::uint32_t height, Reader& e) -> Result<void> {
            std::optional<std::string> hash;
            if (auto value = read_into(e, hash); !value) return value;
            blocks.insert_or_assign(height, std::move(hash));
            return {};
        });
        if (!ok) return fail(ok.error());
        return blocks;
    };
    // Five entries but four distinct keys; 4294967295, the largest u32, is accepted.
    auto blocks = parse_document(R"({"10":"b","9":null,"0":"a","10":"c","4294967295":null})", read_blocks);
    ASSERT_TRUE(blocks) << blocks.error().text();
    EXPECT_EQ(blocks->size(), 4u);
    EXPECT_EQ(blocks->at(10), "c");  // a repeated map key keeps the later value
    EXPECT_EQ(blocks->at(9), std::nullopt);

    // A key starting with a letter, an escape, a space or its closing quote is refused at column
    // 3; a non-digit after digits gives "expected `\"`" at that column, a leading zero "invalid
    // number", and a minus sign, a value above 4294967295 or a fraction is read as a number and
    // refused at its last character.
    struct Case {
        std::string input;
        std::string outcome;
    } cases[] = {
        {R"({"x":null})", "expected key to be a number in quotes at line 1 column 3"},
        {R"({"":null})", "expected key to be a number in quotes at line 1 column 3"},
        {R"({" 1":null})", "expected key to be a number in quotes at line 1 column 3"},
        {R"({"\u0031":null})", "expected key to be a number in quotes at line 1 column 3"},
        {R"({"1x":null})", "expected `\"` at line 1 column 4"},
        {R"({"1 ":null})", "expected `\"` at line 1 column 4"},
        {R"({"01":null})", "invalid number at line 1 column 4"},
        {R"({"-1":null})", "invalid value: integer `-1`, expected u32 at line 1 column 4"},
        {R"({"4294967296":null})", "invalid value: integer `4294967296`, expected u32 at line 1 column 12"},
        {R"({"1.5":null})", "invalid type: floating point `1.5`, expected u32 at line 1 column 5"},
        {R"({"5")", "EOF while parsing an object at line 1 column 4"},
        {R"({"5)", "expected `\"` at line 1 column 3"},
        {R"({"5":"a" "6":null})", "expected `,` or `}` at line 1 column 10"},
        {R"(null)", "invalid type: null, expected a map at line 1 column 4"},
        {R"([])", "invalid type: sequence, expected a map at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.input, read_blocks), c.outcome) << c.input;
}

TEST(RecordMaps, StringKeysWithTheirOwnParser) {
    auto read_hex_keys = [](Reader& r) -> Result<std::map<std::string, std::uint64_t>> {
        std::map<std::string, std::uint64_t> seen;
        auto ok = read_map(r, "a map", [&](std::string_view key, Reader& e) -> Result<void> {
            if (key.size() != 4) return fail(e.error("failed to parse hex"));
            // The key is copied before the value is read, and the map stores that copy.
            std::string owned(key);
            auto value = e.read_u64();
            if (!value) return fail(value.error());
            seen.insert_or_assign(std::move(owned), *value);
            return {};
        });
        if (!ok) return fail(ok.error());
        return seen;
    };
    // Both keys unescape to the same text, so the second value replaces the first and the document
    // is accepted.
    EXPECT_EQ(outcome_of(R"({"abcd":1,"ab\u0063d":2})", read_hex_keys), "ok");
    // The key's own refusal points at its closing quote.
    EXPECT_EQ(outcome_of(R"({"abcd":1,"abc":2})", read_hex_keys), "failed to parse hex at line 1 column 15");
    // A fraction is refused as u64 at its last character, column 11.
    EXPECT_EQ(outcome_of(R"({"abcd":1.5})", read_hex_keys),
              "invalid type: floating point `1.5`, expected u64 at line 1 column 11");
}

TEST(RecordValues, VariantsAndOwnStringParsers) {
    // Static, so the capture-less lambdas below can name it.
    static constexpr std::array<std::string_view, 5> networks{"bitcoin", "testnet", "testnet4", "signet", "regtest"};
    // read_variant accepts a bare string or an object with one key whose value is null; the name
    // must match exactly, case included.
    auto read_network = [](Reader& r) { return read_variant(r, networks); };
    // In the object form a value other than null is refused as not a unit, and an empty object or
    // a second key gives "expected value".
    struct Case {
        std::string input;
        std::string outcome;
    } cases[] = {
        {R"("signet")", "ok"},
        {R"({"bitcoin":null})", "ok"},
        {R"( { "regtest" : null } )", "ok"},
        {R"("mainnet")",
         "unknown variant `mainnet`, expected one of `bitcoin`, `testnet`, `testnet4`, `signet`, `regtest` at line 1 "
         "column 9"},
        {R"("Bitcoin")",
         "unknown variant `Bitcoin`, expected one of `bitcoin`, `testnet`, `testnet4`, `signet`, `regtest` at line 1 "
         "column 9"},
        {R"({"mainnet":null})",
         "unknown variant `mainnet`, expected one of `bitcoin`, `testnet`, `testnet4`, `signet`, `regtest` at line 1 "
         "column 10"},
        {R"(5)", "expected value at line 1 column 1"},
        {R"([])", "expected value at line 1 column 1"},
        {R"({})", "expected value at line 1 column 2"},
        {R"({"bitcoin":1})", "invalid type: integer `1`, expected unit at line 1 column 12"},
        {R"({"bitcoin":null,"signet":null})", "expected value at line 1 column 24"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.input, read_network), c.outcome) << c.input;

    // A hostile name is quoted by its first 100 bytes.
    EXPECT_EQ(
        outcome_of("\"" + std::string(1'000'000, 'n') + "\"", read_network),
        "unknown variant `" + std::string(100, 'n') +
            "...`, expected one of `bitcoin`, `testnet`, `testnet4`, `signet`, `regtest` at line 1 column 1000002");

    // With exactly two names the message reads "expected `a` or `b`" instead of a list.
    static constexpr std::array<std::string_view, 2> two{"a", "b"};
    EXPECT_EQ(outcome_of(R"("c")", [](Reader& r) { return read_variant(r, two); }),
              "unknown variant `c`, expected `a` or `b` at line 1 column 3");

    // read_string_as reads a JSON string and passes its text to the given parser; a parser error
    // gets the position of the closing quote, column 7 after two leading spaces, and a non-string
    // is refused with the description as the expected type.
    auto read_even = [](Reader& r) {
        return read_string_as(r, "a script hex", [](std::string_view text) -> Result<std::size_t> {
            if (text.size() % 2 != 0) return fail("odd length, failed to create bytes from hex");
            return text.size() / 2;
        });
    };
    EXPECT_EQ(outcome_of(R"("abcd")", read_even), "ok");
    EXPECT_EQ(outcome_of(R"(  "abc")", read_even), "odd length, failed to create bytes from hex at line 1 column 7");
    EXPECT_EQ(outcome_of(R"(12)", read_even), "invalid type: integer `12`, expected a script hex at line 1 column 2");
}

TEST(RecordValues, SecretStringsGoIntoSecretBuffers) {
    // Starts longer than the text that will be read into it.
    SecretBuffer words = SecretBuffer::from(std::string_view("old words that are longer"));
    auto read_words = [&](Reader& r) -> Result<bool> {
        auto ok = read_struct(r, "Vault", optional("mnemonic", words));
        if (!ok) return fail(ok.error());
        return true;
    };
    // The escape is decoded on the way into the buffer, and the old, longer contents are replaced
    // rather than appended to.
    ASSERT_TRUE(parse_document(R"({"mnemonic":"ab\u0061ndon about"})", read_words));
    EXPECT_EQ(words.view(), "abandon about");
    // optional lets the key be absent, but a present value must be a string: null is refused at
    // its last character, column 16.
    EXPECT_EQ(outcome_of(R"({"mnemonic":null})", read_words),
              "invalid type: null, expected a string at line 1 column 16");
}

TEST(RecordValues, OptionalNullIsAbsent) {
    // read_optional turns a literal null into nullopt and otherwise runs the inner reader.
    auto read_opt = [](Reader& r) { return read_optional(r, [](Reader& e) { return e.read_u32(); }); };
    auto some = parse_document("7", read_opt);
    ASSERT_TRUE(some);
    EXPECT_EQ(*some, 7u);
    auto none = parse_document(" null ", read_opt);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    // A cut-off null is an end-of-input error, not a type error.
    EXPECT_EQ(outcome_of("nul", read_opt), "EOF while parsing a value at line 1 column 3");
    EXPECT_EQ(outcome_of("\"7\"", read_opt), "invalid type: string \"7\", expected u32 at line 1 column 3");
}

// Cut a valid document anywhere: every prefix must be refused cleanly, and
// (under the sanitizer build) nothing may be read beyond its end.
TEST(RecordRobustness, EveryPrefixAndByteFlipIsHandled) {
    // The document mixes an escaped and a raw non-ASCII character, the largest u32 and u64, an
    // unknown key with nested values, inner in array form and a surrogate-pair escape, so cuts
    // land inside each kind of token.
    const std::string document =
        "{\"name\":\"caf\\u00e9 \xC3\xA9\",\"tag\":null,\"count\":4294967295,\"skip\":[1.5e3,-0,{\"k\":[true,false]}],"
        "\"inner\":[1,2],\"items\":[18446744073709551615,0],\"stamp\":\"\\uD83D\\uDE00\"}";
    // cut stops short of the full length, so each input is a strict prefix, the empty string
    // included.
    for (std::size_t cut = 0; cut < document.size(); ++cut) {
        EXPECT_NE(outcome_of(document.substr(0, cut), read_sample), "ok") << cut;
    }
    // stamp is a string there, so the whole document is refused too.
    EXPECT_EQ(outcome_of(document, read_sample),
              "invalid type: string \"\xF0\x9F\x98\x80\", expected u64 at line 1 column 159");
    // Each byte in turn is replaced by each of these structural, numeric, whitespace and raw
    // bytes, NUL included.
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', 'e', '\xC3', '\0', ' '};
    for (std::size_t i = 0; i < document.size(); ++i) {
        for (char c : replacements) {
            // The outcome is discarded; the test requires only that parsing returns, so a crash or
            // an out-of-bounds read under the sanitizer is what would fail it.
            std::string mutated = document;
            mutated[i] = c;
            (void)outcome_of(mutated, read_sample);
        }
    }
}

}  // namespace
}  // namespace orvane::json
