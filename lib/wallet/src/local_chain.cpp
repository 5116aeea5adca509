#include "orvane/wallet/local_chain.hpp"

namespace orvane::wallet {

LocalChain::LocalChain(const Hash256& genesis_hash) { blocks_.emplace(0, genesis_hash); }

Result<LocalChain> LocalChain::from_changeset(const LocalChainChangeSet& changeset) {
    LocalChain chain;
    for (const auto& [height, hash] : changeset.blocks)
        if (hash) chain.blocks_.emplace(height, *hash);
    if (!chain.blocks_.contains(0)) return fail("the stored local chain has no genesis block");
    return chain;
}

LocalChainChangeSet LocalChain::initial_changeset() const {
    LocalChainChangeSet changeset;
    for (const auto& [height, hash] : blocks_) changeset.blocks.emplace(height, hash);
    return changeset;
}

BlockId LocalChain::tip() const {
    const auto& [height, hash] = *blocks_.rbegin();
    return BlockId{height, hash};
}

std::optional<Hash256> LocalChain::hash_at(std::uint32_t height) const {
    auto at = blocks_.find(height);
    if (at == blocks_.end()) return std::nullopt;
    return at->second;
}

bool LocalChain::contains(const BlockId& block) const {
    auto at = blocks_.find(block.height);
    return at != blocks_.end() && at->second == block.hash;
}

Result<LocalChainChangeSet> LocalChain::apply_update(const std::map<std::uint32_t, Hash256>& update) {
    LocalChainChangeSet changes;
    if (update.empty()) return changes;

    std::optional<std::uint32_t> agreement;
    bool reorganised = false;
    for (auto it = update.rbegin(); it != update.rend(); ++it) {
        auto ours = blocks_.find(it->first);
        if (ours == blocks_.end()) continue;
        if (ours->second == it->second) {
            agreement = it->first;
            break;
        }
        reorganised = true;
    }
    if (!agreement) return fail("the chain update does not connect to the local chain");
    // Blocks commit to their ancestors: an update that agrees at one height
    // cannot disagree below it.
    for (auto it = update.begin(); it != update.end() && it->first < *agreement; ++it) {
        auto ours = blocks_.find(it->first);
        if (ours != blocks_.end() && ours->second != it->second)
            return fail("the chain update contradicts itself below the point of agreement");
    }

    if (reorganised) {
        for (auto it = blocks_.upper_bound(*agreement); it != blocks_.end();) {
            auto replacement = update.find(it->first);
            if (replacement == update.end() || replacement->second != it->second) {
                changes.blocks[it->first] = std::nullopt;
                it = blocks_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The update describes the chain up to its highest checkpoint, the tip
    // it was proven to reach; ours above it stand on nothing any more. So a
    // tip that an earlier lie raised goes with the next honest update, and
    // confirmations above a lower tip wait for the next update that reaches
    // them again.
    for (auto it = blocks_.upper_bound(update.rbegin()->first); it != blocks_.end();) {
        changes.blocks[it->first] = std::nullopt;
        it = blocks_.erase(it);
    }
    for (const auto& [height, hash] : update) {
        auto [at, inserted] = blocks_.try_emplace(height, hash);
        if (inserted) {
            changes.blocks[height] = hash;
        }
    }
    return changes;
}

}  // namespace orvane::wallet
