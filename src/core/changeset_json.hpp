#pragma once

// The JSON form of the wallet engine's change set, the value of the Vault key
// `changes`:
//
//   {"descriptor":"wpkh(...)#...","change_descriptor":"wpkh(...)#...","network":"bitcoin",
//    "local_chain":{"blocks":{"9":"<hash>","10":null}},
//    "tx_graph":{"txs":[...],"txouts":{"<txid>:<vout>":{...}},
//                "anchors":[[{"block_id":{"height":9,"hash":"<hash>"},"confirmation_time":1700000000},"<txid>"]],
//                "last_seen":{"<txid>":1700000000},"last_evicted":{},"first_seen":{}},
//    "indexer":{"last_revealed":{"<descriptor id>":4},"spk_cache":{"<descriptor id>":{"0":"0014..."}}}}
//
// Written compact, every key present, absent options as null, map entries and
// set elements in the containers' own ascending order (the order of their
// stored bytes; heights and indices numerically). Transaction ids and block
// hashes are written last byte first, descriptor ids first byte first.
//
// Reading accepts the object and the array form of every record, keys in any
// order, unknown keys, entries in any order (a repeated map key keeps the
// later value, a repeated set element is stored once) and upper-case hex.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/transaction_json.hpp"
#include "orvane/btc/bytes.hpp"
#include "orvane/btc/network.hpp"
#include "orvane/error.hpp"
#include "orvane/json/reader.hpp"
#include "orvane/json/writer.hpp"
#include "orvane/wallet/changeset.hpp"

