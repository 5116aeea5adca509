/*
 * Checks the JSON reading and writing of wallet change sets and of their parts: the local chain,
 * the transaction graph, anchors with their block ids, and the indexer. Tables of documents, each
 * run through testing::expect_json_outcomes with its deserializer, fix the exact error text and
 * the line and column it points at. Later tests read documents with read_changeset and write them
 * back with written. They check canonical descriptors, absent options, network forms, sorted maps,
 * the case of hex digits and array forms. A fixed sample and three random sets must read back
 * equal and write back to the same bytes.
 */
#include "core/changeset_json.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json_outcome.hpp"
#include "orvane/btc/descriptor.hpp"
#include "orvane/json/record.hpp"

namespace orvane {
namespace {

using wallet::ChangeSet;

// Block hash, transaction ids (display text) and descriptor ids (stored order).
constexpr std::string_view HASH = "000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f";
// A transaction id used as a plain id and, upper-cased, to show that the case of its digits does
// not matter.
constexpr std::string_view TXID = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";
// Stored bytes begin with the text's last two digits: LOW_TXID sorts first.
constexpr std::string_view LOW_TXID = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff00";
// Its stored bytes begin with 0xff, so it sorts after LOW_TXID even though its text begins with
// zeros.
constexpr std::string_view HIGH_TXID = "00000000000000000000000000000000000000000000000000000000000000ff";
// Descriptor ids are written and read in stored byte order, not reversed. ID1's first byte is 0x01
// and ID2's is 0x02, so ID1 sorts first.
constexpr std::string_view DESCRIPTOR_ID1 = "0100000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view DESCRIPTOR_ID2 = "0200000000000000000000000000000000000000000000000000000000000000";
// A BIP380 key-expression vector key.
constexpr std::string_view XPUB =
    "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGRjaDMzQLcgJvLJuZZvRcEL";
// An extended private key, used to build a descriptor that the reader must refuse as not
// public-only.
constexpr std::string_view XPRV =
    "xprvA1RpRA33e1JQ7ifknakTFpgNXPmW2YvmhqLQYMmrj4xJXXWYpDPS3xz7iAxn8L39njGVyuoseXzU6rcxFLJ8HFsTjSyQbLYnMpCqE2VbFWc";

using Case = testing::JsonCase;

// Parses a whole document as a wallet change set. On failure the error text is recorded as a test
// failure and an empty ChangeSet is returned, so the caller's comparisons fail and the test does
// not stop.
ChangeSet read_changeset(std::string_view input) {
    auto changes = json::parse_document(input, deserialize_wallet_changeset);
    EXPECT_TRUE(changes.has_value()) << (changes ? "" : changes.error().text());
    return changes ? std::move(*changes) : ChangeSet{};
}

// Serializes a change set into a fresh string. Comparing these strings checks the exact bytes the
// writer emits.
std::string written(const ChangeSet& changes) {
    std::string out;
    json::Writer w(out);
    serialize_wallet_changeset(changes, w);
    return out;
}

// A hash built from the display text that transaction ids and block hashes use in JSON. Every
// caller passes one of the 64-digit constants.
btc::Hash256 display(std::string_view text) { return btc::Hash256::from_display_hex(text).value(); }

// A hash built from hex taken in the given byte order, with no reversal, which is how descriptor
// ids appear. Every caller passes 64 digits, which fill the 32 bytes.
btc::Hash256 stored(std::string_view text) {
    btc::Hash256 hash;
    auto bytes = btc::from_hex(text).value();
    std::copy(bytes.begin(), bytes.end(), hash.bytes.begin());
    return hash;
}

// The form a descriptor is expected to be stored in: parsed, then printed back by public_string.
std::string canonical_descriptor(std::string_view text) { return btc::Descriptor::parse(text).value().public_string(); }

// The same key in both texts. The receive path marks hardened steps with ' and the change path
// with h, and neither text has a checksum, so reading them exercises the conversion to canonical
// form.
std::string receive_descriptor_text() { return "wpkh([deadbeef/84'/0'/0']" + std::string(XPUB) + "/0/*)"; }
std::string change_descriptor_text() { return "wpkh([deadbeef/84h/0h/0h]" + std::string(XPUB) + "/1/*)"; }

// Columns count from 1. A missing field is reported at the closing brace of its object, once all
// its keys are read, and local_chain is named before tx_graph and indexer whichever keys are
// present. A repeated field fails at the closing quote of its second key. The array form takes six
// parts in order: descriptor, change descriptor, network, local chain, graph and indexer, and
// those parts may be arrays too. A network is a lower-case name, or an object with that name as
// its one key and null as its value; any other type gives "expected value".
TEST(ChangeSetJson, WalletChangeSetMessagesAndPositions) {
    testing::expect_json_outcomes(
        {
            {"{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}},"
             "\"indexer\":{\"last_revealed\":{}}}",
             "ok"},
            {"null", "invalid type: null, expected struct ChangeSet at line 1 column 4"},
            {"5", "invalid type: integer `5`, expected struct ChangeSet at line 1 column 1"},
            {"{}", "missing field `local_chain` at line 1 column 2"},
            {"{\"local_chain\":{\"blocks\":{}}}", "missing field `tx_graph` at line 1 column 29"},
            {"{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}}"
             "}",
             "missing field `indexer` at line 1 column 91"},
            {"{\"indexer\":{\"last_revealed\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{"
             "}}}",
             "missing field `local_chain` at line 1 column 94"},
            {"{\"network\":null,\"network\":null}", "duplicate field `network` at line 1 column 25"},
            {"{\"descriptor\":null,\"descriptor\":null}", "duplicate field `descriptor` at line 1 column 31"},
            {"{\"indexer\":{\"last_revealed\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "duplicate field `indexer` at line 1 column 41"},
            {"[]", "invalid length 0, expected struct ChangeSet with 6 elements at line 1 column 2"},
            {"[null,null,null]", "invalid length 3, expected struct ChangeSet with 6 elements at line 1 column 16"},
            {"[null,null,null,{\"blocks\":{}},{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}}]",
             "invalid length 5, expected struct ChangeSet with 6 elements at line 1 column 81"},
            {"[null, null, null, {\"blocks\": {}}, [[], {}, [], {}], [{}]]", "ok"},
            {"[null,null,null,{\"blocks\":{}},{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}},{\"last_"
             "revealed\":{}},1]",
             "trailing characters at line 1 column 103"},
            {"{\"network\":\"bitcoin\",\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
             "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "ok"},
            {"{\"network\":{\"regtest\":null},\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
             "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "ok"},
            {"{\"network\":\"mainnet\",\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
             "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "unknown variant `mainnet`, expected one of `bitcoin`, `testnet`, `testnet4`, `signet`, `regtest` at line "
             "1 column 20"},
            {"{\"network\":\"Bitcoin\",\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
             "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "unknown variant `Bitcoin`, expected one of `bitcoin`, `testnet`, `testnet4`, `signet`, `regtest` at line "
             "1 column 20"},
            {"{\"network\":{\"mainnet\":null},\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
             "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "unknown variant `mainnet`, expected one of `bitcoin`, `testnet`, `testnet4`, `signet`, `regtest` at line "
             "1 column 21"},
            {"{\"network\":5,\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],"
             "\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "expected value at line 1 column 12"},
            {"{\"network\":true,\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],"
             "\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "expected value at line 1 column 12"},
            {"{\"network\":[\"bitcoin\"],\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
             "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "expected value at line 1 column 12"},
            {"{\"network\":{},\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],"
             "\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "expected value at line 1 column 13"},
            {"{\"network\":{\"bitcoin\":5},\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
             "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "invalid type: integer `5`, expected unit at line 1 column 23"},
            {"{\"network\":{\"bitcoin\":null,\"signet\":null},\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],"
             "\"txouts\":{},\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "expected value at line 1 column 35"},
            {"{\"descriptor\":5,\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],"
             "\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "invalid type: integer `5`, expected a script descriptor at line 1 column 15"},
            {"{\"change_descriptor\":[],\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},"
             "\"anchors\":[],\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "invalid type: sequence, expected a script descriptor at line 1 column 22"},
            {"{\"descriptor\":{},\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],"
             "\"last_seen\":{}},\"indexer\":{\"last_revealed\":{}}}",
             "invalid type: map, expected a script descriptor at line 1 column 15"},
            {"{\"local_chain\":{},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}},\"indexer\":{"
             "\"last_revealed\":{}}}",
             "missing field `blocks` at line 1 column 17"},
            {"{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[]},\"indexer\":{\"last_revealed\":{}}}",
             "missing field `txouts` at line 1 column 50"},
            {"{\"local_chain\":{\"blocks\":{}},\"tx_graph\":{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}},"
             "\"indexer\":{\"spk_cache\":{}}}",
             "missing field `last_revealed` at line 1 column 117"},
        },
        deserialize_wallet_changeset);
}

// Blocks map heights to a hash or to null. Keys must be quoted decimals that fit 32 bits, so
// 4294967295 is read and 4294967296 is not. In 9x the number ends at the x, column 14, where a
// closing quote is expected. A hash is 64 hex digits of either case, and any hash error, whether a
// wrong length or a bad digit, points at the string's closing quote. A repeated height reads
// without error, unlike a repeated field. A wrong-typed value points at the last byte of a scalar
// but at the first byte of an array or object: null fails at column 14, [] at column 11.
TEST(ChangeSetJson, LocalChainMessagesAndPositions) {
    testing::expect_json_outcomes(
        {
            {"{\"blocks\":{}}", "ok"},
            {"{}", "missing field `blocks` at line 1 column 2"},
            {"[]", "invalid length 0, expected struct ChangeSet with 1 element at line 1 column 2"},
            {"[{}]", "ok"},
            {"[{},{}]", "trailing characters at line 1 column 5"},
            {"\"x\"", "invalid type: string \"x\", expected struct ChangeSet at line 1 column 3"},
            {"{\"blocks\":[]}", "invalid type: sequence, expected a map at line 1 column 11"},
            {"{\"blocks\":null}", "invalid type: null, expected a map at line 1 column 14"},
            {"{\"blocks\":{},\"blocks\":{}}", "duplicate field `blocks` at line 1 column 21"},
            {"{\"blocks\":{\"x\":null}}", "expected key to be a number in quotes at line 1 column 13"},
            {"{\"blocks\":{\"\":null}}", "expected key to be a number in quotes at line 1 column 13"},
            {"{\"blocks\":{\"9x\":null}}", "expected `\"` at line 1 column 14"},
            {"{\"blocks\":{\"4294967296\":null}}",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
            {"{\"blocks\":{\"-1\":null}}", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
            {"{\"blocks\":{\"1.5\":null}}", "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
            {"{\"blocks\":{\"4294967295\":null}}", "ok"},
            {"{\"blocks\":{\"9\":5}}", "invalid type: integer `5`, expected an ASCII hex string at line 1 column 16"},
            {"{\"blocks\":{\"9\":[]}}", "invalid type: sequence, expected an ASCII hex string at line 1 column 16"},
            {"{\"blocks\":{\"9\":\"abc\"}}", "failed to parse hex at line 1 column 20"},
            {"{\"blocks\":{\"9\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26\"}}",
             "failed to parse hex at line 1 column 80"},
            {"{\"blocks\":{\"9\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f0\"}}",
             "failed to parse hex at line 1 column 82"},
            {"{\"blocks\":{\"9\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26g\"}}",
             "failed to parse hex digit at line 1 column 81"},
            {"{\"blocks\":{\"9\":\"000000000019D6689C085AE165831E934FF763AE46A2A6C172B3F1B60A8CE26F\"}}", "ok"},
            {"{\"blocks\":{\"9\":null,\"9\":null}}", "ok"},
            {"{\"blocks\":{\"9\":null}", "EOF while parsing an object at line 1 column 20"},
        },
        deserialize_local_chain_changeset);
}

// txs, txouts, anchors and last_seen are required and are named in that order when missing, so a
// document that lacks both txs and anchors reports txs. last_evicted and first_seen may be absent
// but not null. The array form reads four to six parts, and a shorter array gets the message that
// names six. An anchor is a two-element array of a confirmation block time and a transaction id. A
// txouts key is txid:vout, where vout is a decimal with no leading zero that fits 32 bits.
TEST(ChangeSetJson, TxGraphMessagesAndPositions) {
    testing::expect_json_outcomes(
        {
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{}}", "ok"},
            {"{}", "missing field `txs` at line 1 column 2"},
            {"{\"txs\":[]}", "missing field `txouts` at line 1 column 10"},
            {"{\"txs\":[],\"txouts\":{}}", "missing field `anchors` at line 1 column 22"},
            {"{\"txouts\":{},\"last_seen\":{}}", "missing field `txs` at line 1 column 28"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[]}", "missing field `last_seen` at line 1 column 35"},
            {"{\"txs\":[],\"txs\":[]}", "duplicate field `txs` at line 1 column 15"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{},\"first_seen\":{},\"first_seen\":{}}",
             "duplicate field `first_seen` at line 1 column 78"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{},\"last_evicted\":null}",
             "invalid type: null, expected a map at line 1 column 69"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{},\"first_seen\":[]}",
             "invalid type: sequence, expected a map at line 1 column 64"},
            {"{\"txs\":{}}", "invalid type: map, expected a sequence at line 1 column 8"},
            {"{\"txs\":[],\"txouts\":[]}", "invalid type: sequence, expected a map at line 1 column 20"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":{}}", "invalid type: map, expected a sequence at line 1 column 33"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":null}",
             "invalid type: null, expected a map at line 1 column 51"},
            {"[[],{},[]]", "invalid length 3, expected struct ChangeSet with 6 elements at line 1 column 10"},
            {"[[],{},[],{}]", "ok"},
            {"[[],{},[],{},{}]", "ok"},
            {"[[],{},[],{},{},{},1]", "trailing characters at line 1 column 20"},
            {"5", "invalid type: integer `5`, expected struct ChangeSet at line 1 column 1"},
            {"{\"txs\":[5]}", "invalid type: integer `5`, expected struct Transaction at line 1 column 9"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[[{\"block_id\":{\"height\":1,\"hash\":"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"},\"confirmation_time\":5}]],\"last_"
             "seen\":{}}",
             "invalid length 1, expected a tuple of size 2 at line 1 column 156"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[[]],\"last_seen\":{}}",
             "invalid length 0, expected a tuple of size 2 at line 1 column 35"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[5],\"last_seen\":{}}",
             "invalid type: integer `5`, expected a tuple of size 2 at line 1 column 34"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[{}],\"last_seen\":{}}",
             "invalid type: map, expected a tuple of size 2 at line 1 column 34"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[[{\"block_id\":{\"height\":1,\"hash\":"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"},\"confirmation_time\":5},"
             "\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b\",\"x\"]],\"last_seen\":{}}",
             "trailing characters at line 1 column 224"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[[{\"block_id\":{\"height\":1,\"hash\":"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"},\"confirmation_time\":5},5]],"
             "\"last_seen\":{}}",
             "invalid type: integer `5`, expected an ASCII hex string at line 1 column 157"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[[{\"block_id\":{\"height\":1,\"hash\":"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"},\"confirmation_time\":5},\"abc\"]],"
             "\"last_seen\":{}}",
             "failed to parse hex at line 1 column 161"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[[{\"block_id\":{\"height\":1,\"hash\":"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"},\"confirmation_time\":5},"
             "\"4A5E1E4BAAB89F3A32518A88C31BC87F618F76673E2CC77AB2127B7AFDEDA33B\"]],\"last_seen\":{}}",
             "ok"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[[{},"
             "\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b\"]],\"last_seen\":{}}",
             "missing field `block_id` at line 1 column 36"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{"
             "\"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff00\":1,"
             "\"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff00\":2}}",
             "ok"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26\":1}}",
             "failed to parse hex at line 1 column 113"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26g\":1}}",
             "failed to parse hex digit at line 1 column 114"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{"
             "\"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff00\":-1}}",
             "invalid value: integer `-1`, expected u64 at line 1 column 117"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{"
             "\"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff00\":\"1\"}}",
             "invalid type: string \"1\", expected u64 at line 1 column 118"},
            {"{\"txs\":[],\"txouts\":{},\"anchors\":[],\"last_seen\":{},\"last_evicted\":{\"x\":1}}",
             "failed to parse hex at line 1 column 69"},
            {"{\"txs\":[],\"txouts\":{\"x\":{\"value\":1,\"script_pubkey\":\"\"}}}",
             "OutPoint not in <txid>:<vout> format at line 1 column 23"},
            {"{\"txs\":[],\"txouts\":{\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:00\":{"
             "\"value\":1,\"script_pubkey\":\"\"}}}",
             "no leading zeroes or + allowed in vout part at line 1 column 89"},
            {"{\"txs\":[],\"txouts\":{\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:4294967296\":{"
             "}}}",
             "error parsing vout at line 1 column 97"},
            {"{\"txs\":[],\"txouts\":{\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\":5}}",
             "invalid type: integer `5`, expected struct TxOut at line 1 column 90"},
            {"{\"txs\":[],\"txouts\":{\"4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b:0\":{"
             "\"value\":1,\"script_pubkey\":\"0\"}}}",
             "odd length, failed to create bytes from hex at line 1 column 119"},
        },
        deserialize_tx_graph_changeset);
}

// A confirmation block time is a block id and a 64-bit time. It can be an object or a two-element
// array, whose block id may itself be a [height, hash] array. 18446744073709551616 is one past the
// largest time.
TEST(ChangeSetJson, AnchorRecordsMessagesAndPositions) {
    testing::expect_json_outcomes(
        {
            {"{\"block_id\":{\"height\":1,\"hash\":"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"},\"confirmation_time\":5}",
             "ok"},
            {"{}", "missing field `block_id` at line 1 column 2"},
            {"{\"confirmation_time\":1}", "missing field `block_id` at line 1 column 23"},
            {"{\"block_id\":{\"height\":1,\"hash\":"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"}}",
             "missing field `confirmation_time` at line 1 column 99"},
            {"[{\"height\":1,\"hash\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"}]",
             "invalid length 1, expected struct ConfirmationBlockTime with 2 elements at line 1 column 88"},
            {"[[1,\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"],5]", "ok"},
            {"[[1,\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"],5,6]",
             "trailing characters at line 1 column 75"},
            {"5", "invalid type: integer `5`, expected struct ConfirmationBlockTime at line 1 column 1"},
            {"{\"block_id\":[1,\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"],\"confirmation_"
             "time\":18446744073709551616}",
             "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 123"},
            {"{\"confirmation_time\":1,\"confirmation_time\":2}",
             "duplicate field `confirmation_time` at line 1 column 42"},
            {"{\"block_id\":5}", "invalid type: integer `5`, expected struct BlockId at line 1 column 13"},
        },
        deserialize_confirmation_block_time);
    // A block id's height takes any value up to 4294967295 and no negative one. Its hash errors
    // point at the closing quote, as in the local chain.
    testing::expect_json_outcomes(
        {
            {"{\"height\":4294967295,\"hash\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"}",
             "ok"},
            {"{}", "missing field `height` at line 1 column 2"},
            {"{\"hash\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"}",
             "missing field `height` at line 1 column 75"},
            {"{\"height\":1}", "missing field `hash` at line 1 column 12"},
            {"[1]", "invalid length 1, expected struct BlockId with 2 elements at line 1 column 3"},
            {"[]", "invalid length 0, expected struct BlockId with 2 elements at line 1 column 2"},
            {"\"x\"", "invalid type: string \"x\", expected struct BlockId at line 1 column 3"},
            {"{\"height\":1,\"hash\":5}",
             "invalid type: integer `5`, expected an ASCII hex string at line 1 column 20"},
            {"{\"height\":1,\"hash\":null}", "invalid type: null, expected an ASCII hex string at line 1 column 23"},
            {"{\"height\":1,\"hash\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26\"}",
             "failed to parse hex at line 1 column 84"},
            {"{\"height\":1,\"hash\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26g\"}",
             "failed to parse hex digit at line 1 column 85"},
            {"{\"height\":-1,\"hash\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"}",
             "invalid value: integer `-1`, expected u32 at line 1 column 12"},
            {"{\"height\":1,\"hash\":\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\",\"hash\":"
             "\"000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f\"}",
             "duplicate field `hash` at line 1 column 92"},
        },
        deserialize_block_id);
}

// last_revealed is required and spk_cache is optional, and the array form takes one or two parts.
// Both maps are keyed by 64-digit descriptor ids. Each spk_cache entry maps quoted 32-bit indices
// to script hex, which needs an even length and hex digits only.
TEST(ChangeSetJson, IndexerMessagesAndPositions) {
    testing::expect_json_outcomes(
        {
            {"{\"last_revealed\":{}}", "ok"},
            {"{}", "missing field `last_revealed` at line 1 column 2"},
            {"{\"spk_cache\":{}}", "missing field `last_revealed` at line 1 column 16"},
            {"[]", "invalid length 0, expected struct ChangeSet with 2 elements at line 1 column 2"},
            {"[{}]", "ok"},
            {"[{},{}]", "ok"},
            {"[{},{},{}]", "trailing characters at line 1 column 8"},
            {"null", "invalid type: null, expected struct ChangeSet at line 1 column 4"},
            {"{\"last_revealed\":{},\"last_revealed\":{}}", "duplicate field `last_revealed` at line 1 column 35"},
            {"{\"last_revealed\":{\"0100000000000000000000000000000000000000000000000000000000000000\":4294967296}}",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 95"},
            {"{\"last_revealed\":{\"xyz\":1}}", "failed to parse hex at line 1 column 23"},
            {"{\"last_revealed\":{\"010000000000000000000000000000000000000000000000000000000000000z\":1}}",
             "failed to parse hex digit at line 1 column 84"},
            {"{\"last_revealed\":[]}", "invalid type: sequence, expected a map at line 1 column 18"},
            {"{\"last_revealed\":{},\"spk_cache\":null}", "invalid type: null, expected a map at line 1 column 36"},
            {"{\"last_revealed\":{},\"spk_cache\":{"
             "\"0100000000000000000000000000000000000000000000000000000000000000\":[]}}",
             "invalid type: sequence, expected a map at line 1 column 101"},
            {"{\"last_revealed\":{},\"spk_cache\":{"
             "\"0100000000000000000000000000000000000000000000000000000000000000\":{\"0\":\"abc\"}}}",
             "odd length, failed to create bytes from hex at line 1 column 110"},
            {"{\"last_revealed\":{},\"spk_cache\":{"
             "\"0100000000000000000000000000000000000000000000000000000000000000\":{\"0\":\"zz\"}}}",
             "invalid char, failed to create bytes from hex at line 1 column 109"},
            {"{\"last_revealed\":{},\"spk_cache\":{"
             "\"0100000000000000000000000000000000000000000000000000000000000000\":{\"a\":\"\"}}}",
             "expected key to be a number in quotes at line 1 column 103"},
            {"{\"last_revealed\":{},\"spk_cache\":{"
             "\"0100000000000000000000000000000000000000000000000000000000000000\":{\"0\":5}}}",
             "invalid type: integer `5`, expected a script hex at line 1 column 106"},
            {"{\"last_revealed\":{},\"spk_cache\":{\"abc\":{}}}", "failed to parse hex at line 1 column 38"},
        },
        deserialize_indexer_changeset);
}

// The column of the last byte of the first `needle` in a one-line document.
std::string at_end_of(const std::string& doc, const std::string& needle) {
    // find gives the needle's 0-based start, and adding its size gives the 1-based column of its
    // last byte. For example, a needle at index 14 of length 3 ends at column 17.
    return " at line 1 column " + std::to_string(doc.find(needle) + needle.size());
}

TEST(ChangeSetJson, DescriptorsAreParsedAndKeptInCanonicalForm) {
    // Puts a descriptor value into a document whose other parts are the shortest valid ones. The
    // descriptor comes first, so its position is plain.
    auto with_descriptor = [](const std::string& text) {
        return R"({"descriptor":)" + text +
               R"(,"local_chain":{"blocks":{}},"tx_graph":{"txs":[],"txouts":{},"anchors":[],"last_seen":{}},)"
               R"("indexer":{"last_revealed":{}}})";
    };
    // Without its checksum and with "'" for hardened steps it is stored with
    // "h" and the checksum.
    auto changes = read_changeset(with_descriptor("\"" + receive_descriptor_text() + "\""));
    ASSERT_TRUE(changes.descriptor.has_value());
    // The stored text equals the canonical form, which carries a checksum after # and has no '
    // marks.
    EXPECT_EQ(*changes.descriptor, canonical_descriptor(receive_descriptor_text()));
    EXPECT_NE(changes.descriptor->find("#"), std::string::npos);
    EXPECT_EQ(changes.descriptor->find("'"), std::string::npos);

    struct Refused {
        std::string text;
        std::string message;
    };
    // The first two messages are taken from Descriptor::parse itself, so only their pass-through
    // is tested, not their wording. A wrong checksum and a private key get texts of the reader's
    // own.
    const std::vector<Refused> refused = {
        {"wpkh(nonsense/*)", btc::Descriptor::parse("wpkh(nonsense/*)").error().text()},
        {"pkh(" + std::string(XPUB) + "/0/*)",
         btc::Descriptor::parse("pkh(" + std::string(XPUB) + "/0/*)").error().text()},
        {"wpkh(" + std::string(XPUB) + "/0/*)#00000000", "invalid descriptor checksum"},
        {"wpkh(" + std::string(XPRV) + "/0/*)", "expected a descriptor with public keys only"},
    };
    for (const auto& r : refused) {
        const std::string doc = with_descriptor("\"" + r.text + "\"");
        // A descriptor error points at the closing quote of its string, found by searching for the
        // text followed by its quote.
        EXPECT_EQ(testing::json_outcome(doc, deserialize_wallet_changeset), r.message + at_end_of(doc, r.text + "\""));
    }
}

TEST(ChangeSetJson, MissingOptionsReadAsNoneAndDefaultsAsEmptyMaps) {
    // Only the required parts are present, so the three options read as absent and the set counts
    // as empty.
    auto changes =
        read_changeset(R"({"local_chain":{"blocks":{}},"tx_graph":{"txs":[],"txouts":{},"anchors":[],"last_seen":{}},)"
                       R"("indexer":{"last_revealed":{}}})");
    EXPECT_FALSE(changes.descriptor.has_value());
    EXPECT_FALSE(changes.change_descriptor.has_value());
    EXPECT_FALSE(changes.network.has_value());
    EXPECT_TRUE(changes.empty());
    // The writer emits every field: null for an absent option and an empty map for an optional
    // one. An empty set therefore writes as this one text, both when it was read and when it was
    // built default.
    const std::string empty =
        R"({"descriptor":null,"change_descriptor":null,"network":null,"local_chain":{"blocks":{}},)"
        R"("tx_graph":{"txs":[],"txouts":{},"anchors":[],"last_seen":{},"last_evicted":{},"first_seen":{}},)"
        R"("indexer":{"last_revealed":{},"spk_cache":{}}})";
    EXPECT_EQ(written(changes), empty);
    EXPECT_EQ(written(ChangeSet{}), empty);
    // The array form with the shortest parts reads the same.
    EXPECT_EQ(read_changeset(R"([null, null, null, {"blocks": {}}, [[], {}, [], {}], [{}]])"), changes);
    // Reading the full written text gives the same set, so the nulls and empty maps read as
    // absent.
    EXPECT_EQ(read_changeset(empty), changes);
}

TEST(ChangeSetJson, NetworkForms) {
    const std::string rest =
        R"("local_chain":{"blocks":{}},"tx_graph":{"txs":[],"txouts":{},"anchors":[],"last_seen":{}},)"
        R"("indexer":{"last_revealed":{}}})";
    // Each network reads from its name as a string and from an object keyed by its name with null,
    // spaces around the colon allowed. It is always written in the string form.
    for (btc::Network network : btc::ALL_NETWORKS) {
        const std::string name(btc::network_name(network));
        auto as_string = read_changeset(R"({"network":")" + name + "\"," + rest);
        auto as_object = read_changeset(R"({"network":{")" + name + "\" : null }," + rest);
        EXPECT_EQ(as_string.network, network) << name;
        EXPECT_EQ(as_object.network, network) << name;
        EXPECT_NE(written(as_string).find(R"("network":")" + name + "\""), std::string::npos);
    }
    // A null network reads as no network.
    EXPECT_FALSE(read_changeset(R"({"network":null,)" + rest).network.has_value());
}

TEST(ChangeSetJson, MapsAreWrittenInStoredOrderAndKeepTheLaterOfTwoEqualKeys) {
    const std::string low(LOW_TXID), high(HIGH_TXID), hash(HASH);
    // The input lists height 10 before 9, and HIGH_TXID twice with LOW_TXID in between.
    auto changes =
        read_changeset(R"({"local_chain":{"blocks":{"10":null,"9":")" + hash +
                       R"("}},"tx_graph":{"txs":[],"txouts":{},"anchors":[],)"
                       R"("last_seen":{")" +
                       high + R"(":1,")" + low + R"(":2,")" + high + R"(":3}},"indexer":{"last_revealed":{}}})");
    // The later of the two HIGH_TXID entries is kept: 3, not 1.
    EXPECT_EQ(changes.tx_graph.last_seen.at(display(HIGH_TXID)), 3u);
    EXPECT_FALSE(changes.local_chain.blocks.at(10).has_value());
    const std::string out = written(changes);
    // Heights are written by number, 9 before 10, though as text "10" would sort first.
    EXPECT_NE(out.find(R"("blocks":{"9":")" + hash + R"(","10":null})"), std::string::npos) << out;
    // Ids are written by their stored bytes: LOW_TXID, stored from 0x00, comes before HIGH_TXID,
    // stored from 0xff, the opposite of their text order.
    EXPECT_NE(out.find(R"("last_seen":{")" + low + R"(":2,")" + high + R"(":3})"), std::string::npos) << out;
}

TEST(ChangeSetJson, UpperCaseIdsReadAsTheSameIdsAndAreWrittenInLowerCase) {
    std::string upper(TXID);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto changes = read_changeset(R"({"local_chain":{"blocks":{}},"tx_graph":{"txs":[],"txouts":{},"anchors":[],)"
                                  R"("last_seen":{")" +
                                  upper + R"(":5}},"indexer":{"last_revealed":{}}})");
    // Upper-case digits decode to the same id as lower-case ones.
    EXPECT_EQ(changes.tx_graph.last_seen.at(display(TXID)), 5u);
    // The writer gives the id back in lower case.
    EXPECT_NE(written(changes).find(R"("last_seen":{")" + std::string(TXID) + R"(":5})"), std::string::npos);
    // A descriptor id is read in the order written, first byte first.
    auto index = json::parse_document(R"({"last_revealed":{")" + std::string(DESCRIPTOR_ID1) + R"(":4}})",
                                      deserialize_indexer_changeset);
    ASSERT_TRUE(index.has_value());
    // A first byte of 0x01 shows that the digits were not reversed, unlike those of a transaction
    // id.
    EXPECT_EQ(index->last_revealed.begin()->first.bytes[0], 0x01);
}

// A small change set touching every part, and its canonical text.
ChangeSet sample_changeset() {
    // Parts are inserted out of their written order so that the writer must sort them: the newer
    // transaction before the older one, DESCRIPTOR_ID2 before ID1, and script index 10 before 9.
    ChangeSet changes;
    changes.descriptor = canonical_descriptor(receive_descriptor_text());
    changes.change_descriptor = canonical_descriptor(change_descriptor_text());
    changes.network = btc::Network::bitcoin;
    changes.local_chain.blocks = {{9, display(HASH)}, {10, std::nullopt}};
    btc::Transaction older;
    older.version = -1;
    // An output is a value and a script: 1 satoshi to a one-byte script.
    older.output.push_back({1, {0x51}});
    btc::Transaction newer;
    newer.version = 2;
    newer.lock_time = 500;
    // An input is the outpoint it spends (LOW_TXID, vout 1), an empty script_sig, a sequence of
    // 0xFFFFFFFF and a witness holding one one-byte item.
    newer.input.push_back({{display(LOW_TXID), 1}, {}, 0xFFFFFFFF, {{0x00}}});
    changes.tx_graph.txs.insert(std::make_shared<const btc::Transaction>(newer));
    changes.tx_graph.txs.insert(std::make_shared<const btc::Transaction>(older));
    // sample_json lists LOW_TXID's vouts 9 then 10, and then HIGH_TXID's, so outpoints sort by
    // stored txid and then by vout as a number.
    changes.tx_graph.txouts = {{{display(LOW_TXID), 10}, {6, {}}},
                               {{display(LOW_TXID), 9}, {5, {0x51}}},
                               {{display(HIGH_TXID), 0}, {7, {0xAB}}}};
    wallet::BlockId nine{9, display(HASH)};
    // Each anchor pairs a confirmation block time with a txid. The written order puts height 9
    // before height 10 and, within the same block and time, LOW_TXID before TXID.
    changes.tx_graph.anchors = {
        {{{10, display(HASH)}, 50}, display(LOW_TXID)}, {{nine, 100}, display(TXID)}, {{nine, 100}, display(LOW_TXID)}};
    changes.tx_graph.last_seen = {{display(HIGH_TXID), 2}, {display(LOW_TXID), 1}};
    changes.tx_graph.last_evicted = {{display(HIGH_TXID), 3}};
    changes.tx_graph.first_seen = {{display(LOW_TXID), 4}};
    changes.indexer.last_revealed = {{stored(DESCRIPTOR_ID2), 7}, {stored(DESCRIPTOR_ID1), 4}};
    changes.indexer.spk_cache = {{stored(DESCRIPTOR_ID1), {{10, {0x00, 0x14, 0xAB}}, {9, {0x51}}}}};
    return changes;
}

std::string sample_json() {
    // The canonical text of sample_changeset: fixed key order, no spaces, lower-case hex, hardened
    // steps written with h, every map and set sorted. The older transaction (version -1) is
    // written before the newer one, which was inserted first.
    const std::string hash(HASH), txid(TXID), low(LOW_TXID), high(HIGH_TXID), id1(DESCRIPTOR_ID1), id2(DESCRIPTOR_ID2);
    return R"({"descriptor":")" + canonical_descriptor(receive_descriptor_text()) + R"(","change_descriptor":")" +
           canonical_descriptor(change_descriptor_text()) + R"(","network":"bitcoin",)" +
           R"("local_chain":{"blocks":{"9":")" + hash + R"(","10":null}},)" +
           R"("tx_graph":{"txs":[{"version":-1,"lock_time":0,"input":[],"output":[{"value":1,"script_pubkey":"51"}]},)" +
           R"({"version":2,"lock_time":500,"input":[{"previous_output":")" + low +
           R"(:1","script_sig":"","sequence":4294967295,"witness":["00"]}],"output":[]}],)" + R"("txouts":{")" + low +
           R"(:9":{"value":5,"script_pubkey":"51"},")" + low + R"(:10":{"value":6,"script_pubkey":""},")" + high +
           R"(:0":{"value":7,"script_pubkey":"ab"}},)" + R"("anchors":[[{"block_id":{"height":9,"hash":")" + hash +
           R"("},"confirmation_time":100},")" + low + R"("],[{"block_id":{"height":9,"hash":")" + hash +
           R"("},"confirmation_time":100},")" + txid + R"("],[{"block_id":{"height":10,"hash":")" + hash +
           R"("},"confirmation_time":50},")" + low + R"("]],)" + R"("last_seen":{")" + low + R"(":1,")" + high +
           R"(":2},"last_evicted":{")" + high + R"(":3},"first_seen":{")" + low + R"(":4}},)" +
           R"("indexer":{"last_revealed":{")" + id1 + R"(":4,")" + id2 + R"(":7},"spk_cache":{")" + id1 +
           R"(":{"9":"51","10":"0014ab"}}}})";
}

