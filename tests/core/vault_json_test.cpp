/*
 * Checks reading and writing of the whole wallet record, Vault, as JSON. It covers every refusal's
 * text and position, defaults for absent fields, exact key matching, the Settings record, round
 * trips and hostile input. Inputs go through read_vault, which copies them into a heap block of
 * exactly their size before calling vault_from_json, and written serializes with vault_to_json
 * into a SecretBuffer. The record is either an object with ten keys or a positional array;
 * changes, settings and receive are required and the other fields default. The hostile tests feed
 * in truncated, corrupted, deeply nested, oversized and random documents, and require every
 * refusal to name a line and column.
 */
#include "core/vault_json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/changeset_json.hpp"
#include "orvane/btc/descriptor.hpp"
#include "orvane/json/record.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

// The same display-order txid text as in the transaction tests, used for the pending transaction's
// out-point.
constexpr std::string_view TXID = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";
// Seed words from the shared test seed, written verbatim as the mnemonic value.
constexpr std::string_view PHRASE = testing::TEST_PHRASE;
constexpr std::string_view XPUB =
    "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGRjaDMzQLcgJvLJuZZvRcEL";
// The change set with no entries, as written.
const std::string EMPTY_CHANGES =
    R"({"descriptor":null,"change_descriptor":null,"network":null,"local_chain":{"blocks":{}},)"
    R"("tx_graph":{"txs":[],"txouts":{},"anchors":[],"last_seen":{},"last_evicted":{},"first_seen":{}},)"
    R"("indexer":{"last_revealed":{},"spk_cache":{}}})";
// The shortest change set a reader takes.
const std::string MINIMAL_CHANGES =
    R"({"local_chain":{"blocks":{}},"tx_graph":{"txs":[],"txouts":{},"anchors":[],"last_seen":{}},)"
    R"("indexer":{"last_revealed":{}}})";

// One row of the error table: the whole input and its expected outcome.
struct Case {
    std::string input;
    std::string outcome;  // "ok" or the whole error text
};

// Reads input as a vault from a private copy. A std::string has a terminator and often spare
// capacity after its size, so a read one byte past the end could go unnoticed there; in this copy
// any such read lands outside the allocation.
[[nodiscard]] Result<Vault> read_vault(std::string_view input) {
    // A heap block of exactly the input's size, for the sanitizer build.
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(input.size());
    // memcpy needs valid pointers even for zero bytes, and an empty string_view may have a null
    // data(), so empty input is not copied and the span simply has size 0.
    if (!input.empty()) std::memcpy(bytes.get(), input.data(), input.size());
    return vault_from_json(std::span<const std::uint8_t>(bytes.get(), input.size()));
}

// The outcome in the tables' terms: "ok", or the full error text with its position.
std::string outcome_of(std::string_view input) {
    auto vault = read_vault(input);
    return vault ? std::string("ok") : vault.error().text();
}

// Expects a successful read; on failure it records the error text and returns a default Vault, so
// the test goes on.
Vault read_ok(std::string_view input) {
    auto vault = read_vault(input);
    EXPECT_TRUE(vault.has_value()) << (vault ? "" : vault.error().text());
    return vault ? std::move(*vault) : Vault{};
}

// Writes the vault and returns the text; the write itself must succeed.
std::string written(const Vault& vault) {
    SecretBuffer out(128);  // as the wallet-file save starts it
    EXPECT_TRUE(vault_to_json(vault, out).has_value());
    return std::string(out.view());
}

