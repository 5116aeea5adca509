#pragma once

#include <cstdint>

#include "core/fee_estimate.hpp"
#include "core/session.hpp"
#include "orvane/error.hpp"

namespace orvane {

// Fee rates in sat/vB for confirmation within 12, 6 and 2 blocks.
struct FeeSuggestions {
    std::uint64_t blocks_12 = 0;
    std::uint64_t blocks_6 = 0;
    std::uint64_t blocks_2 = 0;
    bool operator==(const FeeSuggestions&) const = default;
};

// Scans the wallet's addresses (up to three attempts, each with its own
// connection), applies what was found, stamps last_sync and saves.
[[nodiscard]] Result<void> sync_wallet(WalletSession& session);

// Reads the servers' fee estimates; changes nothing.
[[nodiscard]] Result<FeeSuggestions> fetch_fee_suggestions(const WalletSession& session);

}  // namespace orvane