std::string upper(std::string_view text) {
    // Upper-cases ASCII letters; the cast through unsigned char keeps toupper's argument in its
    // allowed range.
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

TEST(ChangeSetJson, WritesTheCanonicalBytesAndReadsThemBack) {
    // Writing the sample gives the canonical bytes, reading those bytes gives the sample back, and
    // writing that again gives the same bytes.
    EXPECT_EQ(written(sample_changeset()), sample_json());
    auto changes = read_changeset(sample_json());
    EXPECT_EQ(changes, sample_changeset());
    EXPECT_EQ(written(changes), sample_json());
}

TEST(ChangeSetJson, OtherFormsAreWrittenBackInCanonicalForm) {
    const std::string hash(HASH), txid(TXID), low(LOW_TXID), high(HIGH_TXID), id1(DESCRIPTOR_ID1), id2(DESCRIPTOR_ID2);
    // Array forms, unknown keys, keys out of order, upper-case hex, unsorted
    // maps and sets, repeated map keys and set elements, white space.
    const std::string messy =
        "[ \"" + receive_descriptor_text() + "\", \"" + canonical_descriptor(change_descriptor_text()) +
        "\", {\"bitcoin\": null},\n" + R"(  [{"10": null, "9": ")" + upper(hash) + R"("}],)" + "\n" +
        R"(  {"unknown": [1, 2, {"x": null}], "last_seen": {")" + high + R"(": 2, ")" + upper(low) + R"(": 9, ")" +
        low + R"(": 1},)" + "\n" + R"(   "anchors": [[[[10, ")" + hash + R"("], 50], ")" + low + R"("],)" +
        R"( [{"confirmation_time": 100, "block_id": {"hash": ")" + hash + R"(", "height": 9}, "extra": 1}, ")" +
        upper(txid) + R"("],)" + R"( [[[9, ")" + hash + R"("], 100], ")" + low + R"("], [[[9, ")" + hash +
        R"("], 100], ")" + low + R"("]],)" + "\n" + R"(   "txouts": {")" + high +
        R"(:0": {"script_pubkey": "AB", "value": 7}, ")" + low + R"(:10": [6, ""], ")" + upper(low) +
        R"(:9": {"value": 5, "script_pubkey": "51"}},)" + "\n" + R"(   "txs": [[2, 500, [[")" + low +
        R"(:1", "", 4294967295, ["00"]]], []],)" +
        R"( {"output": [{"value": 1, "script_pubkey": "51"}], "input": [], "lock_time": 0, "version": -1},)" +
        R"( [-1, 0, [], [[1, "51"]]]],)" + "\n" + R"(   "last_evicted": {")" + high + R"(": 3}, "first_seen": {")" +
        low + R"(": 4}},)" + "\n" + R"(  [{")" + id2 + R"(": 7, ")" + id1 + R"(": 4}, {")" + upper(id1) +
        R"(": {"10": "0014AB", "9": "51"}}]])" + "\n";
    auto changes = read_changeset(messy);
    // All these forms read as the sample and write back to its canonical bytes.
    EXPECT_EQ(changes, sample_changeset());
    EXPECT_EQ(written(changes), sample_json());
}