// Top-level refusals with positions. When several required fields are missing, the first in
// changes, settings, receive order is named at the closing brace, whatever order the present keys
// came in. receive spans 0 to 4294967295, and last_sync spans the u64 range. A float is refused
// even when integral (1.0). A number beyond double range gives "number out of range" rather than a
// type error, while a huge integer keeps all its digits in an "invalid value" message.
TEST(VaultJson, MessagesAndPositions) {
    // mnemonic must be a string when present and may not be null, whereas hardware_type and the
    // descriptors accept null. pending is a list read by the transaction reader, so its messages
    // match that reader's. changes has its own reader, which names ChangeSet when given null or a
    // short array.
    const std::vector<Case> cases = {
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0}",
         "ok"},
        {"{}", "missing field `changes` at line 1 column 2"},
        {"{\"settings\":{},\"receive\":0}", "missing field `changes` at line 1 column 27"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}}}",
         "missing field `settings` at line 1 column 134"},
        {"{\"receive\":0,\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
         "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}}",
         "missing field `settings` at line 1 column 146"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{}}",
         "missing field `receive` at line 1 column 148"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":4294967295}",
         "ok"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":4294967296}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 168"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":-1}",
         "invalid value: integer `-1`, expected u32 at line 1 column 160"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":1.0}",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 161"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":1e400}",
         "number out of range at line 1 column 163"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":123456789012345678901234567890}",
         "invalid value: integer `123456789012345678901234567890`, expected u32 at line 1 column 188"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":\"0\"}",
         "invalid type: string \"0\", expected u32 at line 1 column 161"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"last_sync\":"
         "18446744073709551615}",
         "ok"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"last_sync\":"
         "18446744073709551616}",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 192"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"last_sync\":-5}",
         "invalid value: integer `-5`, expected u64 at line 1 column 174"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"mnemonic\":null}",
         "invalid type: null, expected a string at line 1 column 175"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"mnemonic\":[\"a\"]}",
         "invalid type: sequence, expected a string at line 1 column 172"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"mnemonic\":\"ab\\x\"}",
         "invalid escape at line 1 column 176"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"hardware_type\":5}",
         "invalid type: integer `5`, expected a string at line 1 column 177"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"descriptor_internal\":{}}",
         "invalid type: map, expected a string at line 1 column 183"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"pending\":{}}",
         "invalid type: map, expected a sequence at line 1 column 171"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"pending\":[5]}",
         "invalid type: integer `5`, expected struct Transaction at line 1 column 172"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0,\"pending\":[[2,0,[]]]}",
         "invalid length 3, expected struct Transaction with 4 elements at line 1 column 179"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":5,\"receive\":0}",
         "invalid type: integer `5`, expected struct Settings at line 1 column 146"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":null,\"receive\":0}",
         "invalid type: null, expected struct Settings at line 1 column 149"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{\"gap\":1,\"gap\":2},\"receive\":0}",
         "duplicate field `gap` at line 1 column 159"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":[1,2],\"receive\":0}",
         "trailing characters at line 1 column 149"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{\"gap\":-1},\"receive\":0}",
         "invalid value: integer `-1`, expected u64 at line 1 column 154"},
        {"{\"changes\":null,\"settings\":{},\"receive\":0}",
         "invalid type: null, expected struct ChangeSet at line 1 column 15"},
        {"{\"changes\":[],\"settings\":{},\"receive\":0}",
         "invalid length 0, expected struct ChangeSet with 6 elements at line 1 column 13"},
        {"5", "invalid type: integer `5`, expected struct Vault at line 1 column 1"},
        {"\"x\"", "invalid type: string \"x\", expected struct Vault at line 1 column 3"},
        {"null", "invalid type: null, expected struct Vault at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected struct Vault at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0} \t\r\n ",
         "ok"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0} x",
         "trailing characters at line 1 column 162"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0}{}",
         "trailing characters at line 1 column 161"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"settings\":{},\"receive\":0},",
         "trailing characters at line 1 column 161"},
        {"[]", "invalid length 5, expected struct Vault with 10 elements at line 1 column 2"},
        {"[\"\"]", "invalid length 5, expected struct Vault with 10 elements at line 1 column 4"},
        {"[\"\",null,null,null,null]", "invalid length 5, expected struct Vault with 10 elements at line 1 column 24"},
        {"[\"\",null,null,null,null,{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
         "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}]",
         "invalid length 6, expected struct Vault with 10 elements at line 1 column 147"},
        {"[\"\",null,null,null,null,{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
         "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}},{}]",
         "invalid length 7, expected struct Vault with 10 elements at line 1 column 150"},
        {"[\"\",null,null,null,null,{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
         "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}},{},0]",
         "ok"},
        {"[\"\",null,null,null,null,{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
         "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}},{},0,[],0]",
         "ok"},
        {"[\"\",null,null,null,null,{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
         "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}},{},0,[],0,1]",
         "trailing characters at line 1 column 158"},
        {"[\"\",null,null,null,null,{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
         "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}},{},0,[],0",
         "EOF while parsing a list at line 1 column 156"},
        {"{\n  \"changes\": "
         "{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}},"
         "\"indexer\":{\"last_revealed\":{}}},\n  \"settings\": {},\n  \"receive\": -1\n}",
         "invalid value: integer `-1`, expected u32 at line 4 column 15"},
        {"{\n  \"changes\": "
         "{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}},"
         "\"indexer\":{\"last_revealed\":{}}},\n  \"settings\": {}\n}",
         "missing field `receive` at line 4 column 1"},
        {"{\"mnemonic\":\"\",\"mnemonic\":\"\"}", "duplicate field `mnemonic` at line 1 column 25"},
        {"{\"hardware_type\":null,\"hardware_type\":null}", "duplicate field `hardware_type` at line 1 column 37"},
        {"{\"hardware_fingerprint\":\"73c5da0a\",\"hardware_fingerprint\":\"73c5da0a\"}",
         "duplicate field `hardware_fingerprint` at line 1 column 57"},
        {"{\"descriptor_external\":null,\"descriptor_external\":null}",
         "duplicate field `descriptor_external` at line 1 column 49"},
        {"{\"descriptor_internal\":\"x\",\"descriptor_internal\":\"x\"}",
         "duplicate field `descriptor_internal` at line 1 column 48"},
        {"{\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_"
         "seen\":{}},\"indexer\":{\"last_revealed\":{}}},\"changes\":{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{"
         "\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}}",
         "duplicate field `changes` at line 1 column 143"},
        {"{\"settings\":{},\"settings\":{}}", "duplicate field `settings` at line 1 column 25"},
        {"{\"receive\":0,\"receive\":0}", "duplicate field `receive` at line 1 column 22"},
        {"{\"pending\":[],\"pending\":[]}", "duplicate field `pending` at line 1 column 23"},
        {"{\"last_sync\":0,\"last_sync\":0}", "duplicate field `last_sync` at line 1 column 26"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.input), c.outcome) << "input: " << c.input;
}

