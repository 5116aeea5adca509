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
        EXPECT_EQ(wallet.balance().trusted_pending, 28'000u);

        wallet.apply_unconfirmed_tx(d.replacement, 300);
        EXPECT_EQ(is_canonical(wallet, d.replacement_id), c.replacement_wins);
        EXPECT_EQ(is_canonical(wallet, d.first_id), !c.replacement_wins);
        EXPECT_EQ(is_canonical(wallet, btc::txid(child)), !c.replacement_wins);
        EXPECT_EQ(is_canonical(wallet, btc::txid(grandchild)), !c.replacement_wins);
        Balance balance = wallet.balance();
        EXPECT_EQ(balance.untrusted_pending, c.replacement_wins ? 45'000u : 0u);
        EXPECT_EQ(balance.trusted_pending, c.replacement_wins ? 0u : 28'000u);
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

}  // namespace
}  // namespace orvane::wallet
