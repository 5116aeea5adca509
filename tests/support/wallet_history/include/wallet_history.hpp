#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/session.hpp"
#include "electrum_server/mini_chain.hpp"
#include "orvane/btc/transaction.hpp"
#include "orvane/error.hpp"
#include "test_network.hpp"

namespace orvane::testing {

// What a wallet's history looks like: how many transactions, over how many
// addresses of each keychain, how many of the last ones are still waiting in
// the mempool, and how many of the wallet's transactions a block holds.
struct HistoryShape {
    std::size_t transactions = 20'000;
    std::uint32_t addresses_per_keychain = 400;
    std::size_t unconfirmed = 200;
    std::size_t transactions_per_block = 4;
    std::uint64_t seed = 1;  // of the amounts, the coins chosen and the placeholder witnesses
};

// A busy wallet after years of use: 20,000 transactions over 400 receive and
// 400 change addresses, the last 200 unconfirmed.
inline constexpr HistoryShape REALISTIC_HISTORY{};

// The history as it was written.
struct WrittenHistory {
    std::vector<btc::Hash256> txids;  // in the order they were made; the unconfirmed ones last
    std::size_t receipts = 0;
    std::size_t payments = 0;
    std::size_t confirmed = 0;
    // What the wallet's unspent coins are worth, confirmed and not: what a
    // wallet synchronised with the chain must show as its balance.
    std::uint64_t unspent_value = 0;
};

// Writes a wallet's history onto the chain: receipts from the chain's faucet
// to the receive scripts, round robin, and payments out of the wallet's coins
// (one or two inputs) to scripts outside the wallet, with change to the
// change scripts, round robin, mixed at random. Every
// `transactions_per_block` transactions a block is mined; the last
// `unconfirmed` stay in the mempool, where later ones may spend the change of
// earlier ones. The wallet's spends carry placeholder witnesses of a real
// signature's and key's size, which the chain takes on trust.
WrittenHistory write_history(test::MiniChain& chain, std::span<const btc::Script> receive,
                             std::span<const btc::Script> change, const HistoryShape& shape);

// The first `count` scripts of a keychain of the session's wallet.
std::vector<btc::Script> keychain_scripts(const WalletSession& session, wallet::KeychainKind kind, std::uint32_t count);

// A wallet of the test phrase as its user leaves it: created at `path`, its
// receive addresses handed out one by one as they were paid, its history
// written onto the network's chain, and synchronised with it over the
// network, which saves the file.
[[nodiscard]] Result<WalletSession> create_synced_wallet(TestNetwork& network, const std::filesystem::path& path,
                                                         std::string_view password, const HistoryShape& shape,
                                                         WrittenHistory* written = nullptr);

}  // namespace orvane::testing