// Settings has one field, gap, which defaults to 50 in the object form and in an empty array,
// while [7] sets it by position. Unknown keys are skipped, and 0 and the u64 maximum are accepted.
// A second array element, a repeated gap key or a float are refused. In the last case, column 5 is
// the closing quote of "gap".
TEST(VaultJson, SettingsForms) {
    struct SettingsCase {
        std::string input;
        std::string outcome;
        std::uint64_t gap;
    };
    const std::vector<SettingsCase> cases = {
        {"{}", "ok", 50},
        {"[]", "ok", 50},
        {"[7]", "ok", 7},
        {R"({"x":[1],"gap":5,"y":null})", "ok", 5},
        {R"({"gap":0})", "ok", 0},
        {R"({"gap":18446744073709551615})", "ok", 18446744073709551615u},
        {"[7,8]", "trailing characters at line 1 column 4", 0},
        {R"({"gap":1,"gap":2})", "duplicate field `gap` at line 1 column 14", 0},
        {R"({"gap":5.5})", "invalid type: floating point `5.5`, expected u64 at line 1 column 10", 0},
        {"5", "invalid type: integer `5`, expected struct Settings at line 1 column 1", 0},
        {R"("gap")", "invalid type: string \"gap\", expected struct Settings at line 1 column 5", 0},
    };
    for (const auto& c : cases) {
        auto settings = json::parse_document(c.input, deserialize_settings);
        EXPECT_EQ(settings ? std::string("ok") : settings.error().text(), c.outcome) << c.input;
        // The gap column of a failing row is never checked, so its 0 is only filler.
        if (settings) {
            EXPECT_EQ(settings->gap, c.gap) << c.input;
        }
    }
    // A default Settings writes only gap, with its default value.
    std::string out;
    json::Writer w(out);
    serialize_settings(Settings{}, w);
    EXPECT_EQ(out, R"({"gap":50})");
}

