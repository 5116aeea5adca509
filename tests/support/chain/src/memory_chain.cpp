#include "memory_chain.hpp"

#include <algorithm>

namespace orvane::testing {
namespace {

// The mainnet genesis block header.
constexpr char kGenesisHeader[] =
    "0100000000000000000000000000000000000000000000000000000000000000000000003ba3edfd7a7b12b27ac72c3e67768f617f"
    "c81bc3888a51323a9fb8aa4b1e5e4a29ab5f49ffff001d1dac2b7c";

btc::Transaction coinbase(std::uint64_t tag, const btc::Script& script, std::uint64_t value) {
    btc::Transaction tx;
    btc::TxIn input;
    input.previous_output = btc::OutPoint{btc::Hash256{}, 0xFFFFFFFF};
    for (int i = 0; i < 8; ++i) input.script_sig.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
    tx.input.push_back(input);
    tx.output.push_back(btc::TxOut{value, script});
    return tx;
}

bool touches(const btc::Transaction& tx, const btc::Script& script,
             const std::map<btc::Hash256, btc::Transaction>& known) {
    for (const auto& output : tx.output)
        if (output.script_pubkey == script) return true;
    for (const auto& input : tx.input) {
        auto parent = known.find(input.previous_output.txid);
        if (parent != known.end() && input.previous_output.vout < parent->second.output.size() &&
            parent->second.output[input.previous_output.vout].script_pubkey == script)
            return true;
    }
    return false;
}

}  // namespace

MemoryChain::MemoryChain() {
    Block genesis;
    genesis.header = *btc::BlockHeader::parse(*btc::from_hex(kGenesisHeader));
    blocks_.push_back(genesis);
}

btc::Transaction MemoryChain::fund(const btc::Script& script, std::uint64_t value) {
    btc::Transaction parent = coinbase(++counter_, btc::Script{0x51}, value + 1000);
    known_.emplace(btc::txid(parent), parent);
    btc::Transaction tx;
    tx.input.push_back(btc::TxIn{btc::OutPoint{btc::txid(parent), 0}, {}, 0xFFFFFFFD, {btc::Bytes{0x01}}});
    tx.output.push_back(btc::TxOut{value, script});
    add_to_mempool(tx);
    return tx;
}

void MemoryChain::add_to_mempool(const btc::Transaction& tx) {
    known_.emplace(btc::txid(tx), tx);
    mempool_.push_back(tx);
}

std::uint32_t MemoryChain::mine(std::optional<btc::Script> coinbase_script, std::uint64_t coinbase_value) {
    const Block& previous = blocks_.back();
    btc::Transaction base = coinbase(++counter_, coinbase_script.value_or(btc::Script{0x6A}), coinbase_value);
    known_.emplace(btc::txid(base), base);
    Block block;
    block.txids.push_back(btc::txid(base));
    for (const auto& tx : mempool_) block.txids.push_back(btc::txid(tx));
    mempool_.clear();
    block.header.version = 0x20000000;
    block.header.prev_block = previous.header.hash();
    block.header.merkle_root = btc::merkle_root(block.txids);
    block.header.time = previous.header.time + 600;
    block.header.bits = 0x207fffff;
    block.header.nonce = static_cast<std::uint32_t>(counter_);
    blocks_.push_back(std::move(block));
    return tip_height();
}

void MemoryChain::reorg_from(std::uint32_t height, bool drop_transactions) {
    while (blocks_.size() > height && blocks_.size() > 1) {
        const Block& block = blocks_.back();
        if (!drop_transactions)
            for (std::size_t i = 1; i < block.txids.size(); ++i) mempool_.push_back(known_.at(block.txids[i]));
        blocks_.pop_back();
    }
}

void MemoryChain::evict(const btc::Hash256& txid) {
    std::erase_if(mempool_, [&](const btc::Transaction& tx) { return btc::txid(tx) == txid; });
}

std::vector<MemoryChain::HistoryItem> MemoryChain::history(const btc::Script& script) const {
    std::vector<HistoryItem> items;
    for (std::uint32_t height = 0; height < blocks_.size(); ++height)
        for (const auto& txid : blocks_[height].txids) {
            auto tx = known_.find(txid);
            if (tx != known_.end() && touches(tx->second, script, known_)) items.push_back({txid, height});
        }
    for (const auto& tx : mempool_)
        if (touches(tx, script, known_)) items.push_back({btc::txid(tx), 0});
    return items;
}

std::optional<btc::Transaction> MemoryChain::transaction(const btc::Hash256& txid) const {
    auto at = known_.find(txid);
    if (at == known_.end()) return std::nullopt;
    return at->second;
}

std::optional<std::uint32_t> MemoryChain::height_of(const btc::Hash256& txid) const {
    for (std::uint32_t height = 0; height < blocks_.size(); ++height)
        if (std::find(blocks_[height].txids.begin(), blocks_[height].txids.end(), txid) != blocks_[height].txids.end())
            return height;
    return std::nullopt;
}

std::optional<std::pair<std::vector<btc::Hash256>, std::uint64_t>> MemoryChain::merkle_proof(
    const btc::Hash256& txid, std::uint32_t height) const {
    if (height >= blocks_.size()) return std::nullopt;
    const auto& txids = blocks_[height].txids;
    auto at = std::find(txids.begin(), txids.end(), txid);
    if (at == txids.end()) return std::nullopt;
    auto position = static_cast<std::size_t>(at - txids.begin());
    return std::make_pair(btc::merkle_branch(txids, position), std::uint64_t{position});
}

}  // namespace orvane::testing
