/*
 * Checks the JSON reader and writer for transactions and their parts: whole transactions, inputs,
 * outputs, out-point text, script hex and witness lists. Most tests are tables that pair an input
 * with either "ok" or the reader's full error text. That text ends with the line and column where
 * the reader stopped, and testing::expect_json_outcomes runs each table against one reader
 * function. The round-trip tests build a sample transaction and compare the writer's compact text
 * to a fixed string. They then read that text back and check that other accepted spellings read to
 * the same value and rewrite to the same text: object keys in any order, unknown keys, the
 * positional array form and upper-case hex.
 */
#include "core/transaction_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json_outcome.hpp"
#include "orvane/json/record.hpp"

namespace orvane {
namespace {

// A 64-digit hex transaction id in display order, shared by the out-point cases, which build
// "<txid>:<vout>" text from it and shorten or extend it to reach each out-point rule.
constexpr std::string_view TXID = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";

using Case = testing::JsonCase;

// Parses a whole document with the given reader and expects success. On failure the error text is
// attached to the failed expectation and a default-constructed T is returned, so the calling test
// keeps running and its later comparisons fail too, instead of dereferencing an empty result.
template <class T, class Read>
T read_ok(std::string_view input, Read read) {
    auto value = json::parse_document(input, read);
    EXPECT_TRUE(value.has_value()) << (value ? "" : value.error().text());
    return value ? std::move(*value) : T{};
}

// Runs a write callback against a json::Writer that appends to a fresh string, and returns what
// was written; the callbacks take the writer as auto&, so one helper serves every serialize_
// function.
template <class Write>
std::string written(Write write) {
    std::string out;
    json::Writer w(out);
    write(w);
    return out;
}

// Turns a brace list into btc::Bytes, so the nested initializers in the sample data state their
// type.
btc::Bytes bytes_of(std::initializer_list<std::uint8_t> list) { return btc::Bytes(list); }

// Builds an out-point from display-order txid text; value() assumes the text parses, which holds
// for the TXID it is given here.
btc::OutPoint outpoint_of(std::string_view txid_text, std::uint32_t vout) {
    return btc::OutPoint{btc::Hash256::from_display_hex(txid_text).value(), vout};
}

// Errors for whole transactions. The column is that of the last character read when the reader
// gave up: in {"version":2,"lock_time":4294967296,... the number spans columns 26 to 35, so the
// error is at 35. A missing field is reported at the record's closing brace, and the first missing
// one in version, lock_time, input, output order is named. A repeated key is refused at the
// closing quote of its second occurrence, before its value is read. Floats are refused even when
// integral (1e3 shows as 1000.0), and quoted numbers are not converted.
TEST(TransactionJson, RecordMessagesAndPositions) {
    // The positional array form must have exactly four elements: version, lock_time, input,
    // output. Fewer is reported with the actual count at the closing bracket, and a fifth is
    // "trailing characters" at its first character, column 13 in [2,0,[],[], 7]. Errors inside
    // nested inputs and outputs carry their position in the whole document.
    testing::expect_json_outcomes(
        {
            {"{\"version\":2,\"lock_time\":4294967295,\"input\":[],\"output\":[]}", "ok"},
            {"{\"version\":2,\"lock_time\":4294967296,\"input\":[],\"output\":[]}",
             "invalid value: integer `4294967296`, expected a 32-bit number at line 1 column 35"},
            {"{\"version\":2,\"lock_time\":-1,\"input\":[],\"output\":[]}",
             "invalid value: integer `-1`, expected a 32-bit number at line 1 column 27"},
            {"{\"version\":2,\"lock_time\":1.5,\"input\":[],\"output\":[]}",
             "invalid type: floating point `1.5`, expected a u32 at line 1 column 28"},
            {"{\"version\":2,\"lock_time\":1e3,\"input\":[],\"output\":[]}",
             "invalid type: floating point `1000.0`, expected a u32 at line 1 column 28"},
            {"{\"version\":2,\"lock_time\":\"0\",\"input\":[],\"output\":[]}",
             "invalid type: string \"0\", expected a u32 at line 1 column 28"},
            {"{\"version\":-2147483648,\"lock_time\":0,\"input\":[],\"output\":[]}", "ok"},
            {"{\"version\":2147483648,\"lock_time\":0,\"input\":[],\"output\":[]}",
             "invalid value: integer `2147483648`, expected i32 at line 1 column 21"},
            {"5", "invalid type: integer `5`, expected struct Transaction at line 1 column 1"},
            {"null", "invalid type: null, expected struct Transaction at line 1 column 4"},
            {"{}", "missing field `version` at line 1 column 2"},
            {"{\"input\":[],\"output\":[],\"lock_time\":0}", "missing field `version` at line 1 column 38"},
            {"{\"version\":1,\"input\":[],\"output\":[]}", "missing field `lock_time` at line 1 column 36"},
            {"{\"version\":1,\"lock_time\":0,\"output\":[]}", "missing field `input` at line 1 column 39"},
            {"{\"version\":1,\"lock_time\":0,\"input\":[]}", "missing field `output` at line 1 column 38"},
            {"{\"version\":2,\"lock_time\":0,\"version\":2}", "duplicate field `version` at line 1 column 36"},
            {"{\"version\":2,\"input\":[],\"input\":[]}", "duplicate field `input` at line 1 column 31"},
            {"[2,0,[]]", "invalid length 3, expected struct Transaction with 4 elements at line 1 column 8"},
            {"[]", "invalid length 0, expected struct Transaction with 4 elements at line 1 column 2"},
            {"[2,0,[],[], 7]", "trailing characters at line 1 column 13"},
            {"{\"version\":2,\"lock_time\":0,\"input\":{},\"output\":[]}",
             "invalid type: map, expected a sequence at line 1 column 36"},
            {"{\"version\":2,\"lock_time\":0,\"input\":[],\"output\":\"x\"}",
             "invalid type: string \"x\", expected a sequence at line 1 column 50"},
            {"{\"version\":2,\"lock_time\":0,\"input\":[5],\"output\":[]}",
             "invalid type: integer `5`, expected struct TxIn at line 1 column 37"},
            {"{\"version\":2,\"lock_time\":0,\"input\":[],\"output\":[[1]]}",
             "invalid length 1, expected struct TxOut with 2 elements at line 1 column 51"},
            {"{\"version\":2,\"lock_time\":0,\"input\":[],\"output\":[{\"value\":1}]}",
             "missing field `script_pubkey` at line 1 column 59"},
            {"{\"version\":2,\"lock_time\":0,\"input\":[{\"previous_output\":"
             "\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:00\",\"script_sig\":\"\",\"sequence\":"
             "0,\"witness\":[]}],\"output\":[]}",
             "no leading zeroes or + allowed in vout part at line 1 column 124"},
        },
        deserialize_transaction);
}

// Errors for one input record read on its own. Out-point errors are reported at the closing quote
// of the string, because the text is checked once it has been read whole; for "x" that is column
// 22. Script hex and witness hex use readers with different messages. Both count length in
// characters before checking the characters themselves. "é" is two UTF-8 bytes but one character,
// so it is refused as odd length, while "éa" passes the length check and fails on é.
TEST(TransactionJson, InputMessagesAndPositions) {
    // When a key repeats, its first value is checked as it is read, so an invalid first
    // previous_output is what gets reported; the duplicate is named only when the first value was
    // valid. sequence takes the whole u32 range and refuses -1 and 4294967296.
    testing::expect_json_outcomes(
        {
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":[]}",
             "ok"},
            {"{}", "missing field `previous_output` at line 1 column 2"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\"}",
             "missing field `script_sig` at line 1 column 88"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\"}",
             "missing field `sequence` at line 1 column 104"},
            {"{\"witness\":[],\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:"
             "0\",\"script_sig\":\"\"}",
             "missing field `sequence` at line 1 column 117"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":1}",
             "missing field `witness` at line 1 column 117"},
            {"[\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"\"]",
             "invalid length 2, expected struct TxIn with 4 elements at line 1 column 73"},
            {"[\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"\",1,[],2]",
             "trailing characters at line 1 column 79"},
            {"true", "invalid type: boolean `true`, expected struct TxIn at line 1 column 4"},
            {"{\"previous_output\":5,\"script_sig\":\"\",\"sequence\":0,\"witness\":[]}",
             "invalid type: integer `5`, expected an OutPoint at line 1 column 20"},
            {"{\"previous_output\":\"x\",\"script_sig\":\"\",\"sequence\":0,\"witness\":[]}",
             "OutPoint not in <txid>:<vout> format at line 1 column 22"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:12345678901\","
             "\"script_sig\":\"\",\"sequence\":0,\"witness\":[]}",
             "vout should be at most 10 digits at line 1 column 97"},
            {"{\"previous_output\":\"a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:1\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":[]}",
             "error parsing TXID at line 1 column 86"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:4294967296\","
             "\"script_sig\":\"\",\"sequence\":0,\"witness\":[]}",
             "error parsing vout at line 1 column 96"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":5,\"sequence\":0,\"witness\":[]}",
             "invalid type: integer `5`, expected a script hex at line 1 column 102"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"abc\",\"sequence\":0,\"witness\":[]}",
             "odd length, failed to create bytes from hex at line 1 column 106"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"0g\",\"sequence\":0,\"witness\":[]}",
             "invalid char, failed to create bytes from hex at line 1 column 105"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":-1,\"witness\":[]}",
             "invalid value: integer `-1`, expected u32 at line 1 column 117"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":4294967296,\"witness\":[]}",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 125"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":\"00\"}",
             "invalid type: string \"00\", expected a sequence of hex arrays at line 1 column 131"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":{}}",
             "invalid type: map, expected a sequence of hex arrays at line 1 column 128"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":[5]}",
             "invalid type: integer `5`, expected a string at line 1 column 129"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":[\"00\",null]}",
             "invalid type: null, expected a string at line 1 column 137"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":[\"0g\"]}",
             "invalid value: character `g`, expected a valid hex character at line 1 column 132"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":[\"abc\"]}",
             "invalid length 3, expected an even length string at line 1 column 133"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":[\"00\",\"a\"]}",
             "invalid length 1, expected an even length string at line 1 column 136"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":[\"éa\"]}",
             "invalid value: character `é`, expected a valid hex character at line 1 column 133"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"\",\"sequence\":0,\"witness\":[\"é\"]}",
             "invalid length 1, expected an even length string at line 1 column 132"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\",\"script_"
             "sig\":\"é\",\"sequence\":0,\"witness\":[]}",
             "odd length, failed to create bytes from hex at line 1 column 105"},
            {"{\"previous_output\":\"x\",\"previous_output\":\"y\"}",
             "OutPoint not in <txid>:<vout> format at line 1 column 22"},
            {"{\"previous_output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:1\",\"previous_"
             "output\":\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:1\"}",
             "duplicate field `previous_output` at line 1 column 105"},
        },
        deserialize_txin);
}

