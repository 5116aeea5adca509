#include "model/wallet_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "orvane/btc/address.hpp"
#include "orvane/btc/psbt.hpp"
#include "scenario.hpp"

namespace orvane {
namespace {

using namespace wallet::scenario;
using btc::Transaction;
using wallet::KeychainKind;

// 4 sat/vB: fees are exact weights.
constexpr std::uint64_t RATE = 1000;

// What the wallet file holds besides the engine.
struct Stored {
    std::uint32_t receive = 0;
    std::uint64_t last_sync = 0;
    std::vector<Transaction> pending;
};

// The view of the scenario's wallet inside a session, as the shell builds it;
// the engine goes back to the scenario afterwards.
WalletView view_of(Scenario& s, const Stored& stored = {}) {
    Vault vault;
    vault.receive = stored.receive;
    vault.last_sync = stored.last_sync;
    vault.pending = stored.pending;
    WalletSession session(std::move(s.wallet), std::move(vault), "/wallets/w.orvane", FileKey{}, WalletSalt{},
                          WalletLock{});
    WalletView view = build_wallet_view(session);
    s.wallet = std::move(*session.engine);
    return view;
}

std::string address_text(const Scenario& s, std::uint32_t index) {
    return btc::Address::from_script(s.receive(index), btc::Network::bitcoin).value().to_string();
}

const HistoryRow* row_of(const WalletView& view, const Transaction& tx) {
    const std::string txid = btc::txid(tx).to_display_hex();
    for (const auto& row : view.history)
        if (row.txid == txid) return &row;
    return nullptr;
}

// A payment built, signed and published by the wallet, then seen by a scan.
Transaction publish(Scenario& s, const wallet::TxParams& params) {
    auto psbt = s.wallet.build_tx(params);
    if (!psbt) throw std::runtime_error(psbt.error().text());
    auto signed_all = s.wallet.sign(*psbt);
    if (!signed_all || !*signed_all) throw std::runtime_error("not signed");
    auto tx = btc::extract_transaction(*psbt);
    if (!tx) throw std::runtime_error(tx.error().text());
    s.chain.add_to_mempool(*tx);
    s.now += 60;
    s.must_sync();
    return *tx;
}

TEST(WalletView, EmptyWalletHasOneAddressRowAndNothingElse) {
    Scenario s;
    WalletView view = view_of(s, {0, 1'700'000'000, {}});
    EXPECT_TRUE(view.history.empty());
    EXPECT_TRUE(view.queued_txids.empty());
    EXPECT_EQ(view.utxo_count, 0u);
    EXPECT_EQ(view.total, 0u);
    EXPECT_EQ(view.confirmed, 0u);
    EXPECT_EQ(view.pending, 0u);
    EXPECT_EQ(view.tip_height, 0u);
    EXPECT_EQ(view.last_sync, 1'700'000'000u);
    EXPECT_EQ(view.address, "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");  // BIP 84 vector
    ASSERT_EQ(view.addresses.size(), 1u);
    EXPECT_EQ(view.addresses[0].address, "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
    EXPECT_EQ(view.addresses[0].index, 0u);
    EXPECT_EQ(view.addresses[0].amount, 0u);
    EXPECT_FALSE(view.addresses[0].used);
}

TEST(WalletView, ConfirmationsCountFromTheTip) {
    Scenario s;
    const Transaction tx = s.chain.fund(s.receive(0), 40'000);
    s.must_sync();
    EXPECT_EQ(row_of(view_of(s), tx)->confirmations, 0u);

    const std::uint32_t block = s.chain.mine();
    s.must_sync();
    WalletView at_tip = view_of(s);
    EXPECT_EQ(at_tip.tip_height, block);
    EXPECT_EQ(row_of(at_tip, tx)->confirmations, 1u);
    EXPECT_EQ(row_of(at_tip, tx)->time, s.chain.block(block).header.time);

    s.chain.mine_empty();
    s.must_sync();
    EXPECT_EQ(row_of(view_of(s), tx)->confirmations, 2u);
    for (int i = 0; i < 10; ++i) s.chain.mine_empty();
    s.must_sync();
    EXPECT_EQ(row_of(view_of(s), tx)->confirmations, 12u);

    // The engine only counts anchors in its own chain, so a tip below the
    // block cannot be staged through it; the rule itself:
    EXPECT_EQ(confirmations_at(5, 7), 1u);
    EXPECT_EQ(confirmations_at(7, 7), 1u);
    EXPECT_EQ(confirmations_at(8, 7), 2u);
    EXPECT_EQ(confirmations_at(std::numeric_limits<std::uint32_t>::max(), 0),
              std::numeric_limits<std::uint32_t>::max());
}

TEST(WalletView, HistoryIsNewestFirstByTimeThenByTxid) {
    Scenario s;
    const Transaction confirmed = s.chain.fund(s.receive(0), 10'000);
    s.chain.mine();
    s.must_sync();
    // Two unconfirmed ones seen at the same moment, one long after the block.
    const Transaction same_a = spend({s.chain.external_coin(30'000)}, {{20'000, s.receive(1)}});
    const Transaction same_b = spend({s.chain.external_coin(30'000)}, {{21'000, s.receive(2)}});
    const Transaction later = spend({s.chain.external_coin(30'000)}, {{22'000, s.receive(3)}});
    const Transaction early = spend({s.chain.external_coin(30'000)}, {{23'000, s.receive(4)}});
    s.wallet.apply_unconfirmed_tx(same_a, 1'500'000'000);
    s.wallet.apply_unconfirmed_tx(same_b, 1'500'000'000);
    s.wallet.apply_unconfirmed_tx(later, 2'000'000'000);
    s.wallet.apply_unconfirmed_tx(early, 5);
    // A parent that only its unconfirmed child makes canonical: the engine
    // holds no sighting of it, so it has no time.
    const Transaction parent = spend({s.chain.external_coin(30'000)}, {{24'000, s.receive(5)}});
    const Transaction child = spend({{btc::txid(parent), 0}}, {{23'000, s.receive(6)}});
    wallet::ScanUpdate update;
    update.graph.txs.insert(std::make_shared<const Transaction>(parent));
    ASSERT_TRUE(s.wallet.apply_update(update).has_value());
    s.wallet.apply_unconfirmed_tx(child, 1'000);

    WalletView view = view_of(s);
    std::string high = btc::txid(same_a).to_display_hex();
    std::string low = btc::txid(same_b).to_display_hex();
    if (high < low) std::swap(high, low);
    std::vector<std::string> order;
    for (const auto& row : view.history) order.push_back(row.txid);
    EXPECT_EQ(order, (std::vector<std::string>{btc::txid(later).to_display_hex(), high, low,
                                               btc::txid(confirmed).to_display_hex(), btc::txid(child).to_display_hex(),
                                               btc::txid(early).to_display_hex(), btc::txid(parent).to_display_hex()}));
    EXPECT_EQ(row_of(view, later)->time, 2'000'000'000u);
    EXPECT_EQ(row_of(view, early)->time, 5u);
    EXPECT_EQ(row_of(view, parent)->time, 0u);
    EXPECT_EQ(row_of(view, parent)->confirmations, 0u);
    EXPECT_EQ(row_of(view, later)->confirmations, 0u);
    // By time only: the confirmed row sits between unconfirmed ones.
    EXPECT_EQ(row_of(view, confirmed)->time, s.chain.block(1).header.time);
    EXPECT_EQ(row_of(view, confirmed)->confirmations, 1u);
}

TEST(WalletView, RowsCarryTheTransactionItsNetAndItsFee) {
    Scenario s;
    const Transaction funding = s.chain.fund(s.receive(0), 100'000);
    s.chain.mine();
    s.must_sync();

    // A payment out, with change.
    const Transaction payment = publish(s, {{{foreign_script(), 30'000}}, false, std::nullopt, RATE});
    // A transfer between the wallet's own addresses.
    const Transaction self = publish(s, {{{s.receive(7), 20'000}}, false, std::nullopt, RATE});
    // Paid from a coin the wallet never saw: no fee can be known.
    const Transaction unknown_input = spend({{btc::Hash256{}, 3}}, {{15'000, s.receive(2)}});
    s.wallet.apply_unconfirmed_tx(unknown_input, s.now);

    WalletView view = view_of(s);
    ASSERT_EQ(view.history.size(), 4u);
    const HistoryRow* in = row_of(view, funding);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->net, 100'000);
    EXPECT_EQ(in->fee, std::optional<std::uint64_t>(1000));
    EXPECT_EQ(in->raw_tx, btc::encode_transaction(funding));

    const HistoryRow* out = row_of(view, payment);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->fee.has_value());
    EXPECT_EQ(out->net, -static_cast<std::int64_t>(30'000 + *out->fee));
    EXPECT_EQ(out->raw_tx, btc::encode_transaction(payment));
    EXPECT_TRUE(payment.has_witness());
    EXPECT_EQ(btc::decode_transaction(out->raw_tx).value(), payment);

    const HistoryRow* moved = row_of(view, self);
    ASSERT_NE(moved, nullptr);
    ASSERT_TRUE(moved->fee.has_value());
    EXPECT_GT(*moved->fee, 0u);
    EXPECT_EQ(moved->net, -static_cast<std::int64_t>(*moved->fee));

    const HistoryRow* unknown = row_of(view, unknown_input);
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(unknown->fee.has_value());
    EXPECT_EQ(unknown->net, 15'000);

    for (const auto& row : view.history) {
        EXPECT_EQ(row.txid.size(), 64u);
        EXPECT_EQ(row.txid, btc::txid(btc::decode_transaction(row.raw_tx).value()).to_display_hex());
    }
}

TEST(WalletView, AddressRowsBalancesAndOutputs) {
    Scenario s;
    s.chain.fund(s.receive(0), 100'000);
    s.chain.mine();
    s.must_sync();
    // Everything at index 0 is spent, the change goes to the change keychain.
    publish(s, {{{foreign_script(), 30'000}}, false, std::nullopt, RATE});
    // An unconfirmed receipt at index 3, and a coinbase at index 1 that needs
    // 100 confirmations.
    s.chain.fund(s.receive(3), 7'000);
    s.chain.mine(s.receive(1), 50'000);
    s.chain.fund(s.receive(3), 8'000);
    s.now += 60;
    s.must_sync();

    const wallet::Balance balance = s.wallet.balance();
    WalletView view = view_of(s, {2, 0, {}});
    ASSERT_EQ(view.addresses.size(), 4u);  // indices 0 to the last revealed, 3
    for (std::uint32_t i = 0; i < view.addresses.size(); ++i) {
        EXPECT_EQ(view.addresses[i].index, i);
        EXPECT_EQ(view.addresses[i].address, address_text(s, i));
    }
    EXPECT_TRUE(view.addresses[0].used);
    EXPECT_EQ(view.addresses[0].amount, 0u);  // received, then spent
    EXPECT_TRUE(view.addresses[1].used);
    EXPECT_EQ(view.addresses[1].amount, 50'000u);
    EXPECT_FALSE(view.addresses[2].used);
    EXPECT_EQ(view.addresses[2].amount, 0u);
    EXPECT_TRUE(view.addresses[3].used);
    EXPECT_EQ(view.addresses[3].amount, 15'000u);  // the confirmed and the unconfirmed payment

    EXPECT_EQ(view.address, address_text(s, 2));  // the stored current index, not the last revealed
    EXPECT_EQ(view.confirmed, balance.confirmed);
    EXPECT_EQ(view.pending, balance.trusted_pending + balance.untrusted_pending);
    EXPECT_EQ(balance.immature, 50'000u);
    EXPECT_EQ(view.total, balance.confirmed + balance.trusted_pending + balance.untrusted_pending + 50'000u);
    // The change, the coinbase and the two receipts at index 3.
    EXPECT_EQ(view.utxo_count, 4u);
    EXPECT_EQ(view.utxo_count, s.wallet.list_unspent().size());
}

TEST(WalletView, QueuedTransactionsInQueueOrder) {
    Scenario s;
    const Transaction first = spend({s.chain.external_coin(9'000)}, {{8'000, foreign_script(1)}});
    const Transaction second = spend({s.chain.external_coin(9'000)}, {{7'000, foreign_script(2)}});
    WalletView view = view_of(s, {0, 0, {second, first}});
    EXPECT_EQ(view.queued_txids,
              (std::vector<std::string>{btc::txid(second).to_display_hex(), btc::txid(first).to_display_hex()}));
    EXPECT_TRUE(view.history.empty());  // queued is not history until the engine holds it
}

}  // namespace
}  // namespace orvane