// A vault holding only the required keys takes the defaults: no seed words, no hardware type,
// fingerprint or descriptors, no pending transactions, last_sync 0 and the default gap.
TEST(VaultJson, AbsentFieldsTakeTheirDefaults) {
    Vault vault = read_ok(R"({"changes":)" + MINIMAL_CHANGES + R"(,"settings":{},"receive":0})");
    EXPECT_TRUE(vault.mnemonic.empty());
    EXPECT_FALSE(vault.hardware_type.has_value());
    EXPECT_FALSE(vault.hardware_fingerprint.has_value());
    EXPECT_FALSE(vault.descriptor_external.has_value());
    EXPECT_FALSE(vault.descriptor_internal.has_value());
    EXPECT_TRUE(vault.pending.empty());
    EXPECT_EQ(vault.last_sync, 0u);
    EXPECT_EQ(vault.settings.gap, RECOVERY_DEPTH_DEFAULT);
    EXPECT_EQ(vault.receive, 0u);
    // The same through the array form.
    EXPECT_EQ(read_ok(R"(["",null,null,null,null,)" + MINIMAL_CHANGES + ",[],0]"), vault);
}

// Key matching is case-sensitive. "Mnemonic" and "RECEIVE" are unknown keys and are skipped, which
// is why RECEIVE may hold a string without a type error; the lower-case receive still takes the
// u32 maximum, and hardware_type null reads as absent.
TEST(VaultJson, KeysAreMatchedExactly) {
    Vault vault = read_ok(R"({"Mnemonic":"abandon","changes":)" + MINIMAL_CHANGES +
                          R"(,"settings":{"gap":5},"receive":4294967295,"hardware_type":null,"RECEIVE":"x"})");
    EXPECT_TRUE(vault.mnemonic.empty());
    EXPECT_EQ(vault.settings.gap, 5u);
    EXPECT_EQ(vault.receive, 4294967295u);
    EXPECT_FALSE(vault.hardware_type.has_value());
}