// Errors for an output record. value takes the full u64 range: 18446744073709551615 reads, and one
// more is refused at its last digit, column 29 (the nine characters of {"value": plus twenty
// digits). The array form needs exactly value and script_pubkey.
TEST(TransactionJson, OutputMessagesAndPositions) {
    testing::expect_json_outcomes(
        {
            {"{\"value\":18446744073709551615,\"script_pubkey\":\"\"}", "ok"},
            {"{\"value\":18446744073709551616,\"script_pubkey\":\"\"}",
             "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 29"},
            {"{\"value\":1}", "missing field `script_pubkey` at line 1 column 11"},
            {"{\"script_pubkey\":\"\"}", "missing field `value` at line 1 column 20"},
            {"[1]", "invalid length 1, expected struct TxOut with 2 elements at line 1 column 3"},
            {"[1,\"\",2]", "trailing characters at line 1 column 7"},
            {"\"x\"", "invalid type: string \"x\", expected struct TxOut at line 1 column 3"},
            {"{\"value\":1,\"script_pubkey\":[]}", "invalid type: sequence, expected a script hex at line 1 column 28"},
            {"{\"value\":1,\"value\":2}", "duplicate field `value` at line 1 column 18"},
        },
        deserialize_txout);
}

// Checks the out-point text rules in the order they are applied, with messages only, since the
// text is read directly and carries no position. Any text over 75 characters (64 txid digits, a
// colon, at most 10 vout digits) is refused for vout length first, even 76 x's. Next the text must
// split at exactly one colon with both sides non-empty. Then the txid must be exactly 64 hex
// digits in either case, and only after that is the vout checked.
TEST(TransactionJson, OutPointTextRulesInTheirOrder) {
    const std::string txid(TXID);
    // 64 g's followed by ":00" fail on the txid, which shows the txid is checked before the
    // leading-zero rule. A vout of more than one character may not start with 0 or +, so ":00" and
    // ":+1" break that rule. ":+" alone falls through to the number parse, which refuses signs,
    // spaces, letters and anything above 4294967295.
    const std::vector<Case> cases = {
        {txid + ":0", "ok"},
        {txid + ":4294967295", "ok"},
        {txid + ":1234567890", "ok"},
        {"4A5E1E4BAAB89F3A32518A88C31BC87F618F76673E2CC77AB2127B7AFDEDA33B:7", "ok"},
        // Length is tested first: 76 characters, whatever they are.
        {txid + ":12345678901", "vout should be at most 10 digits"},
        {std::string(76, 'x'), "vout should be at most 10 digits"},
        {std::string(75, 'x'), "OutPoint not in <txid>:<vout> format"},
        {txid, "OutPoint not in <txid>:<vout> format"},
        {txid + ":1:2", "OutPoint not in <txid>:<vout> format"},
        {":" + txid, "OutPoint not in <txid>:<vout> format"},
        {txid + ":", "OutPoint not in <txid>:<vout> format"},
        {"", "OutPoint not in <txid>:<vout> format"},
        {txid.substr(1) + ":0", "error parsing TXID"},
        {txid + "0:0", "error parsing TXID"},
        {std::string(64, 'g') + ":00", "error parsing TXID"},
        {txid + ":00", "no leading zeroes or + allowed in vout part"},
        {txid + ":01", "no leading zeroes or + allowed in vout part"},
        {txid + ":+1", "no leading zeroes or + allowed in vout part"},
        {txid + ":+", "error parsing vout"},
        {txid + ":-1", "error parsing vout"},
        {txid + ": 1", "error parsing vout"},
        {txid + ":1 ", "error parsing vout"},
        {txid + ":4294967296", "error parsing vout"},
        {txid + ":9999999999", "error parsing vout"},
        {txid + ":x", "error parsing vout"},
    };
    // deserialize_outpoint takes the bare text, not a JSON string; each outcome is "ok" or the
    // message without a position, and the text is attached to any failure to identify the row.
    for (const auto& c : cases) {
        auto outpoint = deserialize_outpoint(c.input);
        EXPECT_EQ(outpoint ? std::string("ok") : outpoint.error().text(), c.outcome) << "text: " << c.input;
    }
}

