#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "orvane/btc/block.hpp"
#include "orvane/btc/transaction.hpp"

namespace orvane::testing {

// A small Bitcoin chain held in memory: the mainnet genesis header at height
// 0, then blocks mined on demand from the mempool. Blocks carry correct
// merkle roots, link to their parents, are 600 seconds apart and have
// coinbases that name their heights. Histories
// come from an index by script, so wallets with thousands of transactions
// can be served quickly.
class MemoryChain {
public:
    struct Block {
        btc::BlockHeader header;
        std::vector<btc::Hash256> txids;                  // coinbase first
        std::vector<std::vector<btc::Hash256>> branches;  // merkle branch of each transaction
    };

    MemoryChain();

    std::uint32_t tip_height() const { return static_cast<std::uint32_t>(blocks_.size() - 1); }
    const Block& block(std::uint32_t height) const { return blocks_.at(height); }

    // A confirmed-looking parent that pays `value` to `script`, known to the
    // chain but in no block, so funding transactions have real inputs.
    btc::Transaction fund(const btc::Script& script, std::uint64_t value);
    // An output of a parent known to the chain but in no block, worth
    // `value` and paying a script nobody watches; the fee of a funding
    // transaction spending it is `value` minus its outputs.
    btc::OutPoint external_coin(std::uint64_t value);
    // Any transaction into the mempool.
    void add_to_mempool(const btc::Transaction& tx);
    // Mines the mempool (and a coinbase paying `coinbase_script`, when given) into a new block.
    std::uint32_t mine(std::optional<btc::Script> coinbase_script = std::nullopt, std::uint64_t coinbase_value = 0);
    // Mines a block holding only its coinbase; the mempool stays as it is.
    std::uint32_t mine_empty();
    // Drops the blocks from `height` up; their transactions go back to the
    // mempool unless `drop_transactions`.
    void reorg_from(std::uint32_t height, bool drop_transactions = false);
    // Removes a transaction from the mempool.
    void evict(const btc::Hash256& txid);

    // Electrum-style queries.
    struct HistoryItem {
        btc::Hash256 txid;
        std::int64_t height;  // 0 in the mempool
    };
    // Confirmed entries by height, then the mempool's in arrival order.
    std::vector<HistoryItem> history(const btc::Script& script) const;
    std::optional<btc::Transaction> transaction(const btc::Hash256& txid) const;
    std::optional<std::uint32_t> height_of(const btc::Hash256& txid) const;
    // Branch and position of a confirmed transaction.
    std::optional<std::pair<std::vector<btc::Hash256>, std::uint64_t>> merkle_proof(const btc::Hash256& txid,
                                                                                    std::uint32_t height) const;
    const std::vector<btc::Transaction>& mempool() const { return mempool_; }

private:
    void learn(const btc::Transaction& tx);
    std::uint32_t mine_block(const btc::Transaction& coinbase, std::vector<btc::Transaction> txs);

    std::vector<Block> blocks_;
    std::vector<btc::Transaction> mempool_;
    std::map<btc::Hash256, btc::Transaction> known_;
    std::map<btc::Hash256, std::uint32_t> confirmed_at_;
    // Every known transaction paying or spending from each script, first seen first.
    std::map<btc::Script, std::vector<btc::Hash256>> touching_;
    std::uint64_t counter_ = 0;
};

}  // namespace orvane::testing