// The one mapping of keys to fields, which the reader goes through: every
// field's key in declaration order, and nothing that merely resembles one.
TEST(VaultJson, FieldIdMapsEachKeyToItsField) {
    struct Entry {
        std::string_view key;
        VaultField field;
        std::string value;  // one the field takes
    };
    // One row per VaultField: the key, the enum value, and a value that field accepts, so a record
    // holding it twice gets as far as the duplicate check instead of failing on the value.
    const std::array<Entry, 10> FIELDS = {{
        {"mnemonic", VaultField::mnemonic, R"("")"},
        {"hardware_type", VaultField::hardware_type, "null"},
        {"hardware_fingerprint", VaultField::hardware_fingerprint, "null"},
        {"descriptor_external", VaultField::descriptor_external, "null"},
        {"descriptor_internal", VaultField::descriptor_internal, "null"},
        {"changes", VaultField::changes, MINIMAL_CHANGES},
        {"settings", VaultField::settings, "{}"},
        {"receive", VaultField::receive, "0"},
        {"pending", VaultField::pending, "[]"},
        {"last_sync", VaultField::last_sync, "0"},
    }};
    // vault_field_id must map each key to its field, and each field's numeric value must equal its
    // row, so the enum order matches the order in which the writer emits keys.
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        EXPECT_EQ(vault_field_id(FIELDS[i].key), FIELDS[i].field) << FIELDS[i].key;
        EXPECT_EQ(static_cast<std::size_t>(FIELDS[i].field), i) << "declaration order";
    }
    using namespace std::string_view_literals;
    // Near misses map to nothing: a case change, a trailing space, another separator, a Settings
    // key, the empty key, and "receive" followed by a NUL byte, which the sv literal keeps in its
    // length.
    for (std::string_view other :
         {""sv, "Mnemonic"sv, "mnemonic "sv, "last-sync"sv, "lastsync"sv, "gap"sv, "receive\0"sv}) {
        EXPECT_FALSE(vault_field_id(other).has_value()) << other;
    }
    // Every key the mapping names is read as that field: a repeated one is
    // refused with its own name.
    for (const Entry& entry : FIELDS) {
        const std::string key(entry.key);
        // Builds {"key":value,"key":value}. The other required fields are absent, so the test
        // checks only that the duplicate is what gets named.
        const std::string twice = "{\"" + key + "\":" + entry.value + ",\"" + key + "\":" + entry.value + "}";
        // Read straight from the string's bytes, without read_vault's exact-size copy.
        auto refused = vault_from_json(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(twice.data()), twice.size()));
        ASSERT_FALSE(refused.has_value()) << key;
        EXPECT_TRUE(refused.error().text().starts_with("duplicate field `" + key + "`")) << refused.error().text();
    }
}

// One input spending TXID:1, with an empty signature script and two witness items, and one output;
// version and lock time keep their defaults, 2 and 0.
btc::Transaction pending_transaction() {
    btc::Transaction tx;
    tx.input.push_back({{btc::Hash256::from_display_hex(TXID).value(), 1}, {}, 0xFFFFFFFD, {{0x30, 0x44}, {0x02}}});
    tx.output.push_back({150000, {0x00, 0x14, 0xAB}});
    return tx;
}

// The text the writer produces for pending_transaction, in the transaction writer's key order.
std::string pending_json() {
    return R"({"version":2,"lock_time":0,"input":[{"previous_output":")" + std::string(TXID) +
           R"(:1","script_sig":"","sequence":4294967293,"witness":["3044","02"]}],)"
           R"("output":[{"value":150000,"script_pubkey":"0014ab"}]})";
}

// A seed-word vault with a receive index, two pending transactions (one of them default) and a
// last_sync value, and nothing else set.
Vault seed_vault() {
    Vault vault;
    vault.mnemonic = SecretBuffer::from(PHRASE);
    vault.receive = 3;
    vault.pending.push_back(pending_transaction());
    vault.pending.push_back(btc::Transaction{});
    vault.last_sync = 1700000000;
    return vault;
}

// A vault for an external signer. It holds a hardware type and fingerprint, external and internal
// descriptors, and a change set whose descriptor is the parsed external descriptor's public
// string, with the bitcoin network and its genesis hash under block 0. The gap is 200, away from
// the default, so a round trip shows that it is kept.
Vault hardware_vault() {
    Vault vault;
    vault.hardware_type = "trezor";
    vault.hardware_fingerprint = "73c5da0a";
    vault.descriptor_external = SecretBuffer::from("wpkh([73c5da0a/84h/0h/0h]" + std::string(XPUB) + "/0/*)");
    vault.descriptor_internal = SecretBuffer::from("wpkh([73c5da0a/84h/0h/0h]" + std::string(XPUB) + "/1/*)");
    vault.changes.descriptor = btc::Descriptor::parse(vault.descriptor_external->view()).value().public_string();
    vault.changes.network = btc::Network::bitcoin;
    vault.changes.local_chain.blocks[0] = btc::genesis_hash(btc::Network::bitcoin);
    vault.settings.gap = 200;
    return vault;
}