namespace orvane {

using Anchors = std::set<std::pair<wallet::ConfirmationBlockTime, btc::Hash256>>;

// ---- writing ----

namespace changeset_detail {

using HashText = std::array<char, 64>;

// A hash as map-key text: display order (last byte first) for transaction
// ids, stored order for descriptor ids.
inline std::string_view format_hash(const btc::Hash256& hash, bool reversed, HashText& text) {
    write_hex(hash.bytes, text.data(), reversed ? HexOrder::last_byte_first : HexOrder::first_byte_first);
    return {text.data(), text.size()};
}

template <json::Sink S>
void number_key(std::uint32_t number, json::Writer<S>& w) {
    char digits[10];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    w.key(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

template <json::Sink S, class Map>
void serialize_time_map(const Map& times, json::Writer<S>& w) {
    HashText text;
    w.begin_object();
    for (const auto& [txid, time] : times) {
        w.key(format_hash(txid, true, text));
        w.u64(time);
    }
    w.end_object();
}

template <json::Sink S>
void serialize_optional_text(const std::optional<std::string>& text, json::Writer<S>& w) {
    if (text) {
        w.string(*text);
    } else {
        w.null();
    }
}

}  // namespace changeset_detail

template <json::Sink S>
void serialize_network(btc::Network network, json::Writer<S>& w) {
    w.string(btc::network_name(network));
}

template <json::Sink S>
void serialize_block_id(const wallet::BlockId& block, json::Writer<S>& w) {
    w.begin_object();
    w.key("height");
    w.u64(block.height);
    w.key("hash");
    w.hex_reversed(block.hash.bytes);
    w.end_object();
}

template <json::Sink S>
void serialize_confirmation_block_time(const wallet::ConfirmationBlockTime& anchor, json::Writer<S>& w) {
    w.begin_object();
    w.key("block_id");
    serialize_block_id(anchor.block_id, w);
    w.key("confirmation_time");
    w.u64(anchor.confirmation_time);
    w.end_object();
}

template <json::Sink S>
void serialize_local_chain_changeset(const wallet::LocalChainChangeSet& changes, json::Writer<S>& w) {
    w.begin_object();
    w.key("blocks");
    w.begin_object();
    for (const auto& [height, hash] : changes.blocks) {
        changeset_detail::number_key(height, w);
        if (hash) {
            w.hex_reversed(hash->bytes);
        } else {
            w.null();
        }
    }
    w.end_object();
    w.end_object();
}

template <json::Sink S>
void serialize_tx_graph_changeset(const wallet::TxGraphChangeSet& changes, json::Writer<S>& w) {
    w.begin_object();
    w.key("txs");
    w.begin_array();
    for (const wallet::SharedTx& tx : changes.txs) serialize_transaction(*tx, w);
    w.end_array();
    w.key("txouts");
    w.begin_object();
    OutPointText outpoint;
    for (const auto& [previous, output] : changes.txouts) {
        w.key(format_outpoint(previous, outpoint));
        serialize_txout(output, w);
    }
    w.end_object();
    w.key("anchors");
    w.begin_array();
    for (const auto& [anchor, txid] : changes.anchors) {
        w.begin_array();
        serialize_confirmation_block_time(anchor, w);
        w.hex_reversed(txid.bytes);
        w.end_array();
    }
    w.end_array();
    w.key("last_seen");
    changeset_detail::serialize_time_map(changes.last_seen, w);
    w.key("last_evicted");
    changeset_detail::serialize_time_map(changes.last_evicted, w);
    w.key("first_seen");
    changeset_detail::serialize_time_map(changes.first_seen, w);
    w.end_object();
}

template <json::Sink S>
void serialize_indexer_changeset(const wallet::KeychainIndexChangeSet& changes, json::Writer<S>& w) {
    changeset_detail::HashText text;
    w.begin_object();
    w.key("last_revealed");
    w.begin_object();
    for (const auto& [descriptor, index] : changes.last_revealed) {
        w.key(changeset_detail::format_hash(descriptor, false, text));
        w.u64(index);
    }
    w.end_object();
    w.key("spk_cache");
    w.begin_object();
    for (const auto& [descriptor, scripts] : changes.spk_cache) {
        w.key(changeset_detail::format_hash(descriptor, false, text));
        w.begin_object();
        for (const auto& [index, script] : scripts) {
            changeset_detail::number_key(index, w);
            w.hex(script);
        }
        w.end_object();
    }
    w.end_object();
    w.end_object();
}

template <json::Sink S>
void serialize_wallet_changeset(const wallet::ChangeSet& changes, json::Writer<S>& w) {
    w.begin_object();
    w.key("descriptor");
    changeset_detail::serialize_optional_text(changes.descriptor, w);
    w.key("change_descriptor");
    changeset_detail::serialize_optional_text(changes.change_descriptor, w);
    w.key("network");
    if (changes.network) {
        serialize_network(*changes.network, w);
    } else {
        w.null();
    }
    w.key("local_chain");
    serialize_local_chain_changeset(changes.local_chain, w);
    w.key("tx_graph");
    serialize_tx_graph_changeset(changes.tx_graph, w);
    w.key("indexer");
    serialize_indexer_changeset(changes.indexer, w);
    w.end_object();
}

// ---- reading ----

[[nodiscard]] Result<wallet::ChangeSet> deserialize_wallet_changeset(json::Reader& r);
// null, or a public descriptor text, kept in its canonical form with checksum.
[[nodiscard]] Result<std::optional<std::string>> deserialize_optional_descriptor(json::Reader& r);
[[nodiscard]] Result<std::optional<btc::Network>> deserialize_optional_network(json::Reader& r);
// A network name, or the map form {"bitcoin": null}.
[[nodiscard]] Result<btc::Network> deserialize_network(json::Reader& r);
[[nodiscard]] Result<wallet::LocalChainChangeSet> deserialize_local_chain_changeset(json::Reader& r);
[[nodiscard]] Result<wallet::TxGraphChangeSet> deserialize_tx_graph_changeset(json::Reader& r);
[[nodiscard]] Result<wallet::KeychainIndexChangeSet> deserialize_indexer_changeset(json::Reader& r);
[[nodiscard]] Result<Anchors> deserialize_anchors(json::Reader& r);
[[nodiscard]] Result<wallet::ConfirmationBlockTime> deserialize_confirmation_block_time(json::Reader& r);
[[nodiscard]] Result<wallet::BlockId> deserialize_block_id(json::Reader& r);

}  // namespace orvane