// The txid text is in display order, the reverse of the stored bytes, so its first two digits
// become bytes[31]. format_outpoint writes into an OutPointText buffer and gives back lower-case
// text; the longest vout, 4294967295, still fits.
TEST(TransactionJson, OutPointTextIsInDisplayOrder) {
    auto outpoint = deserialize_outpoint(std::string(TXID) + ":7").value();
    EXPECT_EQ(outpoint.txid.bytes[0], 0x3b);  // the text's last two digits
    EXPECT_EQ(outpoint.txid.bytes[31], 0x4a);
    EXPECT_EQ(outpoint.vout, 7u);
    OutPointText text;
    // One buffer serves both calls; each result is compared before the next call writes into it.
    EXPECT_EQ(format_outpoint(outpoint, text), std::string(TXID) + ":7");
    EXPECT_EQ(format_outpoint(btc::OutPoint{outpoint.txid, 4294967295u}, text), std::string(TXID) + ":4294967295");
}

// A transaction carrying the edge values the writer must keep. Version -1 shows that version is
// signed, and lock_time is the u32 maximum. The first input's sequence 0xFFFFFFFD is written in
// decimal as 4294967293, and the second output has value 0 with an empty script, written as an
// empty hex string.
btc::Transaction sample_transaction() {
    btc::Transaction tx;
    tx.version = -1;
    tx.lock_time = 4294967295u;
    // A native SegWit input: no signature script, two witness items.
    tx.input.push_back({outpoint_of(TXID, 0), {}, 0xFFFFFFFD, {bytes_of({0x30, 0x44}), bytes_of({0x02, 0xAB})}});
    // A legacy input: a signature script and no witness.
    tx.input.push_back({outpoint_of(TXID, 12), bytes_of({0x51}), 0, {}});
    tx.output.push_back({150000, bytes_of({0x00, 0x14, 0xC0, 0xFF})});
    tx.output.push_back({0, {}});
    return tx;
}

