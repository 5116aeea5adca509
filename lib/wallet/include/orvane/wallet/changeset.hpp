#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvane/btc/bytes.hpp"
#include "orvane/btc/network.hpp"
#include "orvane/btc/transaction.hpp"

namespace orvane::wallet {

using btc::Bytes;
using btc::Hash256;
using btc::Network;
using btc::OutPoint;
using btc::Script;
using btc::Transaction;
using btc::TxOut;

// A block: its height and hash.
struct BlockId {
    std::uint32_t height = 0;
    Hash256 hash;
    auto operator<=>(const BlockId&) const = default;
};

// Where a transaction was confirmed and the block's time.
struct ConfirmationBlockTime {
    BlockId block_id;
    std::uint64_t confirmation_time = 0;
    auto operator<=>(const ConfirmationBlockTime&) const = default;
};

// Transactions are shared between the graph and change sets; the set orders
// them by value (version, lock time, inputs, outputs).
using SharedTx = std::shared_ptr<const Transaction>;
struct SharedTxLess {
    bool operator()(const SharedTx& a, const SharedTx& b) const { return *a < *b; }
};

// Heights mapped to a block hash, or to none when a reorganisation removed
// the block at that height.
struct LocalChainChangeSet {
    std::map<std::uint32_t, std::optional<Hash256>> blocks;
    bool operator==(const LocalChainChangeSet&) const = default;
    bool empty() const { return blocks.empty(); }
    void merge(const LocalChainChangeSet& newer);
};

// What a wallet lets go of: transactions, and the outputs of other
// transactions that only they spent.
struct Forgotten {
    std::vector<SharedTx> txs;
    std::set<Hash256> txids;
    std::set<OutPoint> txouts;
    bool empty() const { return txids.empty() && txouts.empty(); }
};

struct TxGraphChangeSet {
    std::set<SharedTx, SharedTxLess> txs;
    std::map<OutPoint, TxOut> txouts;
    std::set<std::pair<ConfirmationBlockTime, Hash256>> anchors;
    std::map<Hash256, std::uint64_t> last_seen;
    std::map<Hash256, std::uint64_t> last_evicted;
    std::map<Hash256, std::uint64_t> first_seen;

    friend bool operator==(const TxGraphChangeSet& a, const TxGraphChangeSet& b);
    bool empty() const;
    void merge(const TxGraphChangeSet& newer);
    // Drops the forgotten transactions with everything recorded of them.
    void forget(const Forgotten& forgotten);
};

// Keyed by descriptor id (SHA-256 of the descriptor's script at index 0).
struct KeychainIndexChangeSet {
    std::map<Hash256, std::uint32_t> last_revealed;
    std::map<Hash256, std::map<std::uint32_t, Script>> spk_cache;
    bool operator==(const KeychainIndexChangeSet&) const = default;
    bool empty() const { return last_revealed.empty() && spk_cache.empty(); }
    void merge(const KeychainIndexChangeSet& newer);
};

// Everything the engine persists. Descriptors are kept as their canonical
// public text with checksum.
struct ChangeSet {
    std::optional<std::string> descriptor;
    std::optional<std::string> change_descriptor;
    std::optional<Network> network;
    LocalChainChangeSet local_chain;
    TxGraphChangeSet tx_graph;
    KeychainIndexChangeSet indexer;

    bool operator==(const ChangeSet&) const = default;
    bool empty() const;
    // Folds a newer change set into this one.
    void merge(const ChangeSet& newer);
};

}  // namespace orvane::wallet
