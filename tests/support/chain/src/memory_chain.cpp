/*
 * Keeps a test chain in memory. Every transaction passes through learn, which stores it in known_
 * and indexes it in touching_ under each script it pays or spends from. mine and mine_empty build
 * a height-naming coinbase and hand it, with the mempool's transactions, to mine_block. mine_block
 * links a header to the tip, fills in the merkle root and every branch, and records each txid's
 * height in confirmed_at_. reorg_from pops blocks and clears their heights, but known_ and
 * touching_ keep everything. So history filters touching_ by confirmed_at_ and the current
 * mempool, leaving out evicted or dropped transactions.
 */
#include "memory_chain.hpp"

#include <algorithm>

#include "test_mining.hpp"

namespace orvane::testing {
namespace {

// The mainnet genesis block header.
constexpr char GENESIS_HEADER[] =
    "0100000000000000000000000000000000000000000000000000000000000000000000003ba3edfd7a7b12b27ac72c3e67768f617f"
    "c81bc3888a51323a9fb8aa4b1e5e4a29ab5f49ffff001d1dac2b7c";

// A coinbase-shaped transaction made unique by its tag; a block's names the
// block's height first, as every coinbase does since BIP 34.
btc::Transaction coinbase(std::uint64_t tag, const btc::Script& script, std::uint64_t value,
                          std::optional<std::uint32_t> height = std::nullopt) {
    btc::Transaction tx;
    btc::TxIn input;
    // The null txid with index 0xFFFFFFFF is the outpoint every coinbase input spends.
    input.previous_output = btc::OutPoint{btc::Hash256{}, 0xFFFFFFFF};
    if (height) input.script_sig = btc::coinbase_height_prefix(*height);
    // A push of 8 bytes holding the tag, low byte first: tag 3 gives 03 00 00 00 00 00 00 00.
    // Coinbases without a height, as external_coin makes, differ only by this tag.
    input.script_sig.push_back(8);
    for (int i = 0; i < 8; ++i) input.script_sig.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
    tx.input.push_back(input);
    tx.output.push_back(btc::TxOut{value, script});
    return tx;
}

// Every transaction's merkle branch from one pass over the tree's levels,
// duplicating the last hash of odd levels as the block's root does.
std::vector<std::vector<btc::Hash256>> all_branches(const std::vector<btc::Hash256>& txids) {
    std::vector<std::vector<btc::Hash256>> branches(txids.size());
    std::vector<btc::Hash256> level = txids;
    std::vector<std::size_t> position(txids.size());
    for (std::size_t i = 0; i < txids.size(); ++i) position[i] = i;
    while (level.size() > 1) {
        // Padding comes before the branch step, so position ^ 1 is always in range. With txids a,
        // b, c the level becomes a b c c, and c's first sibling is c itself.
        if (level.size() % 2) level.push_back(level.back());
        // Tracing a, b, c: the first pass gives a→b, b→a, c→c, and the second gives a→cc, b→cc,
        // c→ab. A single txid never enters the loop and gets an empty branch.
        for (std::size_t i = 0; i < txids.size(); ++i) branches[i].push_back(level[position[i] ^ 1]);
        std::vector<btc::Hash256> next;
        for (std::size_t i = 0; i < level.size(); i += 2) {
            btc::Hash256 pair[2] = {level[i], level[i + 1]};
            next.push_back(btc::merkle_root(pair));
        }
        level = std::move(next);
        // Each node's parent index is half its own.
        for (auto& p : position) p /= 2;
    }
    return branches;
}

}  // namespace

MemoryChain::MemoryChain() {
    Block genesis;
    // Genesis carries no txids or branches, so tip_height starts at 0 and no proof is found at
    // height 0.
    genesis.header = *btc::BlockHeader::parse(*btc::from_hex(GENESIS_HEADER));
    blocks_.push_back(genesis);
}

void MemoryChain::learn(const btc::Transaction& tx) {
    btc::Hash256 id = btc::txid(tx);
    // A txid already known is neither stored nor indexed again.
    if (!known_.emplace(id, tx).second) return;
    // A set, so a script met in several outputs or inputs lists this txid once.
    std::set<btc::Script> scripts;
    for (const auto& output : tx.output) scripts.insert(output.script_pubkey);
    if (!tx.is_coinbase())
        for (const auto& input : tx.input) {
            // A spent script is found only if the parent was learned first; a child learned before
            // its parent is not indexed under the parent's script.
            auto parent = known_.find(input.previous_output.txid);
            if (parent != known_.end() && input.previous_output.vout < parent->second.output.size())
                scripts.insert(parent->second.output[input.previous_output.vout].script_pubkey);
        }
    for (const auto& script : scripts) touching_[script].push_back(id);
}

btc::OutPoint MemoryChain::external_coin(std::uint64_t value) {
    btc::Transaction parent = coinbase(++counter_, btc::Script{0x51}, value);
    learn(parent);
    return btc::OutPoint{btc::txid(parent), 0};
}

btc::Transaction MemoryChain::fund(const btc::Script& script, std::uint64_t value) {
    btc::Transaction tx;
    // The coin is worth value + 1000, so the fee is 1000: fund(script, 50000) spends a 51000 coin.
    // The sequence 0xFFFFFFFD is below 0xFFFFFFFE, which BIP 125 reads as opting in to
    // replacement.
    tx.input.push_back(btc::TxIn{external_coin(value + 1000), {}, 0xFFFFFFFD, {btc::Bytes{0x01}}});
    tx.output.push_back(btc::TxOut{value, script});
    add_to_mempool(tx);
    return tx;
}

void MemoryChain::add_to_mempool(const btc::Transaction& tx) {
    learn(tx);
    mempool_.push_back(tx);
}

std::uint32_t MemoryChain::mine_block(const btc::Transaction& base, std::vector<btc::Transaction> txs) {
    // Mempool transactions were learned when added; only the coinbase is new here.
    learn(base);
    // This reference is read only before the push_back below, which may reallocate blocks_.
    const Block& previous = blocks_.back();
    Block block;
    block.txids.push_back(btc::txid(base));
    for (const auto& tx : txs) block.txids.push_back(btc::txid(tx));
    block.header.version = 0x20000000;
    block.header.prev_block = previous.header.hash();
    block.header.merkle_root = btc::merkle_root(block.txids);
    block.branches = all_branches(block.txids);
    // Block n's time is genesis time + 600 × n.
    block.header.time = previous.header.time + 600;
    block.header.nonce = static_cast<std::uint32_t>(counter_) << 16;
    mine_header(block.header);
    // The new block's height is the size of blocks_ before the push.
    const auto height = static_cast<std::uint32_t>(blocks_.size());
    // A transaction mined again after a reorg gets its new height here.
    for (const auto& txid : block.txids) confirmed_at_[txid] = height;
    blocks_.push_back(std::move(block));
    return tip_height();
}

std::uint32_t MemoryChain::mine(std::optional<btc::Script> coinbase_script, std::uint64_t coinbase_value) {
    btc::Transaction base =
        coinbase(++counter_, coinbase_script.value_or(btc::Script{0x6A}), coinbase_value, tip_height() + 1);
    std::vector<btc::Transaction> txs = std::move(mempool_);
    // A moved-from vector is in an unspecified state, so it is cleared before anything is added to
    // it.
    mempool_.clear();
    return mine_block(base, std::move(txs));
}

std::uint32_t MemoryChain::mine_empty() {
    return mine_block(coinbase(++counter_, btc::Script{0x6A}, 0, tip_height() + 1), {});
}

void MemoryChain::reorg_from(std::uint32_t height, bool drop_transactions) {
    std::vector<btc::Transaction> returned;
    // Genesis is never popped, so reorg_from(0) acts like reorg_from(1). With tip 5, reorg_from(3)
    // pops 5, 4 and 3 and leaves tip 2.
    while (blocks_.size() > height && blocks_.size() > 1) {
        const Block& block = blocks_.back();
        for (std::size_t i = 0; i < block.txids.size(); ++i) {
            confirmed_at_.erase(block.txids[i]);
            // Index 0 is the coinbase, which is never returned. known_ is never erased from, so
            // at() finds every mined txid.
            if (i > 0 && !drop_transactions) returned.push_back(known_.at(block.txids[i]));
        }
        blocks_.pop_back();
    }
    // Back into the mempool parents first, as a node would re-add them.
    std::reverse(returned.begin(), returned.end());
    // Reorged transactions go ahead of any added since.
    mempool_.insert(mempool_.begin(), returned.begin(), returned.end());
}

void MemoryChain::evict(const btc::Hash256& txid) {
    // Every copy with this txid is removed. known_ and touching_ keep it, so history then leaves
    // it out, while transaction still answers for it.
    std::erase_if(mempool_, [&](const btc::Transaction& tx) { return btc::txid(tx) == txid; });
}

std::vector<MemoryChain::HistoryItem> MemoryChain::history(const btc::Script& script) const {
    std::vector<HistoryItem> items;
    auto touching = touching_.find(script);
    if (touching == touching_.end()) return items;
    std::set<btc::Hash256> in_mempool;
    // Built on each call, so history costs a pass over the mempool.
    for (const auto& tx : mempool_) in_mempool.insert(btc::txid(tx));
    for (const auto& txid : touching->second) {
        // A height in confirmed_at_ wins over any mempool copy.
        if (auto at = confirmed_at_.find(txid); at != confirmed_at_.end())
            items.push_back({txid, at->second});
        else if (in_mempool.contains(txid))
            items.push_back({txid, 0});
    }
    std::stable_sort(items.begin(), items.end(), [](const HistoryItem& a, const HistoryItem& b) {
        // Mempool entries (0) sort as INT64_MAX, so heights 0, 3, 2 come out as 2, 3, 0. The
        // stable sort keeps first-seen order within a height.
        return (a.height == 0 ? INT64_MAX : a.height) < (b.height == 0 ? INT64_MAX : b.height);
    });
    return items;
}

std::optional<btc::Transaction> MemoryChain::transaction(const btc::Hash256& txid) const {
    auto at = known_.find(txid);
    if (at == known_.end()) return std::nullopt;
    return at->second;
}

std::optional<std::uint32_t> MemoryChain::height_of(const btc::Hash256& txid) const {
    auto at = confirmed_at_.find(txid);
    if (at == confirmed_at_.end()) return std::nullopt;
    return at->second;
}

std::optional<std::pair<std::vector<btc::Hash256>, std::uint64_t>> MemoryChain::merkle_proof(
    const btc::Hash256& txid, std::uint32_t height) const {
    if (height >= blocks_.size()) return std::nullopt;
    const auto& txids = blocks_[height].txids;
    auto at = std::find(txids.begin(), txids.end(), txid);
    if (at == txids.end()) return std::nullopt;
    auto position = static_cast<std::size_t>(at - txids.begin());
    // The position is the txid's index in the block; a coinbase is always 0.
    return std::make_pair(blocks_[height].branches[position], std::uint64_t{position});
}

}  // namespace orvane::testing