// A larger change set, every collection with many entries in random order.
ChangeSet random_changeset(std::uint32_t seed) {
    // Each seed gives the same set on every run.
    std::mt19937_64 random(seed);
    auto hash = [&random] {
        btc::Hash256 h;
        for (auto& b : h.bytes) b = static_cast<std::uint8_t>(random());
        return h;
    };
    auto bytes = [&random](std::size_t n) {
        btc::Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        return b;
    };
    // Starts from the sample, so every field, descriptors included, is set, then adds 40 entries
    // to each collection.
    ChangeSet changes = sample_changeset();
    for (int i = 0; i < 40; ++i) {
        btc::Transaction tx;
        tx.version = static_cast<std::int32_t>(random());
        tx.lock_time = static_cast<std::uint32_t>(random());
        // The number of inputs per transaction cycles from 0 to 3, each input with a two-item
        // witness of 72 and 33 bytes; the number of outputs cycles from 1 to 3.
        for (int j = 0; j < i % 4; ++j) {
            tx.input.push_back({{hash(), static_cast<std::uint32_t>(random())},
                                bytes(j),
                                static_cast<std::uint32_t>(random()),
                                {bytes(72), bytes(33)}});
        }
        for (int j = 0; j < 1 + i % 3; ++j) tx.output.push_back({random(), bytes(22)});
        changes.tx_graph.txs.insert(std::make_shared<const btc::Transaction>(tx));
        changes.tx_graph.txouts[{hash(), static_cast<std::uint32_t>(random())}] = {random(), bytes(34)};
        changes.tx_graph.anchors.insert({{{static_cast<std::uint32_t>(random()), hash()}, random()}, hash()});
        changes.tx_graph.last_seen[hash()] = random();
        changes.tx_graph.last_evicted[hash()] = random();
        changes.tx_graph.first_seen[hash()] = random();
        // Every fifth block height gets null instead of a hash.
        changes.local_chain.blocks[static_cast<std::uint32_t>(random())] =
            i % 5 == 0 ? std::nullopt : std::optional(hash());
        changes.indexer.last_revealed[hash()] = static_cast<std::uint32_t>(random());
        changes.indexer.spk_cache[hash()][static_cast<std::uint32_t>(random())] = bytes(22);
    }
    return changes;
}

TEST(ChangeSetJson, RoundTripOfALargeChangeSet) {
    // The first written text is the reference. Reading it must give the original, and writing
    // again must reproduce it byte for byte, so a read followed by a write neither loses nor
    // reorders anything.
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const ChangeSet original = random_changeset(seed);
        const std::string first = written(original);
        auto changes = read_changeset(first);
        EXPECT_EQ(changes, original);
        EXPECT_EQ(written(changes), first);
    }
}

}  // namespace
}  // namespace orvane