// Every key is written in declaration order. Absent optional values are written as null rather
// than left out, and an empty change set is written in full as EMPTY_CHANGES, longer than the
// MINIMAL_CHANGES a reader accepts. The hardware text is checked only at its two ends, because its
// middle holds the long descriptor and change set.
TEST(VaultJson, WritesEveryKeyInOrder) {
    EXPECT_EQ(written(seed_vault()),
              R"({"mnemonic":")" + std::string(PHRASE) +
                  R"(","hardware_type":null,"hardware_fingerprint":null,"descriptor_external":null,)"
                  R"("descriptor_internal":null,"changes":)" +
                  EMPTY_CHANGES + R"(,"settings":{"gap":50},"receive":3,"pending":[)" + pending_json() +
                  R"(,{"version":2,"lock_time":0,"input":[],"output":[]}],"last_sync":1700000000})");
    Vault hardware = hardware_vault();
    const std::string text = written(hardware);
    EXPECT_TRUE(text.starts_with(R"({"mnemonic":"","hardware_type":"trezor","hardware_fingerprint":"73c5da0a",)"
                                 R"("descriptor_external":"wpkh([73c5da0a/84h/0h/0h]xpub)"))
        << text;
    EXPECT_TRUE(text.ends_with(R"(,"settings":{"gap":200},"receive":0,"pending":[],"last_sync":0})")) << text;
}

// For each vault, a default one included, reading the written text gives an equal vault, and
// writing that vault again gives the same bytes.
TEST(VaultJson, ReadsBackWhatItWrote) {
    for (const Vault& vault : {seed_vault(), hardware_vault(), Vault{}}) {
        const std::string text = written(vault);
        Vault again = read_ok(text);
        EXPECT_EQ(again, vault);
        EXPECT_EQ(written(again), text);
    }
}

TEST(VaultJson, SeedWordsWithEscapesAndNonAsciiText) {
    Vault vault;
    vault.mnemonic = SecretBuffer::from(std::string_view("\"quoted\" back\\slash\nline \xD0\xB6 \x01"));
    const std::string text = written(vault);
    EXPECT_TRUE(text.starts_with(R"({"mnemonic":"\"quoted\" back\\slash\nline )"
                                 "\xD0\xB6"
                                 R"( \u0001",)"))
        << text;
    EXPECT_EQ(read_ok(text).mnemonic, vault.mnemonic);
}

// vault_to_json appends after what the buffer already holds rather than clearing it; "prefix" is
// six bytes, so everything after it must equal a fresh write.
TEST(VaultJson, AppendsToTheBuffer) {
    SecretBuffer out(128);
    out.append(std::string_view("prefix"));
    ASSERT_TRUE(vault_to_json(seed_vault(), out).has_value());
    EXPECT_TRUE(out.view().starts_with("prefix{\"mnemonic\""));
    EXPECT_EQ(out.view().substr(6), written(seed_vault()));
}

// An unknown key holding `levels` nested arrays, at the given path of open records.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Depth counts every open array or record, with the vault itself as level 1, up to a limit of 127.
// After {"x": (five characters), 126 brackets reach level 127 and read. A 127th bracket would be
// level 128 and is refused at its own column, 5 + 127 = 132.
TEST(VaultJson, NestingIsLimitedTo127LevelsCountingTheVault) {
    const std::string rest = R"(,"changes":)" + MINIMAL_CHANGES + R"(,"settings":{},"receive":0})";
    // The Vault is level 1: 126 more levels read, 127 more are refused.
    EXPECT_EQ(outcome_of(R"({"x":)" + nested(126) + rest), "ok");
    EXPECT_EQ(outcome_of(R"({"x":)" + nested(127) + rest), "recursion limit exceeded at line 1 column 132");
    // Inside the change set's transaction graph (levels 2 and 3).
    const std::string graph_prefix = R"({"changes":{"local_chain":{"blocks":{}},"tx_graph":{"x":)";
    const std::string graph_rest =
        R"(,"txs":[],"txouts":{},"anchors":[],"last_seen":{}},"indexer":{"last_revealed":{}}},)"
        R"("settings":{},"receive":0})";
    // graph_prefix already opens three levels (vault, changes, tx_graph), so 124 brackets reach
    // 127, and the 125th is refused at the prefix length plus 125.
    EXPECT_EQ(outcome_of(graph_prefix + nested(124) + graph_rest), "ok");
    EXPECT_EQ(outcome_of(graph_prefix + nested(125) + graph_rest),
              "recursion limit exceeded at line 1 column " + std::to_string(graph_prefix.size() + 125));
}

// Every refusal names where it happened.
bool is_positioned(const std::string& message) {
    // The line must be at least 1, while the column may be 0, as it is for an empty input.
    static const std::regex suffix(".+ at line [1-9][0-9]* column [0-9]+$");
    return std::regex_match(message, suffix);
}

// Requires input to be refused with a message ending in a position; what only labels the failure.
void expect_positioned_refusal(std::string_view input, const std::string& what) {
    auto vault = read_vault(input);
    ASSERT_FALSE(vault.has_value()) << what;
    EXPECT_TRUE(is_positioned(vault.error().text())) << what << ": " << vault.error().text();
}

// Every part of the record filled; `with_descriptor` adds the change set's
// descriptor, whose parse is by far the slowest step of a read.
std::string full_document(bool with_descriptor) {
    // Starts from the hardware vault and adds seed words, a pending transaction and one entry in
    // each change-set map, with btc::Hash256{} as each map key, so every reader gets some content.
    Vault vault = hardware_vault();
    // Without it the change set's descriptor is written as null, which keeps the many reads in the
    // corruption test quick.
    if (!with_descriptor) vault.changes.descriptor.reset();
    vault.mnemonic = SecretBuffer::from(PHRASE);
    vault.pending.push_back(pending_transaction());
    vault.changes.tx_graph.txs.insert(std::make_shared<const btc::Transaction>(pending_transaction()));
    vault.changes.tx_graph.anchors.insert({{{7, btc::genesis_hash(btc::Network::bitcoin)}, 99}, btc::Hash256{}});
    vault.changes.tx_graph.txouts[{btc::Hash256{}, 3}] = {5, {0x51}};
    vault.changes.tx_graph.last_seen[btc::Hash256{}] = 17;
    vault.changes.indexer.last_revealed[btc::Hash256{}] = 4;
    vault.changes.indexer.spk_cache[btc::Hash256{}][0] = {0x00, 0x14};
    return written(vault);
}

// Every proper prefix, from the empty text up to one byte short, must be refused with a position.
// The full text is checked first, so a failure here comes from truncation and not from the
// document itself.
TEST(VaultJsonHostile, EveryTruncatedDocumentIsRefusedWithAPosition) {
    const std::string text = full_document(true);
    ASSERT_EQ(outcome_of(text), "ok");
    for (std::size_t size = 0; size < text.size(); ++size) {
        expect_positioned_refusal(std::string_view(text).substr(0, size), "prefix of " + std::to_string(size));
    }
}

// Each of six bytes is written over each position in turn. A corrupted text that still reads is
// accepted, for example a digit replaced by "9", so only refusals are checked. read_vault's
// exact-size copy makes any read past the end show up in a sanitizer build.
TEST(VaultJsonHostile, EveryCorruptedByteIsRefusedOrReadWithoutHarm) {
    // Overwriting one byte either still gives a record or a positioned error.
    const std::string text = full_document(false);
    for (char replacement : {'\0', '"', '}', ']', '\xFF', '9'}) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::string corrupted = text;
            corrupted[i] = replacement;
            auto vault = read_vault(corrupted);
            if (!vault) {
                EXPECT_TRUE(is_positioned(vault.error().text())) << i << ": " << vault.error().text();
            }
        }
    }
}

