// What a scan believes of a server's tip: its height only as far as the
// coinbase the header commits to names it, and nothing above the tip of the
// last update, so that a lie about the tip goes with the next honest scan.

#include "orvane/wallet/tip_proof.hpp"
#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

// A wallet with confirmed payments in blocks 1 to 3 and an empty block 4 on
// top: tip 4.
struct Confirmed {
    Scenario s;
    std::vector<Hash256> paid;

    Confirmed() {
        for (std::uint32_t i = 0; i < 3; ++i) {
            paid.push_back(btc::txid(s.chain.fund(s.receive(i), 10'000 + i)));
            s.chain.mine();
        }
        s.chain.mine_empty();
        s.must_sync();
        s.source.coinbases_asked.clear();
    }
    std::uint32_t confirmations_of(const Hash256& txid) const {
        auto tx = find_canonical(s.wallet, txid);
        return tx ? confirmations(s.wallet, tx->position) : 0;
    }
    std::uint32_t tip() const { return s.wallet.local_chain().tip().height; }
};

// A block the server mines itself at the chain's target, on top of the real
// tip, holding only the given coinbase: what a liar with some hashing power
// can pass off, and what a check of the coinbase must judge.
void claim_forged_tip(Scenario& s, std::uint32_t height, const Transaction& coinbase) {
    const Hash256 txid = btc::txid(coinbase);
    s.source.tamper_tip = [&s, height, txid](ChainTip& tip) {
        btc::BlockHeader header = *btc::BlockHeader::parse(tip.header);
        header.prev_block = header.hash();
        header.merkle_root = txid;
        testing::mine_header(header);
        tip = {height, header.serialize()};
    };
    s.source.tamper_coinbase = [txid, coinbase](std::uint32_t, CoinbaseProof& proof) { proof = {txid, {}, coinbase}; };
}

// The source serves the coinbase of the real block at `height`, whatever
// height it is asked about: a liar passing that block's header off at
// another height answers so.
void serve_coinbase_of(Scenario& s, std::uint32_t height) {
    s.source.tamper_coinbase = [&s, height](std::uint32_t, CoinbaseProof& proof) {
        const auto& block = s.chain.block(height);
        proof = {block.txids.front(), block.branches.front(), *s.chain.transaction(block.txids.front())};
    };
}

Transaction coinbase_with_script(Bytes script_sig) {
    Transaction tx;
    tx.input.push_back(btc::TxIn{{Hash256{}, 0xFFFFFFFF}, std::move(script_sig), 0xFFFFFFFF, {}});
    tx.output.push_back({0, foreign_script()});
    return tx;
}

TEST(TipProof, AnHonestTipIsProvenByItsCoinbase) {
    Confirmed w;
    w.s.chain.mine_empty();
    auto tip = prove_tip(w.s.source, w.s.chain.block(0).header.hash(), testing::TEST_CHAIN_BITS);
    ASSERT_TRUE(tip.has_value()) << tip.error().text();
    EXPECT_EQ(tip->height, 5u);
    EXPECT_EQ(tip->header, w.s.chain.block(5).header);
    EXPECT_EQ(w.s.source.coinbases_asked, (std::vector<std::uint32_t>{5}));

    // The genesis block needs no coinbase: it is the wallet's own or nothing.
    Scenario fresh;
    auto genesis = prove_tip(fresh.source, fresh.chain.block(0).header.hash(), testing::TEST_CHAIN_BITS);
    ASSERT_TRUE(genesis.has_value()) << genesis.error().text();
    EXPECT_EQ(genesis->height, 0u);
    EXPECT_TRUE(fresh.source.coinbases_asked.empty());
    auto other = prove_tip(fresh.source, Hash256{}, testing::TEST_CHAIN_BITS);
    ASSERT_FALSE(other.has_value());
    EXPECT_NE(other.error().text().find("genesis"), std::string::npos) << other.error().text();
}

// Each lie fails the scan; the wallet keeps the tip and confirmations it had.
TEST(TipProof, AClaimedHeightThatIsNotProvenFailsTheScan) {
    struct Case {
        const char* name;
        std::function<void(Confirmed&)> lie;
        const char* error;
    };
    const Case cases[] = {
        {"the real tip's header a million blocks higher",
         [](Confirmed& w) {
             w.s.source.tamper_tip = [](ChainTip& tip) { tip.height += 1'000'000; };
             serve_coinbase_of(w.s, 4);
         },
         "the coinbase names another height"},
        {"the real tip's header one block higher",
         [](Confirmed& w) {
             w.s.source.tamper_tip = [](ChainTip& tip) { tip.height += 1; };
             serve_coinbase_of(w.s, 4);
         },
         "the coinbase names another height"},
        {"the header of block 2 claimed as the tip at 4",
         [](Confirmed& w) {
             w.s.source.tamper_tip = [&w](ChainTip& tip) { tip.header = w.s.chain.block(2).header.serialize(); };
             serve_coinbase_of(w.s, 2);
         },
         "the coinbase names another height"},
        {"the header of block 2 claimed as the tip at 4, with block 4's coinbase",
         [](Confirmed& w) {
             w.s.source.tamper_tip = [&w](ChainTip& tip) { tip.header = w.s.chain.block(2).header.serialize(); };
         },
         "not the one the tip header commits to"},
        {"the coinbase of the block below", [](Confirmed& w) { serve_coinbase_of(w.s, 3); },
         "not the one the tip header commits to"},
        {"a txid the coinbase served does not have",
         [](Confirmed& w) {
             w.s.source.tamper_coinbase = [](std::uint32_t, CoinbaseProof& proof) {
                 proof.transaction.input[0].script_sig.push_back(0x00);
             };
         },
         "another transaction for the coinbase"},
        {"the block's second transaction at position 0",
         [](Confirmed& w) {
             w.s.source.tamper_coinbase = [&w](std::uint32_t, CoinbaseProof& proof) {
                 const auto& block = w.s.chain.block(3);
                 proof = {block.txids[1], block.branches[1], *w.s.chain.transaction(block.txids[1])};
             };
         },
         "not a coinbase"},
        {"a branch that leads elsewhere",
         [](Confirmed& w) {
             w.s.source.tamper_coinbase = [](std::uint32_t, CoinbaseProof& proof) {
                 proof.branch.push_back(proof.txid);
             };
         },
         "not the one the tip header commits to"},
        {"no coinbase at all", [](Confirmed& w) { w.s.source.tamper_tip = [](ChainTip& tip) { tip.height = 40; }; },
         "no block at height 40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Confirmed w;
        const ChangeSet stored = w.s.stored;
        c.lie(w);
        const std::size_t histories_asked = w.s.source.scripts_asked.size();
        auto synced = w.s.sync();
        ASSERT_FALSE(synced.has_value());
        EXPECT_NE(synced.error().text().find("the server could not prove its tip height"), std::string::npos)
            << synced.error().text();
        EXPECT_NE(synced.error().text().find(c.error), std::string::npos) << synced.error().text();
        // Nothing else was asked, and nothing changed.
        EXPECT_EQ(w.s.source.scripts_asked.size(), histories_asked);
        EXPECT_EQ(w.tip(), 4u);
        EXPECT_EQ(w.confirmations_of(w.paid[0]), 4u);
        EXPECT_TRUE(w.s.wallet.staged().empty());
    }
}

// A forged block at the floor: what its coinbase must say for it to pass.
TEST(TipProof, AForgedTipMustNameItsHeightExactlyAsConsensusWritesIt) {
    struct Case {
        const char* name;
        std::uint32_t height;
        Bytes script_sig;
        bool believed;
    };
    const Case cases[] = {
        {"5 as OP_5", 5, {0x55, 0x01, 0x2a}, true},
        {"5 as a one-byte push", 5, {0x01, 0x05, 0x2a}, false},
        {"17 as a one-byte push", 17, {0x01, 0x11, 0x2a}, true},
        {"17 as a two-byte push", 17, {0x02, 0x11, 0x00, 0x2a}, false},
        {"128 with its sign byte", 128, {0x02, 0x80, 0x00, 0x2a}, true},
        {"128 without it, which reads as -0", 128, {0x01, 0x80, 0x2a}, false},
        {"6 for a block claimed at 5", 5, {0x56, 0x01, 0x2a}, false},
        {"an empty script", 5, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Confirmed w;
        claim_forged_tip(w.s, c.height, coinbase_with_script(c.script_sig));
        auto synced = w.s.sync();
        EXPECT_EQ(synced.has_value(), c.believed) << (synced ? "" : synced.error().text());
        EXPECT_EQ(w.tip(), c.believed ? c.height : 4u);
    }
}

TEST(TipProof, ACoinbaseOfSixtyFourBytesIsRefused) {
    // With no output script, the input script's length n sets the size:
    // 4 + 1 + 36 + 1 + n + 4 + 1 + (8 + 1) + 4 bytes = 60 + n.
    Transaction sixty_four = coinbase_with_script({0x55});
    sixty_four.output[0].script_pubkey.clear();
    sixty_four.input[0].script_sig.resize(64 - 60, 0x2a);
    ASSERT_EQ(btc::encode_transaction(sixty_four, btc::WitnessEncoding::omit).size(), 64u);
    Confirmed w;
    claim_forged_tip(w.s, 5, sixty_four);
    auto synced = w.s.sync();
    ASSERT_FALSE(synced.has_value());
    EXPECT_NE(synced.error().text().find("64-byte"), std::string::npos) << synced.error().text();
    EXPECT_EQ(w.tip(), 4u);
}

// A wallet whose chain holds a checkpoint far above the real tip, as an
// earlier build kept from a lying server: confirmation counts inflated, and
// every payment built with the lie as its lock time.
TEST(TipProof, OneHonestScanBringsBackATipAnEarlierLieRaised) {
    Confirmed w;
    const Hash256 real_tip = w.s.chain.block(4).header.hash();
    ScanUpdate lie;
    lie.chain = {{4, real_tip}, {1'000'004, real_tip}};
    ASSERT_TRUE(w.s.wallet.apply_update(lie).has_value());
    w.s.persist();
    ASSERT_EQ(w.tip(), 1'000'004u);
    ASSERT_EQ(w.confirmations_of(w.paid[0]), 1'000'004u);

    w.s.chain.mine_empty();
    w.s.must_sync();
    EXPECT_EQ(w.tip(), 5u);
    EXPECT_EQ(w.s.wallet.local_chain().tip().hash, w.s.chain.block(5).header.hash());
    EXPECT_EQ(w.confirmations_of(w.paid[0]), 5u);
    EXPECT_EQ(w.confirmations_of(w.paid[2]), 3u);
    // The lie leaves what is stored too.
    ASSERT_TRUE(w.s.last_staged.local_chain.blocks.contains(1'000'004));
    EXPECT_FALSE(w.s.last_staged.local_chain.blocks.at(1'000'004).has_value());
    EXPECT_FALSE(w.s.wallet.local_chain().hash_at(1'000'004).has_value());
}

// A server may prove a real tip lower than ours (it lags, or it chose an
// older block). What lies above it is no longer stood on: confirmations
// there wait for the next scan that reaches them, one honest scan later.
TEST(TipProof, ALowerProvenTipWithdrawsConfirmationsOnlyUntilTheNextScanThatReachesThem) {
    Confirmed w;
    // Two blocks behind: its tip is block 2, and the payment of block 3 is in
    // its mempool still.
    w.s.source.tamper_tip = [&w](ChainTip& tip) { tip = {2, w.s.chain.block(2).header.serialize()}; };
    w.s.source.tamper_history = [](const Script&, std::vector<HistoryEntry>& entries) {
        for (auto& entry : entries)
            if (entry.height > 2) entry.height = 0;
    };
    w.s.must_sync();
    EXPECT_EQ(w.tip(), 2u);
    EXPECT_EQ(w.confirmations_of(w.paid[0]), 2u);
    EXPECT_EQ(w.confirmations_of(w.paid[2]), 0u);
    EXPECT_EQ(w.s.wallet.balance().confirmed, 10'000u + 10'001u);
    EXPECT_EQ(w.s.wallet.balance().untrusted_pending, 10'002u);

    w.s.source.tamper_tip = nullptr;
    w.s.source.tamper_history = nullptr;
    w.s.must_sync();
    EXPECT_EQ(w.tip(), 4u);
    EXPECT_EQ(w.confirmations_of(w.paid[2]), 2u);
    EXPECT_EQ(w.s.wallet.balance().confirmed, 10'000u + 10'001u + 10'002u);
    EXPECT_EQ(w.s.wallet.balance().untrusted_pending, 0u);
}

}  // namespace
}  // namespace orvane::wallet