// The compact text the writer must produce for sample_transaction: no white space, keys in
// declaration order, script and witness bytes in lower-case hex, and an empty witness written as
// [].
const std::string SAMPLE_JSON =
    std::string(R"({"version":-1,"lock_time":4294967295,"input":[{"previous_output":")") + std::string(TXID) +
    R"(:0","script_sig":"","sequence":4294967293,"witness":["3044","02ab"]},{"previous_output":")" + std::string(TXID) +
    R"(:12","script_sig":"51","sequence":0,"witness":[]}],)" +
    R"("output":[{"value":150000,"script_pubkey":"0014c0ff"},{"value":0,"script_pubkey":""}]})";

// A default btc::Transaction writes version 2, lock time 0 and empty lists, so those are its
// defaults; serialize_witness and serialize_txout each write only their own value.
TEST(TransactionJson, WritesTheCompactRecordInKeyOrder) {
    EXPECT_EQ(written([](auto& w) { serialize_transaction(sample_transaction(), w); }), SAMPLE_JSON);
    btc::Transaction empty;
    EXPECT_EQ(written([&](auto& w) { serialize_transaction(empty, w); }),
              R"({"version":2,"lock_time":0,"input":[],"output":[]})");
    EXPECT_EQ(written([](auto& w) { serialize_witness({}, w); }), "[]");
    EXPECT_EQ(written([](auto& w) {
                  serialize_txout(btc::TxOut{5, bytes_of({0xAB})}, w);
              }),
              R"({"value":5,"script_pubkey":"ab"})");
}

