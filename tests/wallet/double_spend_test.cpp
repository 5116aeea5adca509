// A payment of the wallet's that spends a receipt of others can never
// confirm once a confirmed transaction spends what the receipt spends; no
// script of the wallet shows that transaction, so a scan looks for it in the
// history of the receipt's own inputs, and proves its confirmation.

#include <algorithm>
#include <functional>

#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

const Script PAYER_SCRIPT{0x51};  // what the memory chain's outside coins pay

// A confirmed coin, an unconfirmed receipt from an outside coin, and a
// payment of the wallet's spending both, which no server has.
struct Phantom {
    Scenario s;
    OutPoint coin;
    OutPoint payer_coin;
    Transaction receipt;
    Transaction payment;

    Phantom() {
        const Transaction funding = s.chain.fund(s.receive(0), 100'000);
        s.chain.mine();
        coin = {btc::txid(funding), 0};
        payer_coin = s.chain.external_coin(60'000);
        receipt = spend({payer_coin}, {{50'000, s.receive(1)}});
        s.chain.add_to_mempool(receipt);
        s.must_sync();
        payment =
            signed_by(s.wallet, spend({coin, {btc::txid(receipt), 0}},
                                      {{120'000, foreign_script()}, {29'000, s.address(KeychainKind::Internal, 0)}}));
        s.wallet.apply_unconfirmed_tx(payment, s.now);
        s.now += 60;
    }

    // The payer spends its coin again, and that is mined.
    Hash256 double_spend_mined() {
        const Transaction again = spend({payer_coin}, {{59'000, foreign_script(7)}});
        s.chain.evict(btc::txid(receipt));
        s.chain.add_to_mempool(again);
        s.chain.mine();
        return btc::txid(again);
    }

    ScanUpdate scan() {
        s.options.start_time = s.now;
        auto update = full_scan(s.wallet.full_scan_request(), s.source, s.options);
        if (!update) throw std::runtime_error(update.error().text());
        return std::move(*update);
    }

    bool payer_asked() const {
        return std::ranges::find(s.source.scripts_asked, PAYER_SCRIPT) != s.source.scripts_asked.end();
    }
};

TEST(DoubleSpendSearch, AProvenDoubleSpendOfAReceiptTakesThePaymentOnItAndTheCoinComesBack) {
    Phantom p;
    const Hash256 again = p.double_spend_mined();
    const ScanUpdate update = p.scan();
    EXPECT_EQ(update.double_spent, std::set<Hash256>{btc::txid(p.receipt)});
    EXPECT_TRUE(
        std::ranges::any_of(p.s.source.proofs_asked, [&](const ProofRequest& proof) { return proof.txid == again; }));
    // Evidence only: the double spend itself is not the wallet's to keep.
    EXPECT_FALSE(std::ranges::any_of(update.graph.txs, [&](const SharedTx& tx) { return btc::txid(*tx) == again; }));

    ASSERT_TRUE(p.s.wallet.apply_update(update).has_value());
    const Hash256 queued[] = {btc::txid(p.payment)};
    const Forgotten forgotten = p.s.wallet.forget_stale_unconfirmed(queued, update.double_spent);
    EXPECT_EQ(forgotten.txids, (std::set<Hash256>{btc::txid(p.receipt), btc::txid(p.payment)}));
    const Balance balance = p.s.wallet.balance();
    EXPECT_EQ(balance.confirmed, 100'000u);
    EXPECT_EQ(balance.total(), 100'000u);
    EXPECT_EQ(p.s.wallet.transactions().size(), 1u);
}

// Without proof of a confirmed double spend the payment stays, and a
// receipt still shown costs no request at all.
TEST(DoubleSpendSearch, NoProvenDoubleSpendLeavesThePaymentAndTheScanSucceeds) {
    struct Case {
        const char* name;
        std::function<void(Phantom&)> play;
        bool asks_payer;
    };
    const Case cases[] = {
        {"the receipt is still shown", [](Phantom&) {}, false},
        {"the double spend waits in the mempool",
         [](Phantom& p) {
             p.s.chain.evict(btc::txid(p.receipt));
             p.s.chain.add_to_mempool(spend({p.payer_coin}, {{59'000, foreign_script(7)}}));
         },
         true},
        {"the receipt was only dropped", [](Phantom& p) { p.s.chain.evict(btc::txid(p.receipt)); }, true},
        {"the double spend's proof does not prove",
         [](Phantom& p) {
             p.double_spend_mined();
             p.s.source.tamper_proof = [](MerkleProof& proof) { proof.position ^= 1; };
         },
         true},
        {"the payer's history is past the bound",
         [](Phantom& p) {
             p.double_spend_mined();
             p.s.options.limits.max_history_per_script = 1;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Phantom p;
        c.play(p);
        const ScanUpdate update = p.scan();
        EXPECT_TRUE(update.double_spent.empty());
        EXPECT_EQ(p.payer_asked(), c.asks_payer);
        ASSERT_TRUE(p.s.wallet.apply_update(update).has_value());
        const Hash256 queued[] = {btc::txid(p.payment)};
        EXPECT_FALSE(
            p.s.wallet.forget_stale_unconfirmed(queued, update.double_spent).txids.contains(btc::txid(p.payment)));
        EXPECT_TRUE(is_canonical(p.s.wallet, btc::txid(p.payment)));
    }
}

}  // namespace
}  // namespace orvane::wallet