// Inputs that could drive the reader into deep recursion or huge copies are refused early. A
// million "[" fail at column 2 because the array form wants a string first. After {"x": a second
// "{" fails at column 7 because a key must be a string. Deep arrays under an unknown key stop at
// the 127-level limit, column 132. A long number or string is quoted only to its first 100
// characters plus "...", yet the column counts every character: 11 characters of {"receive": and
// 100000 digits end at 100011.
TEST(VaultJsonHostile, DeepNestingHugeNumbersAndBadText) {
    const std::string rest = R"(,"changes":)" + MINIMAL_CHANGES + R"(,"settings":{},"receive":0})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        // The array form reads its first element as the seed words.
        {std::string(1'000'000, '['), "invalid type: sequence, expected a string at line 1 column 2"},
        {R"({"x":)" + std::string(1'000'000, '{'), "key must be a string at line 1 column 7"},
        {std::string(500'000, '{'), "key must be a string at line 1 column 2"},
        {R"({"x":)" + std::string(100'000, '[') + "1" + std::string(100'000, ']') + rest,
         "recursion limit exceeded at line 1 column 132"},
        {R"({"receive":)" + std::string(100'000, '9') + rest,
         "invalid value: integer `" + std::string(100, '9') + "...`, expected u32 at line 1 column 100011"},
        {R"({"receive":")" + std::string(100'000, 's') + "\"" + rest,
         "invalid type: string \"" + std::string(100, 's') + "...\", expected u32 at line 1 column 100013"},
        {R"({"last_sync":1e999999999)" + rest, "number out of range at line 1 column 24"},
        {R"({"mnemonic":"abc)"
         "\xC0\xAF"
         R"(")" +
             rest,
         "invalid unicode code point at line 1 column 17"},
        {R"({"mnemonic":"abc)"
         "\xED\xA0\x80"
         R"(")" +
             rest,
         "invalid unicode code point at line 1 column 18"},
        {R"({"mnemonic":"abc\ud800")" + rest, "unexpected end of hex escape at line 1 column 23"},
        {R"({"mnemonic":"a)"
         "\x01"
         R"(")" +
             rest,
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(outcome_of(input), message) << input.substr(0, 40);
}

