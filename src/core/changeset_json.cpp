/*
 * Reads the JSON form of the wallet change set back into the wallet's types.
 * deserialize_wallet_changeset reads the top-level record and calls one reader per nested change
 * set. Those readers build their maps through read_keyed_map and their sets through sequence
 * readers, both inserting with an end hint. Hash text is decoded once and, for transaction ids and
 * block hashes, reversed into stored order. The first failing reader's error is passed up
 * unchanged through each Result, so nothing partial is returned.
 */
#include "core/changeset_json.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <type_traits>

#include "orvane/btc/descriptor.hpp"
#include "orvane/json/record.hpp"
#include "orvane/utf8.hpp"

namespace orvane {
namespace {

using wallet::ChangeSet;
using wallet::KeychainIndexChangeSet;
using wallet::LocalChainChangeSet;
using wallet::TxGraphChangeSet;

// Tells parse_hash_text whether the decoded bytes must be reversed before they are stored.
enum class HashOrder : std::uint8_t {
    display,  // transaction ids and block hashes: the text starts with the last byte
    stored,   // descriptor ids
};

// When decode_hex fails, the message separates a wrong length from a bad character. Length is
// counted in code points, so one non-ASCII character among 63 hex digits still counts as 64 and is
// reported as a bad digit.
[[nodiscard]] Result<btc::Hash256> parse_hash_text(std::string_view text, HashOrder order) {
    btc::Hash256 hash;
    if (decode_hex(text, hash.bytes)) {
        if (order == HashOrder::display) std::reverse(hash.bytes.begin(), hash.bytes.end());
        return hash;
    }
    if (count_code_points(text) != 64) return fail("failed to parse hex");
    return fail("failed to parse hex digit");
}

// A transaction id or block hash standing as a value.
Result<btc::Hash256> read_hash_value(json::Reader& r) {
    // The description text is what an error reports as expected when the value is not a string.
    return json::read_string_as(r, "an ASCII hex string",
                                [](std::string_view text) { return parse_hash_text(text, HashOrder::display); });
}

// Every keyed map of the change set: keys that are 32-bit numbers in quotes
// (heights, derivation indices) for an integer key, otherwise text parsed by
// `parse_key` (std::string_view -> Result<Key>) before the value is read, an
// error pointing at the key's closing quote; each value read by `read_value`
// (Reader& -> Result<V>). A repeated key keeps the later value. Entries go in
// with a hint at the map's end: the writer writes them in their order, so a
// file read back inserts each without a search (and one in another order is
// still placed where it belongs).
template <class Key, class ReadValue, class ParseKey = std::nullptr_t>
auto read_keyed_map(json::Reader& r, ReadValue read_value, ParseKey parse_key = nullptr)
    -> Result<std::map<Key, typename std::invoke_result_t<ReadValue&, json::Reader&>::value_type>> {
    std::map<Key, typename std::invoke_result_t<ReadValue&, json::Reader&>::value_type> map;
    auto insert = [&map, &read_value](Key key, json::Reader& reader) -> Result<void> {
        auto value = read_value(reader);
        // A failing value read stops the whole map read with that error.
        if (!value) return fail(value.error());
        map.insert_or_assign(map.end(), std::move(key), std::move(*value));
        return {};
    };
    Result<void> ok;
    // Chosen at compile time: integer keys go through read_map_u32, so the default nullptr
    // parse_key is never called for them.
    if constexpr (std::is_same_v<Key, std::uint32_t>) {
        ok = json::read_map_u32(r, "a map", insert);
    } else {
        ok = json::read_map(r, "a map",
                            [&insert, &parse_key](std::string_view text, json::Reader& reader) -> Result<void> {
                                auto key = parse_key(text);
                                // The key's error text is re-issued through the reader so that it
                                // carries the reader's position.
                                if (!key) return fail(reader.error(key.error().text()));
                                return insert(std::move(*key), reader);
                            });
    }
    if (!ok) return fail(ok.error());
    return map;
}

// These adapters give read_keyed_map functions with one fixed signature, fixing the hash order for
// each kind of key.
[[nodiscard]] Result<btc::Hash256> parse_txid_key(std::string_view text) {
    return parse_hash_text(text, HashOrder::display);
}
[[nodiscard]] Result<btc::Hash256> parse_descriptor_id_key(std::string_view text) {
    return parse_hash_text(text, HashOrder::stored);
}
[[nodiscard]] Result<std::uint32_t> read_u32_value(json::Reader& r) { return r.read_u32(); }
[[nodiscard]] Result<std::uint64_t> read_u64_value(json::Reader& r) { return r.read_u64(); }

// Shared by last_seen, last_evicted and first_seen: transaction-id keys in display order, 64-bit
// values.
[[nodiscard]] Result<std::map<btc::Hash256, std::uint64_t>> read_time_map(json::Reader& r) {
    return read_keyed_map<btc::Hash256>(r, read_u64_value, parse_txid_key);
}

// A null value is kept as an entry holding an empty optional, not dropped.
Result<std::map<std::uint32_t, std::optional<btc::Hash256>>> read_blocks(json::Reader& r) {
    return read_keyed_map<std::uint32_t>(
        r, [](json::Reader& reader) { return json::read_optional(reader, read_hash_value); });
}

// Keys are outpoint text parsed by deserialize_outpoint; values are outputs read by
// deserialize_txout.
[[nodiscard]] Result<std::map<btc::OutPoint, btc::TxOut>> read_txouts(json::Reader& r) {
    return read_keyed_map<btc::OutPoint>(r, deserialize_txout, deserialize_outpoint);
}

[[nodiscard]] Result<std::map<btc::Hash256, std::uint32_t>> read_last_revealed(json::Reader& r) {
    return read_keyed_map<btc::Hash256>(r, read_u32_value, parse_descriptor_id_key);
}

[[nodiscard]] Result<std::map<std::uint32_t, btc::Script>> read_scripts(json::Reader& r) {
    return read_keyed_map<std::uint32_t>(r, deserialize_script_hex);
}

// Two levels: descriptor-id keys in stored order, each mapping index keys to scripts through
// read_scripts.
[[nodiscard]] Result<std::map<btc::Hash256, std::map<std::uint32_t, btc::Script>>> read_spk_cache(json::Reader& r) {
    return read_keyed_map<btc::Hash256>(r, read_scripts, parse_descriptor_id_key);
}

Result<std::set<wallet::SharedTx, wallet::SharedTxLess>> read_txs(json::Reader& r) {
    std::set<wallet::SharedTx, wallet::SharedTxLess> txs;
    auto ok = json::read_seq(r, "a sequence", [&txs](json::Reader& reader) -> Result<void> {
        auto tx = deserialize_shared_transaction(reader);
        if (!tx) return fail(tx.error());
        // Ordered by SharedTxLess, so an element equivalent to one already present is not inserted
        // again.
        txs.insert(txs.end(), std::move(*tx));
        return {};
    });
    if (!ok) return fail(ok.error());
    return txs;
}

const std::array<std::string_view, btc::ALL_NETWORKS.size()>& network_names() {
    // Built once on first use; a function-local static is initialised only once, even across
    // threads.
    static const auto names = [] {
        std::array<std::string_view, btc::ALL_NETWORKS.size()> list{};
        // Entry i names ALL_NETWORKS[i], so the index returned by read_variant maps straight back
        // to a network.
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = btc::network_name(btc::ALL_NETWORKS[i]);
        return list;
    }();
    return names;
}

}  // namespace

Result<btc::Network> deserialize_network(json::Reader& r) {
    auto index = json::read_variant(r, network_names());
    if (!index) return fail(index.error());
    return btc::ALL_NETWORKS[*index];
}

Result<std::optional<btc::Network>> deserialize_optional_network(json::Reader& r) {
    return json::read_optional(r, deserialize_network);
}

Result<std::optional<std::string>> deserialize_optional_descriptor(json::Reader& r) {
    // Null is checked first so that it becomes nullopt without being read as a string.
    auto null = r.read_if_null();
    if (!null) return fail(null.error());
    if (*null) return std::nullopt;
    auto text = r.read_string("a script descriptor");
    if (!text) return fail(text.error());
    auto descriptor = btc::Descriptor::parse(*text);
    if (!descriptor) return fail(r.error(descriptor.error().text()));
    // The engine keeps watch-only descriptors; a private key has no place in
    // the change set and is not quietly turned into its public form.
    if (descriptor->has_private_key()) return fail(r.error("expected a descriptor with public keys only"));
    // The returned text comes from the parsed descriptor, so the stored form is the canonical one
    // rather than the input text.
    return descriptor->public_string();
}

Result<wallet::BlockId> deserialize_block_id(json::Reader& r) {
    wallet::BlockId block;
    // The height uses the default reader for its type; the hash uses display order, as the
    // writer's hex_reversed does.
    auto ok = json::read_struct(r, "BlockId", json::required("height", block.height),
                                json::required("hash", block.hash, read_hash_value));
    if (!ok) return fail(ok.error());
    return block;
}

Result<wallet::ConfirmationBlockTime> deserialize_confirmation_block_time(json::Reader& r) {
    wallet::ConfirmationBlockTime anchor;
    auto ok =
        json::read_struct(r, "ConfirmationBlockTime", json::required("block_id", anchor.block_id, deserialize_block_id),
                          json::required("confirmation_time", anchor.confirmation_time));
    if (!ok) return fail(ok.error());
    return anchor;
}

Result<Anchors> deserialize_anchors(json::Reader& r) {
    Anchors anchors;
    auto ok = json::read_seq(r, "a sequence", [&anchors](json::Reader& reader) -> Result<void> {
        std::pair<wallet::ConfirmationBlockTime, btc::Hash256> anchor;
        // Each element is a two-item array: the confirmation record first, then the transaction id
        // in display order.
        auto pair = json::read_tuple(reader, "a tuple of size 2",
                                     json::parsed_into(anchor.first, deserialize_confirmation_block_time),
                                     json::parsed_into(anchor.second, read_hash_value));
        // A failed tuple read returns its own Result<void> error, which ends the sequence.
        if (!pair) return pair;
        // A repeated anchor pair already in the set is stored only once.
        anchors.insert(anchors.end(), anchor);
        return {};
    });
    if (!ok) return fail(ok.error());
    return anchors;
}

Result<LocalChainChangeSet> deserialize_local_chain_changeset(json::Reader& r) {
    LocalChainChangeSet changes;
    auto ok = json::read_struct(r, "ChangeSet", json::required("blocks", changes.blocks, read_blocks));
    if (!ok) return fail(ok.error());
    return changes;
}

Result<TxGraphChangeSet> deserialize_tx_graph_changeset(json::Reader& r) {
    TxGraphChangeSet changes;
    // The last two time maps may be missing from the input; the four fields before them must be
    // present.
    auto ok = json::read_struct(r, "ChangeSet", json::required("txs", changes.txs, read_txs),
                                json::required("txouts", changes.txouts, read_txouts),
                                json::required("anchors", changes.anchors, deserialize_anchors),
                                json::required("last_seen", changes.last_seen, read_time_map),
                                json::optional("last_evicted", changes.last_evicted, read_time_map),
                                json::optional("first_seen", changes.first_seen, read_time_map));
    if (!ok) return fail(ok.error());
    return changes;
}

Result<KeychainIndexChangeSet> deserialize_indexer_changeset(json::Reader& r) {
    KeychainIndexChangeSet changes;
    auto ok =
        json::read_struct(r, "ChangeSet", json::required("last_revealed", changes.last_revealed, read_last_revealed),
                          json::optional("spk_cache", changes.spk_cache, read_spk_cache));
    if (!ok) return fail(ok.error());
    return changes;
}

Result<ChangeSet> deserialize_wallet_changeset(json::Reader& r) {
    ChangeSet changes;
    // The descriptor, change_descriptor and network keys may be missing, and each reader accepts
    // null; the three nested change sets are required.
    auto ok = json::read_struct(
        r, "ChangeSet", json::optional_key("descriptor", changes.descriptor, deserialize_optional_descriptor),
        json::optional_key("change_descriptor", changes.change_descriptor, deserialize_optional_descriptor),
        json::optional_key("network", changes.network, deserialize_optional_network),
        json::required("local_chain", changes.local_chain, deserialize_local_chain_changeset),
        json::required("tx_graph", changes.tx_graph, deserialize_tx_graph_changeset),
        json::required("indexer", changes.indexer, deserialize_indexer_changeset));
    if (!ok) return fail(ok.error());
    return changes;
}

}  // namespace orvane