// Reading the written text gives back a transaction equal to the sample, including the negative
// version.
TEST(TransactionJson, ReadsBackWhatItWrote) {
    auto tx = read_ok<btc::Transaction>(SAMPLE_JSON, deserialize_transaction);
    EXPECT_EQ(tx, sample_transaction());
    EXPECT_EQ(tx.version, -1);
    // deserialize_shared_transaction yields a pointer: the first * takes the value out of the
    // parse result and the second dereferences the pointer.
    auto shared = json::parse_document(SAMPLE_JSON, deserialize_shared_transaction);
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(**shared, sample_transaction());
}

// Both spellings must read to the sample and rewrite to SAMPLE_JSON. In the object form, unknown
// keys are skipped whatever they hold, and "extra" holding its own "version" does not count as a
// duplicate of the top-level key. In the array form, inputs and outputs are positional too.
// Upper-case hex reads and is written back in lower case.
TEST(TransactionJson, OtherFormsReadTheSameAsTheWrittenOne) {
    const std::string txid(TXID);
    const std::vector<std::string> forms = {
        // Keys in another order, unknown keys with any value, white space.
        R"({ "output" : [{"script_pubkey":"0014C0FF","value":150000,"x":[1,{"y":null}]},{"value":0,"script_pubkey":""}],)"
        R"("extra": {"version": 3}, "input":[{"witness":["3044","02AB"],"sequence":4294967293,"script_sig":"",)"
        R"("previous_output":")" +
            txid + R"(:0"},{"previous_output":")" + txid +
            R"(:12","script_sig":"51","sequence":0,"witness":[]}], "lock_time":4294967295, "version":-1 })",
        // The array form, upper-case hex.
        R"([-1,4294967295,[[")" + txid + R"(:0","",4294967293,["3044","02AB"]],[")" + txid +
            R"(:12","51",0,[]]],[[150000,"0014C0FF"],[0,""]]])",
    };
    for (const auto& form : forms) {
        auto tx = read_ok<btc::Transaction>(form, deserialize_transaction);
        EXPECT_EQ(tx, sample_transaction()) << form;
        EXPECT_EQ(written([&](auto& w) { serialize_transaction(tx, w); }), SAMPLE_JSON);
    }
    // White space between array elements is allowed, and a bare four-element array gives a
    // transaction with empty lists.
    auto bare = read_ok<btc::Transaction>("[2, 0, [], []]", deserialize_transaction);
    EXPECT_EQ(bare.version, 2);
    EXPECT_EQ(bare.lock_time, 0u);
    EXPECT_TRUE(bare.input.empty());
    EXPECT_TRUE(bare.output.empty());
}

// Hex reads in mixed case. An empty string gives an empty script, and an empty witness item is
// kept as an empty byte list.
TEST(TransactionJson, ScriptAndWitnessHexReadInEitherCase) {
    EXPECT_EQ(read_ok<btc::Script>(R"("00aBcDeF")", deserialize_script_hex), bytes_of({0x00, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(read_ok<btc::Script>(R"("")", deserialize_script_hex), btc::Script{});
    auto witness = read_ok<std::vector<btc::Bytes>>(R"(["", "FF", "0a0B"])", deserialize_witness);
    EXPECT_EQ(witness, (std::vector<btc::Bytes>{{}, bytes_of({0xFF}), bytes_of({0x0A, 0x0B})}));
}

}  // namespace
}  // namespace orvane
