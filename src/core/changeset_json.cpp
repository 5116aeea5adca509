#include "core/changeset_json.hpp"

#include <algorithm>
#include <map>
#include <span>

#include "orvane/btc/descriptor.hpp"
#include "orvane/json/record.hpp"

namespace orvane {
namespace {

using wallet::ChangeSet;
using wallet::KeychainIndexChangeSet;
using wallet::LocalChainChangeSet;
using wallet::TxGraphChangeSet;

enum class HashOrder : std::uint8_t {
    display,  // transaction ids and block hashes: the text starts with the last byte
    stored,   // descriptor ids
};

Result<btc::Hash256> parse_hash_text(std::string_view text, HashOrder order) {
    btc::Hash256 hash;
    if (text.size() == 64 && decode_hex_digits(text, hash.bytes.data())) {
        if (order == HashOrder::display) std::reverse(hash.bytes.begin(), hash.bytes.end());
        return hash;
    }
    if (character_count(text) != 64) return fail("failed to parse hex");
    return fail("failed to parse hex digit");
}

// A transaction id or block hash standing as a value.
Result<btc::Hash256> read_hash_value(json::Reader& r) {
    return json::read_string_as(r, "an ASCII hex string",
                                [](std::string_view text) { return parse_hash_text(text, HashOrder::display); });
}

// A hash standing as a map key, parsed before the value replaces the key text;
// an error points at the key's closing quote.
Result<btc::Hash256> parse_hash_key(json::Reader& r, std::string_view key, HashOrder order) {
    auto hash = parse_hash_text(key, order);
    if (!hash) return std::unexpected(r.error(hash.error().text()));
    return hash;
}

// The maps and sets below are filled with a hint at their end: the writer
// writes them in their order, so a file read back inserts each entry there
// without a search (and one in another order is still placed where it belongs).

template <class T>
Result<void> store(Result<T> value, T& target) {
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return {};
}

Result<std::map<btc::Hash256, std::uint64_t>> read_time_map(json::Reader& r) {
    std::map<btc::Hash256, std::uint64_t> times;
    auto ok = json::read_map(r, "a map", [&times](std::string_view key, json::Reader& reader) -> Result<void> {
        auto txid = parse_hash_key(reader, key, HashOrder::display);
        if (!txid) return std::unexpected(txid.error());
        auto time = reader.read_u64();
        if (!time) return std::unexpected(time.error());
        times.insert_or_assign(times.end(), *txid, *time);
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return times;
}

Result<std::map<std::uint32_t, std::optional<btc::Hash256>>> read_blocks(json::Reader& r) {
    std::map<std::uint32_t, std::optional<btc::Hash256>> blocks;
    auto ok = json::read_map_u32(r, "a map", [&blocks](std::uint32_t height, json::Reader& reader) -> Result<void> {
        auto hash = json::read_optional(reader, read_hash_value);
        if (!hash) return std::unexpected(hash.error());
        blocks.insert_or_assign(blocks.end(), height, *hash);
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return blocks;
}

Result<std::set<wallet::SharedTx, wallet::SharedTxLess>> read_txs(json::Reader& r) {
    std::set<wallet::SharedTx, wallet::SharedTxLess> txs;
    auto ok = json::read_seq(r, "a sequence", [&txs](json::Reader& reader) -> Result<void> {
        auto tx = deserialize_shared_transaction(reader);
        if (!tx) return std::unexpected(tx.error());
        txs.insert(txs.end(), std::move(*tx));
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return txs;
}

Result<std::map<btc::OutPoint, btc::TxOut>> read_txouts(json::Reader& r) {
    std::map<btc::OutPoint, btc::TxOut> txouts;
    auto ok = json::read_map(r, "a map", [&txouts](std::string_view key, json::Reader& reader) -> Result<void> {
        auto outpoint = deserialize_outpoint(key);
        if (!outpoint) return std::unexpected(reader.error(outpoint.error().text()));
        auto output = deserialize_txout(reader);
        if (!output) return std::unexpected(output.error());
        txouts.insert_or_assign(txouts.end(), *outpoint, std::move(*output));
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return txouts;
}

Result<std::map<btc::Hash256, std::uint32_t>> read_last_revealed(json::Reader& r) {
    std::map<btc::Hash256, std::uint32_t> revealed;
    auto ok = json::read_map(r, "a map", [&revealed](std::string_view key, json::Reader& reader) -> Result<void> {
        auto id = parse_hash_key(reader, key, HashOrder::stored);
        if (!id) return std::unexpected(id.error());
        auto index = reader.read_u32();
        if (!index) return std::unexpected(index.error());
        revealed.insert_or_assign(revealed.end(), *id, *index);
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return revealed;
}

Result<std::map<std::uint32_t, btc::Script>> read_scripts(json::Reader& r) {
    std::map<std::uint32_t, btc::Script> scripts;
    auto ok = json::read_map_u32(r, "a map", [&scripts](std::uint32_t index, json::Reader& reader) -> Result<void> {
        auto script = deserialize_script_hex(reader);
        if (!script) return std::unexpected(script.error());
        scripts.insert_or_assign(scripts.end(), index, std::move(*script));
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return scripts;
}

Result<std::map<btc::Hash256, std::map<std::uint32_t, btc::Script>>> read_spk_cache(json::Reader& r) {
    std::map<btc::Hash256, std::map<std::uint32_t, btc::Script>> cache;
    auto ok = json::read_map(r, "a map", [&cache](std::string_view key, json::Reader& reader) -> Result<void> {
        auto id = parse_hash_key(reader, key, HashOrder::stored);
        if (!id) return std::unexpected(id.error());
        auto scripts = read_scripts(reader);
        if (!scripts) return std::unexpected(scripts.error());
        cache.insert_or_assign(cache.end(), *id, std::move(*scripts));
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return cache;
}

const std::array<std::string_view, btc::ALL_NETWORKS.size()>& network_names() {
    static const auto names = [] {
        std::array<std::string_view, btc::ALL_NETWORKS.size()> list{};
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = btc::network_name(btc::ALL_NETWORKS[i]);
        return list;
    }();
    return names;
}

}  // namespace

Result<btc::Network> deserialize_network(json::Reader& r) {
    auto index = json::read_variant(r, network_names());
    if (!index) return std::unexpected(index.error());
    return btc::ALL_NETWORKS[*index];
}

Result<std::optional<btc::Network>> deserialize_optional_network(json::Reader& r) {
    return json::read_optional(r, deserialize_network);
}

Result<std::optional<std::string>> deserialize_optional_descriptor(json::Reader& r) {
    auto null = r.read_if_null();
    if (!null) return std::unexpected(null.error());
    if (*null) return std::nullopt;
    auto text = r.read_string("a script descriptor");
    if (!text) return std::unexpected(text.error());
    auto descriptor = btc::Descriptor::parse(*text);
    if (!descriptor) return std::unexpected(r.error(descriptor.error().text()));
    // The engine keeps watch-only descriptors; a private key has no place in
    // the change set and is not quietly turned into its public form.
    if (descriptor->has_private_key()) return std::unexpected(r.error("expected a descriptor with public keys only"));
    return descriptor->public_string();
}

Result<wallet::BlockId> deserialize_block_id(json::Reader& r) {
    wallet::BlockId block;
    auto ok = json::read_struct(r, "BlockId", json::required("height", block.height),
                                json::required("hash", block.hash, read_hash_value));
    if (!ok) return std::unexpected(ok.error());
    return block;
}

Result<wallet::ConfirmationBlockTime> deserialize_confirmation_block_time(json::Reader& r) {
    wallet::ConfirmationBlockTime anchor;
    auto ok = json::read_struct(r, "ConfirmationBlockTime",
                                json::required("block_id", anchor.block_id, deserialize_block_id),
                                json::required("confirmation_time", anchor.confirmation_time));
    if (!ok) return std::unexpected(ok.error());
    return anchor;
}

Result<Anchors> deserialize_anchors(json::Reader& r) {
    Anchors anchors;
    auto ok = json::read_seq(r, "a sequence", [&anchors](json::Reader& reader) -> Result<void> {
        std::pair<wallet::ConfirmationBlockTime, btc::Hash256> anchor;
        auto pair = json::read_tuple(
            reader, "a tuple of size 2",
            [&anchor](json::Reader& rr) { return store(deserialize_confirmation_block_time(rr), anchor.first); },
            [&anchor](json::Reader& rr) { return store(read_hash_value(rr), anchor.second); });
        if (!pair) return pair;
        anchors.insert(anchors.end(), anchor);
        return {};
    });
    if (!ok) return std::unexpected(ok.error());
    return anchors;
}

Result<LocalChainChangeSet> deserialize_local_chain_changeset(json::Reader& r) {
    LocalChainChangeSet changes;
    auto ok = json::read_struct(r, "ChangeSet", json::required("blocks", changes.blocks, read_blocks));
    if (!ok) return std::unexpected(ok.error());
    return changes;
}

Result<TxGraphChangeSet> deserialize_tx_graph_changeset(json::Reader& r) {
    TxGraphChangeSet changes;
    auto ok = json::read_struct(r, "ChangeSet", json::required("txs", changes.txs, read_txs),
                                json::required("txouts", changes.txouts, read_txouts),
                                json::required("anchors", changes.anchors, deserialize_anchors),
                                json::required("last_seen", changes.last_seen, read_time_map),
                                json::optional("last_evicted", changes.last_evicted, read_time_map),
                                json::optional("first_seen", changes.first_seen, read_time_map));
    if (!ok) return std::unexpected(ok.error());
    return changes;
}

Result<KeychainIndexChangeSet> deserialize_indexer_changeset(json::Reader& r) {
    KeychainIndexChangeSet changes;
    auto ok = json::read_struct(r, "ChangeSet", json::required("last_revealed", changes.last_revealed, read_last_revealed),
                                json::optional("spk_cache", changes.spk_cache, read_spk_cache));
    if (!ok) return std::unexpected(ok.error());
    return changes;
}

Result<ChangeSet> deserialize_wallet_changeset(json::Reader& r) {
    ChangeSet changes;
    auto ok = json::read_struct(
        r, "ChangeSet", json::optional_key("descriptor", changes.descriptor, deserialize_optional_descriptor),
        json::optional_key("change_descriptor", changes.change_descriptor, deserialize_optional_descriptor),
        json::optional_key("network", changes.network, deserialize_optional_network),
        json::required("local_chain", changes.local_chain, deserialize_local_chain_changeset),
        json::required("tx_graph", changes.tx_graph, deserialize_tx_graph_changeset),
        json::required("indexer", changes.indexer, deserialize_indexer_changeset));
    if (!ok) return std::unexpected(ok.error());
    return changes;
}

}  // namespace orvane