TEST(VaultJsonHostile, ThirtyTwoMebibytesOfGarbage) {
    // One buffer for every input: fresh memory is slow to fault in, and the
    // reader is what is being tested. The inputs are read in place.
    constexpr std::size_t size = 32u << 20;
    std::string text;
    // Room for the longest form built below, 6 + 32 MiB + 12 + 16 MiB bytes, so the appends stay
    // within it.
    text.reserve(2 * size);
    // Reads the current contents of text in place, through the reference, and requires a
    // positioned refusal.
    auto refused_in_place = [&text](const std::string& what) {
        auto vault = vault_from_json(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        ASSERT_FALSE(vault.has_value()) << what;
        EXPECT_TRUE(is_positioned(vault.error().text())) << what << ": " << vault.error().text();
    };
    // A fixed seed gives the same random bytes on every run.
    std::mt19937_64 random(7);
    text.resize(size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(text.data() + i, &word, 8);
    }
    refused_in_place("random bytes");
    text[0] = '{';  // past the first byte, into the key reader
    text[1] = '"';
    refused_in_place("random bytes after {\"");
    // Well-formed for a long time: one huge unknown string, never closed,
    // then closed and followed by white space up to the end.
    text = R"({"x":")";
    text.append(size, 'a');
    // The string runs to the end of the input, so the end arrives while the string is still open.
    refused_in_place("unterminated string");
    text += R"(","changes":)";
    text.append(size / 2, ' ');
    // Once the string closes, changes has no value before the input ends, however much white space
    // comes first.
    refused_in_place("white space and end");
    // Many well-formed unknown entries, then a stray byte.
    text = "{";
    while (text.size() < size) text += R"("k":[1,2.5,"s",null,true,{}],)";
    // Every entry repeats the key k. The loop stops at the first size past 32 MiB, and the "#"
    // then stands where the next key should start.
    text += "#";
    refused_in_place("many entries");
}

}  // namespace
}  // namespace orvane
