// Refreshes of a wallet already in step with the chain: what is asked again,
// and what a reorganisation or a new claim of the server makes the wallet
// prove anew.

#include <set>

#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

// Payments to receive 0 to 3, one a block (heights 1 to 4), and one to
// receive 4 still pending; synced once, with the requests then forgotten.
struct Synced {
    Scenario s;
    std::vector<Hash256> confirmed;
    Hash256 pending;

    Synced() {
        for (std::uint32_t i = 0; i < 4; ++i) {
            confirmed.push_back(btc::txid(s.chain.fund(s.receive(i), 1000 + i)));
            s.chain.mine();
        }
        pending = btc::txid(s.chain.fund(s.receive(4), 5000));
        s.must_sync();
        forget_requests();
    }
    void forget_requests() {
        s.source.round_trips = 0;
        s.source.scripts_asked.clear();
        s.source.headers_asked.clear();
        s.source.proofs_asked.clear();
    }
    std::set<Hash256> proven() const {
        std::set<Hash256> txids;
        for (const auto& proof : s.source.proofs_asked) txids.insert(proof.txid);
        return txids;
    }
    std::optional<std::uint32_t> height_of(const Hash256& txid) const {
        auto tx = find_canonical(s.wallet, txid);
        if (!tx || !tx->position.anchor) return std::nullopt;
        return tx->position.anchor->block_id.height;
    }
};

TEST(Refresh, AnUnchangedWalletAsksOnlyTheTipAndTheHistories) {
    Synced w;
    const auto balance = w.s.wallet.balance();
    w.s.must_sync();
    EXPECT_TRUE(w.s.source.headers_asked.empty());
    EXPECT_TRUE(w.s.source.proofs_asked.empty());
    // The tip and its proof, then receive 0 to 4 used: 5 + 50 scripts,
    // change 50: three rounds.
    EXPECT_EQ(w.s.source.round_trips, 3u + 3u);
    EXPECT_EQ(w.s.wallet.balance().confirmed, balance.confirmed);
    EXPECT_EQ(w.s.wallet.balance().untrusted_pending, balance.untrusted_pending);
}

TEST(Refresh, NewBlocksAreCheckedAgainstTheLastCheckpointOnlyWhenTheTipDoesNotNameIt) {
    Synced w;
    // The next block names our tip as its parent: nothing but the new
    // confirmation is asked, and its header is the tip's.
    w.s.chain.mine();
    w.s.must_sync();
    EXPECT_TRUE(w.s.source.headers_asked.empty());
    ASSERT_EQ(w.s.source.proofs_asked.size(), 1u);
    EXPECT_EQ(w.s.source.proofs_asked.front().txid, w.pending);
    EXPECT_EQ(w.height_of(w.pending), 5u);

    // Three blocks later the header at our tip settles that the chain still
    // holds it, and nothing is proven again.
    w.forget_requests();
    for (int i = 0; i < 3; ++i) w.s.chain.mine_empty();
    w.s.must_sync();
    EXPECT_EQ(w.s.source.headers_asked, (std::vector<std::uint32_t>{5}));
    EXPECT_TRUE(w.s.source.proofs_asked.empty());
    EXPECT_EQ(w.s.wallet.local_chain().tip().height, 8u);
}

TEST(Refresh, AReorganisationReprovesExactlyWhatItTouched) {
    struct Case {
        const char* name;
        std::uint32_t replaced_from;  // the lowest block replaced
    };
    for (const Case& c : {Case{"the top block, its payment mined again at the same height", 4},
                          Case{"the two top blocks", 3}, Case{"all but the first", 2}}) {
        SCOPED_TRACE(c.name);
        Synced w;
        // The replaced blocks' payments, and the pending one, come back in
        // one new block at the lowest replaced height, under a new tip.
        w.s.chain.reorg_from(c.replaced_from);
        w.s.chain.mine();
        w.s.chain.mine_empty();
        w.s.must_sync();

        std::set<Hash256> touched{w.pending};
        for (std::uint32_t height = c.replaced_from; height <= 4; ++height) touched.insert(w.confirmed[height - 1]);
        EXPECT_EQ(w.proven(), touched);
        EXPECT_EQ(w.s.source.proofs_asked.size(), touched.size());
        for (std::uint32_t height = 1; height <= 4; ++height)
            EXPECT_EQ(w.height_of(w.confirmed[height - 1]), std::min(height, c.replaced_from));
        EXPECT_EQ(w.height_of(w.pending), c.replaced_from);
        EXPECT_EQ(w.s.wallet.balance().confirmed, 1000u + 1001u + 1002u + 1003u + 5000u);
        EXPECT_EQ(w.s.wallet.local_chain().tip().hash, w.s.chain.block(w.s.chain.tip_height()).header.hash());

        // And the next refresh proves nothing again.
        w.forget_requests();
        w.s.must_sync();
        EXPECT_TRUE(w.s.source.proofs_asked.empty());
        EXPECT_TRUE(w.s.source.headers_asked.empty());
    }
}

