#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "electrum_server/mini_chain.hpp"
#include "orvane/btc/bytes.hpp"

namespace orvane::test {

// The shape of a wallet's history as years of use leave it: payments in
// and out, a few to a block, the last ones still unconfirmed.
struct HistoryShape {
    std::size_t transactions = 20'000;
    // The last ones made are left in the mempool.
    std::size_t unconfirmed = 40;
    // Receive and change addresses used, each keychain from index 0 on.
    std::uint32_t addresses = 400;
    // Wallet transactions per block, on average.
    double per_block = 2.0;
    std::uint64_t seed = 1;
};

struct WalletHistory {
    std::vector<btc::Hash256> confirmed;
    std::vector<btc::Hash256> unconfirmed;
};

// Puts a wallet's history on `chain`: payments from others to the receive
// scripts, each from one or two coins of its payer, and payments of the
// wallet's own to others, spending one to three of its confirmed coins with
// change to the change scripts. Addresses are used in order, each for a
// stretch of payments, as a wallet hands them out; inputs carry witnesses of
// a real signature's size, so that transactions have their real sizes. The
// wallet's transactions carry no valid signature: its keys are not needed,
// and no scan checks them. `receive` and `change` hold at least
// `shape.addresses` scripts each.
WalletHistory make_wallet_history(MiniChain& chain, std::span<const btc::Script> receive,
                                  std::span<const btc::Script> change, const HistoryShape& shape);

}  // namespace orvane::test
