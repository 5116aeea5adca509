#pragma once

// The JSON record of a Bitcoin transaction in the wallet file, as it stands in
// the engine change set's `txs` and in the Vault's `pending` queue:
//
//   {"version":2,"lock_time":0,
//    "input":[{"previous_output":"<txid>:<vout>","script_sig":"","sequence":4294967293,
//              "witness":["30440220...","02..."]}],
//    "output":[{"value":1000,"script_pubkey":"0014..."}]}
//
// Written compact, keys in this order, every key present. The reader also
// takes keys in any order, skips unknown keys, accepts the array form
// ([version, lock_time, input, output]) and upper-case hex. Its refusals are
// part of the file format's contract: fixed texts, followed by the position.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "orvane/btc/bytes.hpp"
#include "orvane/btc/transaction.hpp"
#include "orvane/error.hpp"
#include "orvane/json/reader.hpp"
#include "orvane/json/writer.hpp"
#include "orvane/wallet/changeset.hpp"

namespace orvane {

// ---- text forms shared with the change set ----

// Room for the longest outpoint text: 64 digits, ":" and 10 digits.
using OutPointText = std::array<char, 75>;

// The transaction id in display order (last byte first), ":", the index.
inline std::string_view format_outpoint(const btc::OutPoint& outpoint, OutPointText& text) {
    write_hex(outpoint.txid.bytes, text.data(), HexOrder::last_byte_first);
    text[64] = ':';
    auto end = std::to_chars(text.data() + 65, text.data() + text.size(), outpoint.vout).ptr;
    return {text.data(), static_cast<std::size_t>(end - text.data())};
}

// ---- writing ----

template <json::Sink S>
void serialize_witness(const std::vector<btc::Bytes>& witness, json::Writer<S>& w) {
    w.begin_array();
    for (const btc::Bytes& item : witness) w.hex(item);
    w.end_array();
}

template <json::Sink S>
void serialize_txout(const btc::TxOut& output, json::Writer<S>& w) {
    w.begin_object();
    w.key("value");
    w.u64(output.value);
    w.key("script_pubkey");
    w.hex(output.script_pubkey);
    w.end_object();
}

template <json::Sink S>
void serialize_txin(const btc::TxIn& input, json::Writer<S>& w) {
    OutPointText text;
    w.begin_object();
    w.key("previous_output");
    w.string(format_outpoint(input.previous_output, text));
    w.key("script_sig");
    w.hex(input.script_sig);
    w.key("sequence");
    w.u64(input.sequence);
    w.key("witness");
    serialize_witness(input.witness, w);
    w.end_object();
}

template <json::Sink S>
void serialize_transaction(const btc::Transaction& tx, json::Writer<S>& w) {
    w.begin_object();
    w.key("version");
    w.i64(tx.version);
    w.key("lock_time");
    w.u64(tx.lock_time);
    w.key("input");
    w.begin_array();
    for (const btc::TxIn& input : tx.input) serialize_txin(input, w);
    w.end_array();
    w.key("output");
    w.begin_array();
    for (const btc::TxOut& output : tx.output) serialize_txout(output, w);
    w.end_array();
    w.end_object();
}

// ---- reading ----

[[nodiscard]] Result<btc::Transaction> deserialize_transaction(json::Reader& r);
// The same, shared, as the transaction graph's set holds it.
[[nodiscard]] Result<wallet::SharedTx> deserialize_shared_transaction(json::Reader& r);
[[nodiscard]] Result<btc::TxIn> deserialize_txin(json::Reader& r);
[[nodiscard]] Result<btc::TxOut> deserialize_txout(json::Reader& r);
[[nodiscard]] Result<std::vector<btc::Bytes>> deserialize_witness(json::Reader& r);
// A script as a hex string (`script_sig`, `script_pubkey`, cached scripts).
[[nodiscard]] Result<btc::Script> deserialize_script_hex(json::Reader& r);
// "<txid>:<vout>"; the error carries no position (the caller adds it).
[[nodiscard]] Result<btc::OutPoint> deserialize_outpoint(std::string_view text);

}  // namespace orvane