// Past the ten checkpoints below our tip that are looked at, the genesis
// block is the point of agreement: everything above it is proven again,
// touched or not (here the payment in block 1 is not).
TEST(Refresh, AReorganisationDeeperThanTheCheckpointsLookedAtReprovesAllAboveTheGenesisBlock) {
    Scenario s;
    std::vector<Hash256> txids;
    for (std::uint32_t i = 0; i < 14; ++i) {
        txids.push_back(btc::txid(s.chain.fund(s.receive(i), 1000)));
        s.chain.mine();
    }
    s.must_sync();
    s.source.proofs_asked.clear();
    s.chain.reorg_from(2);
    for (int i = 0; i < 14; ++i) s.chain.mine_empty();
    s.chain.mine();
    s.must_sync();
    EXPECT_EQ(s.source.proofs_asked.size(), txids.size());
    EXPECT_EQ(s.wallet.balance().confirmed, 14'000u);
    EXPECT_EQ(find_canonical(s.wallet, txids[0])->position.anchor->block_id.height, 1u);
    for (std::size_t i = 1; i < txids.size(); ++i)
        EXPECT_EQ(find_canonical(s.wallet, txids[i])->position.anchor->block_id.height, 16u);
}

// A transaction the wallet holds confirmed that a server reports at another
// height must be proven there: a lie about it fails the scan and leaves the
// wallet as it was.
TEST(Refresh, AKnownConfirmationReportedAtAnotherHeightIsProvenThere) {
    Synced w;
    const Hash256 moved = w.confirmed[1];  // in block 2
    w.s.chain.mine_empty();
    w.s.source.tamper_history = [&](const Script&, std::vector<HistoryEntry>& entries) {
        for (auto& entry : entries)
            if (entry.txid == moved) entry.height = 5;
    };
    auto synced = w.s.sync();
    ASSERT_FALSE(synced.has_value());
    ASSERT_EQ(w.s.source.proofs_asked.size(), 1u);
    EXPECT_EQ(w.s.source.proofs_asked.front().txid, moved);
    EXPECT_EQ(w.s.source.proofs_asked.front().height, 5u);
    EXPECT_EQ(w.height_of(moved), 2u);
}

// An unconfirmed payment to `to` of about `bytes` bytes, from a coin of
// somebody else's.
Transaction large_payment(Scenario& s, const Script& to, std::size_t bytes) {
    Script data(bytes, 0x00);
    data[0] = 0x6a;  // OP_RETURN
    return spend({s.chain.external_coin(20'000)}, {{10'000, to}, {0, data}});
}

TEST(UnconfirmedRoom, NewUnconfirmedTransactionsAreKeptSmallestFirstWhileTheyFit) {
    Scenario s;
    s.options.limits.max_unconfirmed_bytes = 12'000;
    const Hash256 small = btc::txid(s.chain.fund(s.receive(0), 1000));
    std::vector<Hash256> kept{small};
    for (std::uint32_t i = 1; i <= 2; ++i) {
        const Transaction tx = large_payment(s, s.receive(i), 5'000);
        s.chain.add_to_mempool(tx);
        kept.push_back(btc::txid(tx));
    }
    // Too large for what is left, and so is what spends it.
    const Transaction left_out = large_payment(s, s.receive(3), 8'000);
    s.chain.add_to_mempool(left_out);
    const Transaction child = spend({{btc::txid(left_out), 0}}, {{9'000, s.receive(4)}});
    s.chain.add_to_mempool(child);
    s.must_sync();
    for (const Hash256& txid : kept) EXPECT_TRUE(is_canonical(s.wallet, txid));
    EXPECT_FALSE(s.wallet.tx_graph().get_tx(btc::txid(left_out)));
    EXPECT_FALSE(s.wallet.tx_graph().get_tx(btc::txid(child)));
    EXPECT_FALSE(s.last_staged.tx_graph.last_seen.contains(btc::txid(left_out)));
    // What was left out reveals nothing.
    EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), 2u);

    // Held ones keep their room: the one left out still does not fit.
    s.now += 60;
    s.must_sync();
    EXPECT_FALSE(s.wallet.tx_graph().get_tx(btc::txid(left_out)));
    // Once the others are mined, it does.
    s.chain.mine();
    s.must_sync();
    EXPECT_TRUE(is_canonical(s.wallet, btc::txid(left_out)));
}

// A server calling confirmed transactions unconfirmed cannot take the room
// of new ones with them.
TEST(UnconfirmedRoom, WhatIsConfirmedInTheChainTakesNoneOfIt) {
    Scenario s;
    s.options.limits.max_unconfirmed_bytes = 6'000;
    std::set<Hash256> confirmed;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Transaction tx = large_payment(s, s.receive(i), 5'000);
        s.chain.add_to_mempool(tx);
        confirmed.insert(btc::txid(tx));
    }
    s.chain.mine();
    s.must_sync();
    s.source.tamper_history = [&](const Script&, std::vector<HistoryEntry>& entries) {
        for (auto& entry : entries)
            if (confirmed.contains(entry.txid)) entry.height = 0;
    };
    const Hash256 fresh = btc::txid(s.chain.fund(s.receive(3), 1000));
    s.must_sync();
    EXPECT_TRUE(is_canonical(s.wallet, fresh));
    for (const Hash256& txid : confirmed) EXPECT_TRUE(find_canonical(s.wallet, txid)->position.confirmed());
}

}  // namespace
}  // namespace orvane::wallet
