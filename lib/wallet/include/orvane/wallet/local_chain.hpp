#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "orvane/error.hpp"
#include "orvane/wallet/changeset.hpp"

namespace orvane::wallet {

// The wallet's view of the best chain: a sparse set of checkpoints
// (height -> block hash), the genesis block always at height 0.
class LocalChain {
public:
    explicit LocalChain(const Hash256& genesis_hash);

    // Rebuilds a chain from a stored change set; the genesis block must be there.
    [[nodiscard]] static Result<LocalChain> from_changeset(const LocalChainChangeSet& changeset);
    LocalChainChangeSet initial_changeset() const;

    BlockId tip() const;
    const std::map<std::uint32_t, Hash256>& blocks() const { return blocks_; }
    std::optional<Hash256> hash_at(std::uint32_t height) const;
    // True when the block is one of our checkpoints.
    bool contains(const BlockId& block) const;

    // Applies checkpoints of a newer view of the chain. The update must agree
    // with us at some height (the point of agreement). When it disagrees at
    // any height above that point, the chain was reorganised: every
    // checkpoint above the point of agreement that the update does not
    // confirm is removed (staged with no hash). The update's highest
    // checkpoint is the tip of the chain it describes: every checkpoint
    // above it is removed too. Returns what changed.
    [[nodiscard]] Result<LocalChainChangeSet> apply_update(const std::map<std::uint32_t, Hash256>& update);

private:
    LocalChain() = default;
    std::map<std::uint32_t, Hash256> blocks_;
};

}  // namespace orvane::wallet
