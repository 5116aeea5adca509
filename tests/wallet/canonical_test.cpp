// Which transactions count: conflicts decided by last sighting, evictions,
// descendants of replaced transactions, and coinbase maturity; and the order
// the view lists them in.

#include <algorithm>
#include <set>

#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

struct Spends {
    Scenario s;
    OutPoint coin;            // an outside coin paying for both receipts
    Transaction first;        // pays receive(0)
    Transaction replacement;  // spends the same coin, pays receive(1)
    Hash256 first_id, replacement_id;

    Spends() {
        coin = s.chain.external_coin(60'000);
        first = spend({coin}, {{50'000, s.receive(0)}});
        replacement = spend({coin}, {{45'000, s.receive(1)}});
        first_id = btc::txid(first);
        replacement_id = btc::txid(replacement);
    }
};

TEST(Canonical, LaterSightingWinsADoubleSpend) {
    Spends d;
    Wallet& wallet = d.s.wallet;
    wallet.apply_unconfirmed_tx(d.first, 100);
    EXPECT_TRUE(is_canonical(wallet, d.first_id));
    EXPECT_EQ(wallet.balance().untrusted_pending, 50'000u);

    wallet.apply_unconfirmed_tx(d.replacement, 200);
    EXPECT_FALSE(is_canonical(wallet, d.first_id));
    EXPECT_TRUE(is_canonical(wallet, d.replacement_id));
    EXPECT_EQ(wallet.balance().untrusted_pending, 45'000u);
    EXPECT_EQ(wallet.list_outputs().size(), 1u);

    // Seen again later, the first one is back.
    wallet.apply_unconfirmed_tx(d.first, 300);
    EXPECT_TRUE(is_canonical(wallet, d.first_id));
    EXPECT_FALSE(is_canonical(wallet, d.replacement_id));

    // A confirmed conflict beats any sighting.
    d.s.chain.add_to_mempool(d.replacement);
    d.s.chain.mine();
    d.s.now = 50;  // earlier than either sighting
    d.s.must_sync();
    EXPECT_FALSE(is_canonical(wallet, d.first_id));
    ASSERT_TRUE(is_canonical(wallet, d.replacement_id));
    EXPECT_TRUE(find_canonical(wallet, d.replacement_id)->position.confirmed());
    EXPECT_EQ(wallet.balance().confirmed, 45'000u);
    EXPECT_EQ(wallet.balance().untrusted_pending, 0u);
}

TEST(Canonical, ReplacementFoundByScanEvictsTheOriginal) {
    Spends d;
    d.s.chain.add_to_mempool(d.first);
    d.s.must_sync();
    ASSERT_TRUE(is_canonical(d.s.wallet, d.first_id));

    d.s.chain.evict(d.first_id);
    d.s.chain.add_to_mempool(d.replacement);
    d.s.now += 60;
    d.s.must_sync();
    EXPECT_EQ(d.s.last_staged.tx_graph.last_evicted.at(d.first_id), d.s.now);
    EXPECT_FALSE(is_canonical(d.s.wallet, d.first_id));
    EXPECT_TRUE(is_canonical(d.s.wallet, d.replacement_id));
    EXPECT_EQ(d.s.wallet.balance().untrusted_pending, 45'000u);
}

TEST(Canonical, EvictedTransactionLeavesUntilSeenAgain) {
    Scenario s;
    const Hash256 txid = btc::txid(s.chain.fund(s.receive(0), 30'000));
    s.must_sync();
    ASSERT_TRUE(is_canonical(s.wallet, txid));

    s.chain.evict(txid);
    s.must_sync();  // same scan time as the sighting: eviction at or after it counts
    EXPECT_FALSE(is_canonical(s.wallet, txid));
    EXPECT_EQ(s.wallet.balance().total(), 0u);
    EXPECT_TRUE(s.wallet.list_outputs().empty());
    EXPECT_TRUE(s.wallet.full_scan_request().expected_unconfirmed.empty());

    // Back in the mempool, seen by a later scan.
    s.chain.add_to_mempool(*s.chain.transaction(txid));
    s.now += 60;
    s.must_sync();
    EXPECT_TRUE(is_canonical(s.wallet, txid));
    EXPECT_EQ(s.wallet.balance().untrusted_pending, 30'000u);
}

// An evicted payment counts for nothing: it is let go of with all that was
// recorded of it, the output it spent included, and comes back whole when a
// server reports it again.
TEST(Canonical, AnEvictedTransactionIsForgottenWithWhatOnlyItNeeded) {
    Scenario s;
    const OutPoint coin = s.chain.external_coin(60'000);
    const Transaction paid = spend({coin}, {{50'000, s.receive(0)}});
    const Hash256 txid = btc::txid(paid);
    s.chain.add_to_mempool(paid);
    s.must_sync();
    ASSERT_TRUE(s.wallet.tx_graph().get_txout(coin).has_value());
    EXPECT_TRUE(s.wallet.forget_stale_unconfirmed({}).empty()) << "what counts is kept";

    s.chain.evict(txid);
    s.must_sync();
    const Forgotten forgotten = s.wallet.forget_stale_unconfirmed({});
    EXPECT_EQ(forgotten.txids, std::set<Hash256>{txid});
    EXPECT_EQ(forgotten.txouts, std::set<OutPoint>{coin});
    EXPECT_FALSE(s.wallet.tx_graph().get_tx(txid));
    EXPECT_FALSE(s.wallet.tx_graph().get_txout(coin).has_value());
    s.stored.tx_graph.forget(forgotten);
    EXPECT_TRUE(s.stored.tx_graph.txs.empty());
    EXPECT_TRUE(s.stored.tx_graph.txouts.empty());
    EXPECT_TRUE(s.stored.tx_graph.last_seen.empty());
    EXPECT_TRUE(s.stored.tx_graph.last_evicted.empty());
    EXPECT_TRUE(s.stored.tx_graph.first_seen.empty());

    s.chain.add_to_mempool(paid);
    s.now += 60;
    s.must_sync();
    EXPECT_TRUE(is_canonical(s.wallet, txid));
    EXPECT_EQ(s.wallet.balance().untrusted_pending, 50'000u);
    EXPECT_TRUE(s.wallet.tx_graph().get_txout(coin).has_value());
}

// A replaced payment and its child are let go of, unless the child is one
// the wallet still has to publish: then both stay.
TEST(Canonical, AReplacedTransactionIsForgottenUnlessQueuedOrAnAncestorOfOneQueued) {
    Spends d;
    Wallet& wallet = d.s.wallet;
    wallet.apply_unconfirmed_tx(d.first, 100);
    const Transaction child = spend({{d.first_id, 0}}, {{49'000, d.s.address(KeychainKind::Internal, 0)}});
    const Hash256 child_id = btc::txid(child);
    wallet.apply_unconfirmed_tx(child, 150);
    wallet.apply_unconfirmed_tx(d.replacement, 300);
    ASSERT_FALSE(is_canonical(wallet, child_id));

    const Hash256 queued[] = {child_id};
    EXPECT_TRUE(wallet.forget_stale_unconfirmed(queued).empty());
    const Forgotten forgotten = wallet.forget_stale_unconfirmed({});
    EXPECT_EQ(forgotten.txids, (std::set<Hash256>{d.first_id, child_id}));
    EXPECT_EQ(wallet.tx_graph().txs().size(), 1u);
    EXPECT_TRUE(is_canonical(wallet, d.replacement_id));
    EXPECT_EQ(wallet.balance().untrusted_pending, 45'000u);
    // Nor is anything of them left staged for the file.
    EXPECT_EQ(wallet.staged().tx_graph.txs.size(), 1u);
    EXPECT_FALSE(wallet.staged().tx_graph.last_seen.contains(d.first_id));
    EXPECT_FALSE(wallet.staged().tx_graph.last_seen.contains(child_id));
}

TEST(Canonical, DescendantsOfAReplacedTransactionAreOut) {
    struct Case {
        const char* name;
        std::uint64_t child_seen;
        bool replacement_wins;
    };
    // The replacement is seen at 300; the child at 200 or, later than the
    // replacement, at 400, which vouches for its parent too.
    const Case cases[] = {{"child seen before the replacement", 200, true},
                          {"child seen after the replacement", 400, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spends d;
        Wallet& wallet = d.s.wallet;
        wallet.apply_unconfirmed_tx(d.first, 100);
        // The wallet spends the receipt: a payment with change, and the
        // change spent again.
        Transaction child =
            spend({{d.first_id, 0}}, {{20'000, foreign_script()}, {29'000, d.s.address(KeychainKind::Internal, 0)}});
        Transaction grandchild = spend({{btc::txid(child), 1}}, {{28'000, d.s.address(KeychainKind::Internal, 1)}});
        wallet.apply_unconfirmed_tx(child, c.child_seen);
        wallet.apply_unconfirmed_tx(grandchild, 150);
        ASSERT_TRUE(is_canonical(wallet, btc::txid(grandchild)));
        // Change, but resting on a receipt nobody confirmed: not to be spent.
        EXPECT_EQ(wallet.balance().untrusted_pending, 28'000u);
        EXPECT_EQ(wallet.balance().trusted_pending, 0u);

        wallet.apply_unconfirmed_tx(d.replacement, 300);
        EXPECT_EQ(is_canonical(wallet, d.replacement_id), c.replacement_wins);
        EXPECT_EQ(is_canonical(wallet, d.first_id), !c.replacement_wins);
        EXPECT_EQ(is_canonical(wallet, btc::txid(child)), !c.replacement_wins);
        EXPECT_EQ(is_canonical(wallet, btc::txid(grandchild)), !c.replacement_wins);
        Balance balance = wallet.balance();
        EXPECT_EQ(balance.untrusted_pending, c.replacement_wins ? 45'000u : 28'000u);
        EXPECT_EQ(balance.trusted_pending, 0u);
    }
}

// Of two conflicting payments last seen at the same time, the one with the
// larger txid counts, whichever the wallet heard of first.
TEST(Canonical, EqualSightingsOfADoubleSpendGoToTheLargerTxid) {
    for (bool replacement_first : {false, true}) {
        SCOPED_TRACE(replacement_first ? "replacement applied first" : "first applied first");
        Spends d;
        Wallet& wallet = d.s.wallet;
        if (replacement_first) wallet.apply_unconfirmed_tx(d.replacement, 100);
        wallet.apply_unconfirmed_tx(d.first, 100);
        if (!replacement_first) wallet.apply_unconfirmed_tx(d.replacement, 100);
        const bool first_is_larger = d.replacement_id < d.first_id;
        EXPECT_EQ(is_canonical(wallet, d.first_id), first_is_larger);
        EXPECT_EQ(is_canonical(wallet, d.replacement_id), !first_is_larger);
    }
}

// Confirmed first, lowest block first; then unconfirmed, latest sighting
// first. The confirmed ones are two coinbases, whose inputs spend the same
// null outpoint without being a double spend.
TEST(Canonical, ViewListsConfirmedByHeightThenUnconfirmedLatestSeenFirst) {
    Scenario s;
    const std::uint32_t lower = s.chain.mine(s.receive(0), 50'000);
    const std::uint32_t higher = s.chain.mine(s.receive(1), 60'000);
    s.must_sync();
    // Sighted in txid order, so that the view's order cannot come from the
    // txids alone.
    std::vector<Transaction> unconfirmed;
    for (std::uint32_t i = 0; i < 3; ++i)
        unconfirmed.push_back(spend({s.chain.external_coin(20'000)}, {{10'000 + i, s.receive(2 + i)}}));
    std::sort(unconfirmed.begin(), unconfirmed.end(),
              [](const Transaction& a, const Transaction& b) { return btc::txid(a) < btc::txid(b); });
    for (std::uint64_t i = 0; i < unconfirmed.size(); ++i) s.wallet.apply_unconfirmed_tx(unconfirmed[i], s.now + i);

    const std::vector<CanonicalTx> view = s.wallet.transactions();
    ASSERT_EQ(view.size(), 5u);
    ASSERT_TRUE(view[0].position.confirmed());
    ASSERT_TRUE(view[1].position.confirmed());
    EXPECT_TRUE(view[0].tx->is_coinbase());
    EXPECT_TRUE(view[1].tx->is_coinbase());
    EXPECT_EQ(view[0].position.anchor->block_id.height, lower);
    EXPECT_EQ(view[1].position.anchor->block_id.height, higher);
    for (std::size_t i = 0; i < unconfirmed.size(); ++i) {
        EXPECT_EQ(view[2 + i].txid, btc::txid(unconfirmed[unconfirmed.size() - 1 - i])) << i;
        EXPECT_EQ(view[2 + i].position.last_seen, s.now + unconfirmed.size() - 1 - i) << i;
    }
}

TEST(Canonical, CoinbaseMaturesAtOneHundredConfirmations) {
    Scenario s;
    const std::uint32_t height = s.chain.mine(s.receive(0), 625'000'000);
    for (std::uint32_t i = 0; i < 98; ++i) s.chain.mine_empty();
    s.must_sync();
    ASSERT_EQ(s.wallet.local_chain().tip().height, height + 98);
    auto outputs = s.wallet.list_outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_TRUE(outputs[0].coinbase);
    EXPECT_EQ(confirmations(s.wallet, outputs[0].position), 99u);
    EXPECT_EQ(s.wallet.balance().immature, 625'000'000u);
    EXPECT_EQ(s.wallet.balance().confirmed, 0u);

    s.chain.mine_empty();
    s.must_sync();
    EXPECT_EQ(confirmations(s.wallet, s.wallet.list_outputs()[0].position), 100u);
    EXPECT_EQ(s.wallet.balance().immature, 0u);
    EXPECT_EQ(s.wallet.balance().confirmed, 625'000'000u);

    // A coinbase whose block was reorganised away counts for nothing.
    s.chain.reorg_from(height, true);
    for (std::uint32_t i = 0; i < 101; ++i) s.chain.mine_empty();
    s.must_sync();
    EXPECT_EQ(s.wallet.balance().total(), 0u);
}

// Whatever spends an output that a confirmed transaction spends can never
// confirm, nor can what spends from it, however late it was seen: even when
// the confirmed one itself does not count, its ancestry being at odds with
// the chain (only a lying server could make it so).
TEST(Canonical, WhatSpendsAnOutputAConfirmedTransactionSpendsIsNeverCanonical) {
    Scenario s;
    const OutPoint first_coin = s.chain.external_coin(60'000);
    const OutPoint second_coin = s.chain.external_coin(70'000);
    const Transaction confirmed = spend({first_coin}, {{50'000, s.receive(0)}});
    const Transaction rival = spend({first_coin}, {{55'000, s.receive(1)}});
    // Confirmed, though it spends the rival, which a confirmed one beats.
    const Transaction stranded = spend({{btc::txid(rival), 0}, second_coin}, {{120'000, s.receive(2)}});
    s.wallet.apply_unconfirmed_tx(rival, s.now);
    s.chain.add_to_mempool(confirmed);
    s.chain.add_to_mempool(stranded);
    s.chain.mine();
    s.must_sync();
    ASSERT_TRUE(find_canonical(s.wallet, btc::txid(confirmed)).value_or(CanonicalTx{}).position.confirmed());

    const std::uint64_t much_later = s.now + 1'000'000;
    const Transaction late_rival = spend({first_coin}, {{58'000, s.receive(3)}});
    const Transaction against_stranded = spend({second_coin}, {{65'000, s.receive(4)}});
    const Transaction child = spend({{btc::txid(against_stranded), 0}}, {{60'000, s.receive(5)}});
    for (const Transaction* tx : {&late_rival, &against_stranded, &child})
        s.wallet.apply_unconfirmed_tx(*tx, much_later);
    for (const Transaction* tx : {&rival, &late_rival, &against_stranded, &child})
        EXPECT_FALSE(is_canonical(s.wallet, btc::txid(*tx)));
    EXPECT_EQ(s.wallet.balance().total(), 50'000u);
}

// The wallet's own payments (signed with its keys) stay when no server shows
// them, queued or not, until a confirmed transaction spends what they, or a
// transaction they spend from, spend; then they go, even when queued, with
// their descendants and what only they needed.
TEST(Canonical, APaymentOfTheWalletsGoesOnlyWhenItCanNeverConfirm) {
    struct Case {
        const char* name;
        bool conflict;              // a confirmed transaction spends the coin the first payment spends
        bool receipt_double_spent;  // the receipt the first payment also spends is found double-spent
    };
    const Case cases[] = {
        {"no server shows them", false, false},
        {"a confirmed transaction spends the same coin", true, false},
        {"a scan proved the receipt they spend double-spent", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        const Transaction funding = s.chain.fund(s.receive(0), 100'000);
        s.chain.mine();
        const OutPoint payer_coin = s.chain.external_coin(60'000);
        const Transaction receipt = spend({payer_coin}, {{50'000, s.receive(1)}});
        s.chain.add_to_mempool(receipt);
        s.must_sync();
        const OutPoint coin{btc::txid(funding), 0};
        // A payment spending the confirmed coin and the receipt, and one
        // spending its change; only the second is still queued.
        const Transaction first =
            signed_by(s.wallet, spend({coin, {btc::txid(receipt), 0}},
                                      {{120'000, foreign_script()}, {29'000, s.address(KeychainKind::Internal, 0)}}));
        s.wallet.apply_unconfirmed_tx(first, s.now);
        const Transaction second =
            signed_by(s.wallet, spend({{btc::txid(first), 1}}, {{28'000, s.address(KeychainKind::Internal, 1)}}));
        s.wallet.apply_unconfirmed_tx(second, s.now);
        const Hash256 queued[] = {btc::txid(second)};

        if (c.conflict) s.chain.add_to_mempool(spend({coin}, {{99'000, foreign_script(9)}}));
        // Otherwise the receipt confirms, as honest ones do.
        if (c.receipt_double_spent) s.chain.evict(btc::txid(receipt));
        s.chain.mine();
        s.now += 60;
        s.must_sync();
        std::set<Hash256> double_spent;
        if (c.receipt_double_spent) double_spent.insert(btc::txid(receipt));
        const Forgotten forgotten = s.wallet.forget_stale_unconfirmed(queued, double_spent);
        const bool gone = c.conflict || c.receipt_double_spent;
        EXPECT_EQ(forgotten.txids.contains(btc::txid(first)), gone);
        EXPECT_EQ(forgotten.txids.contains(btc::txid(second)), gone);
        EXPECT_EQ(forgotten.txids.contains(btc::txid(receipt)), c.receipt_double_spent);
        EXPECT_EQ(is_canonical(s.wallet, btc::txid(second)), !gone);
        // Gone, the coin is the wallet's again, unless the conflict spent it.
        const Balance balance = s.wallet.balance();
        EXPECT_EQ(balance.trusted_pending, gone ? 0u : 28'000u);
        EXPECT_EQ(balance.confirmed, c.receipt_double_spent ? 100'000u : c.conflict ? 50'000u : 0u);
    }
}

}  // namespace
}  // namespace orvane::wallet
