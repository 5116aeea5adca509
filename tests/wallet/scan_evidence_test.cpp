// What a scan lets a server decide: an address is revealed only on the
// evidence of a transaction in hand that pays to it or spends from it;
// unconfirmed evidence, which costs nothing to invent, reaches only a bounded
// way past confirmed history; a confirmation needs a block with real work;
// and transaction data is charged against its budgets as it arrives.

#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

// A server that lists made-up transactions in the histories of chosen
// scripts and serves them by their txids.
class Liar {
public:
    explicit Liar(Scenario& s) : s_(s) {
        s_.source.tamper_history = [this](const Script& script, std::vector<HistoryEntry>& entries) {
            if (auto listed = extra_.find(script); listed != extra_.end())
                entries.insert(entries.end(), listed->second.begin(), listed->second.end());
        };
    }

    // Lists `txid` under `script`, as confirmed at `height` or unconfirmed (0).
    void list(const Script& script, const Hash256& txid, std::int64_t height = 0) {
        extra_[script].push_back({txid, height});
    }
    // A made-up unconfirmed payment to `script`, listed under it.
    // Its input spends a made-up coinbase, served too.
    Transaction pay(const Script& script, std::size_t witness_bytes = 1) {
        Transaction parent;
        btc::TxIn coinbase;
        coinbase.previous_output = {Hash256{}, 0xFFFFFFFF};
        coinbase.script_sig = Bytes{0x04, static_cast<std::uint8_t>(++serial_)};
        parent.input.push_back(coinbase);
        parent.output.push_back({6000, foreign_script()});
        s_.source.invented[btc::txid(parent)] = parent;
        Transaction tx = spend({OutPoint{btc::txid(parent), 0}}, {{5000, script}});
        tx.input[0].witness = {Bytes(witness_bytes, 0x01)};
        s_.source.invented[btc::txid(tx)] = tx;
        list(script, btc::txid(tx));
        return tx;
    }

private:
    Scenario& s_;
    std::map<Script, std::vector<HistoryEntry>> extra_;
    int serial_ = 0;
};

// A header changed by `edit`, then mined at `bits`, as a server with some
// hashing power would forge one.
template <class Edit>
void forge(HeaderBytes& bytes, std::uint32_t bits, Edit edit) {
    btc::BlockHeader header = *btc::BlockHeader::parse(bytes);
    edit(header);
    testing::mine_header(header, bits);
    bytes = header.serialize();
}

TEST(ScanEvidence, AClaimOfHistoryWithoutAPaymentRevealsNothing) {
    Scenario s;
    const Hash256 real = btc::txid(s.chain.fund(s.receive(2), 10'000));
    s.chain.mine();
    Liar liar(s);
    // Index 30 is claimed with the txid of the real payment to index 2, and
    // index 40 with a made-up transaction paying a script of nobody's.
    liar.list(s.receive(30), real, 1);
    const Transaction unrelated = liar.pay(foreign_script());
    liar.list(s.receive(40), btc::txid(unrelated));
    s.must_sync();
    EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), 2u);
    EXPECT_EQ(s.wallet.balance().confirmed, 10'000u);
    EXPECT_EQ(s.wallet.balance().untrusted_pending, 0u);
    // A transaction that neither pays nor spends from the wallet is not kept,
    // so lies cannot fill the wallet file either.
    EXPECT_FALSE(is_canonical(s.wallet, btc::txid(unrelated)));
    EXPECT_EQ(s.wallet.transactions().size(), 1u);
}

TEST(ScanEvidence, UnconfirmedPaymentsRevealOnlyWithinTheirReachOfConfirmedHistory) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> confirmed;  // a real confirmed payment at this receive index
        std::uint32_t unconfirmed;               // a made-up unconfirmed one at this index
        std::optional<std::uint32_t> revealed;   // afterwards
    };
    // The default reach is 20 indices past the highest confirmed one.
    const Case cases[] = {
        {"no history: 19 is within reach", std::nullopt, 19, 19},
        {"no history: 20 is not", std::nullopt, 20, std::nullopt},
        {"confirmed at 5: 25 is within reach", 5, 25, 25},
        {"confirmed at 5: 26 is not", 5, 26, 5},
        {"below the confirmed one", 5, 3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        if (c.confirmed) s.chain.fund(s.receive(*c.confirmed), 10'000);
        s.chain.mine();
        Liar liar(s);
        liar.pay(s.receive(c.unconfirmed));
        s.must_sync();
        EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), c.revealed);
    }

    // A wider reach, as a sync with a larger recovery depth uses.
    Scenario s;
    s.options.unconfirmed_reveal_reach = 50;
    Liar liar(s);
    liar.pay(s.receive(49));
    s.must_sync();
    EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), 49u);
}

TEST(ScanEvidence, RepeatingTheLieOverManySyncsNeverMovesTheRevealedIndexFurther) {
    // Honest history: receive 0 to 4 and change 0, confirmed. Each sync the
    // server makes up a payment to the last script the scan will ask about,
    // and one to the last index within the reach of confirmed history.
    Scenario s;
    for (std::uint32_t i = 0; i < 5; ++i) s.chain.fund(s.receive(i), 10'000 + i);
    s.chain.fund(s.address(KeychainKind::Internal, 0), 7'000);
    s.chain.mine();
    s.options.stop_gap = 50;
    s.must_sync();
    ASSERT_EQ(s.wallet.last_revealed_index(KeychainKind::External), 4u);
    ASSERT_EQ(s.wallet.last_revealed_index(KeychainKind::Internal), 0u);

    Liar liar(s);
    std::uint32_t window_end = 4 + 50;
    for (int sync = 0; sync < 10; ++sync) {
        SCOPED_TRACE(sync);
        liar.pay(s.receive(window_end));
        liar.pay(s.address(KeychainKind::Internal, 0 + 50));
        s.source.scripts_asked.clear();
        s.must_sync();
        EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), 4u);
        EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::Internal), 0u);
        // The made-up history still stretches the scan, by one stop gap per
        // lie, but reveals nothing.
        window_end += 50;
    }
    // Within reach, a lie moves the index once, and no further when repeated.
    for (int sync = 0; sync < 10; ++sync) {
        SCOPED_TRACE(sync);
        liar.pay(s.receive(4 + 20));
        s.must_sync();
        EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), 24u);
    }
    EXPECT_EQ(s.wallet.balance().confirmed, 10'000u * 5 + 10 + 7'000u);
}

TEST(ScanEvidence, ASpendFromAnAddressRevealsIt) {
    // The server leaves the payment to index 40 out of that script's history
    // but lists the transaction spending it: the spend, with the output it
    // spends fetched, is evidence enough.
    Scenario s;
    const Transaction funding = s.chain.fund(s.receive(40), 20'000);
    const Transaction spending = spend({OutPoint{btc::txid(funding), 0}}, {{15'000, foreign_script()}});
    s.chain.add_to_mempool(spending);
    s.chain.mine();
    s.options.stop_gap = 50;
    const Hash256 hidden = btc::txid(funding);
    s.source.tamper_history = [&](const Script&, std::vector<HistoryEntry>& entries) {
        std::erase_if(entries, [&](const HistoryEntry& entry) { return entry.txid == hidden; });
    };
    s.must_sync();
    EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), 40u);
}

TEST(ScanProofOfWork, EveryHeaderUsedCarriesRealWork) {
    struct Case {
        const char* name;
        std::function<void(Scenario&)> lie;
        const char* error;
    };
    const Case cases[] = {
        {"a tip mined below the floor",
         [](Scenario& s) {
             s.source.tamper_tip = [](ChainTip& tip) {
                 forge(tip.header, testing::BELOW_TEST_FLOOR_BITS, [](btc::BlockHeader&) {});
             };
         },
         "less work"},
        {"a confirmation's header whose hash misses its target",
         [](Scenario& s) {
             s.source.tamper_header = [](std::uint32_t height, HeaderBytes& bytes) {
                 if (height != 1) return;
                 btc::BlockHeader header = *btc::BlockHeader::parse(bytes);
                 do ++header.nonce;
                 while (btc::check_proof_of_work(header, header.bits));
                 bytes = header.serialize();
             };
         },
         "does not meet its own target"},
        {"a confirmation's header whose target is nonsense",
         [](Scenario& s) {
             s.source.tamper_header = [](std::uint32_t height, HeaderBytes& bytes) {
                 if (height != 1) return;
                 btc::BlockHeader header = *btc::BlockHeader::parse(bytes);
                 header.bits = 0;
                 bytes = header.serialize();
             };
         },
         "proof of work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.chain.fund(s.receive(0), 10'000);
        s.chain.mine();
        s.chain.mine_empty();
        c.lie(s);
        auto synced = s.sync();
        ASSERT_FALSE(synced.has_value());
        EXPECT_NE(synced.error().text().find(c.error), std::string::npos) << synced.error().text();
        EXPECT_TRUE(s.wallet.transactions().empty());
    }
}

// A made-up payment to index 30, "confirmed" in a block the server forges at
// its tip (a coinbase naming the tip's height, then the payment): only the
// work in that block stands between the lie and the wallet.
TEST(ScanProofOfWork, AForgedConfirmationCostsABlockAtTheFloor) {
    for (std::uint32_t bits : {testing::BELOW_TEST_FLOOR_BITS, testing::TEST_CHAIN_BITS}) {
        SCOPED_TRACE(bits);
        Scenario s;
        s.chain.fund(s.receive(0), 10'000);
        s.chain.mine();
        s.chain.mine_empty();
        Liar liar(s);
        const Transaction made_up = liar.pay(s.receive(30));
        const Hash256 txid = btc::txid(made_up);
        const std::uint32_t tip_height = s.chain.tip_height();
        s.source.tamper_history = [&, inner = s.source.tamper_history](const Script& script,
                                                                       std::vector<HistoryEntry>& entries) {
            inner(script, entries);
            for (auto& entry : entries)
                if (entry.txid == txid) entry.height = tip_height;
        };
        Transaction coinbase;
        coinbase.input.push_back(btc::TxIn{{Hash256{}, 0xFFFFFFFF}, btc::coinbase_height_prefix(tip_height), 0, {}});
        coinbase.input[0].script_sig.push_back(0x2a);
        coinbase.output.push_back({0, foreign_script()});
        const Hash256 coinbase_txid = btc::txid(coinbase);
        const Hash256 forged_block[] = {coinbase_txid, txid};
        s.source.tamper_tip = [&](ChainTip& tip) {
            forge(tip.header, bits,
                  [&](btc::BlockHeader& header) { header.merkle_root = btc::merkle_root(forged_block); });
        };
        s.source.tamper_coinbase = [&](std::uint32_t, CoinbaseProof& proof) {
            proof = {coinbase_txid, {txid}, coinbase};
        };
        // The made-up payment's proof is the only one the source has no branch for.
        s.source.tamper_proof = [&](MerkleProof& proof) {
            if (proof.branch.empty()) proof = {{coinbase_txid}, 1};
        };
        auto synced = s.sync();
        if (bits == testing::BELOW_TEST_FLOOR_BITS) {
            ASSERT_FALSE(synced.has_value());
            EXPECT_NE(synced.error().text().find("less work"), std::string::npos) << synced.error().text();
            EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), std::nullopt);
        } else {
            // At the floor the forgery passes: on mainnet the floor is a block's
            // worth of real mining, here it is a few hundred hashes.
            ASSERT_TRUE(synced.has_value()) << synced.error().text();
            EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), 30u);
        }
    }
}

TEST(ScanBudgets, TransactionDataIsChargedAsItArrives) {
    // 100 made-up transactions of about 2 kB each, listed on receive 0..99.
    struct Case {
        const char* name;
        std::size_t kept;
        std::size_t all;
        std::size_t most_handed_over;
    };
    const Case cases[] = {
        {"kept transactions", 20'000, 1'000'000, 10},
        {"all transactions", 1'000'000, 20'000, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        Liar liar(s);
        for (std::uint32_t i = 0; i < 100; ++i) liar.pay(s.receive(i), 2000);
        s.options.limits.max_kept_transaction_bytes = c.kept;
        s.options.limits.max_transaction_bytes = c.all;
        std::size_t handed_over = 0;
        s.source.tamper_transaction = [&](Transaction&) { ++handed_over; };
        auto synced = s.sync();
        ASSERT_FALSE(synced.has_value());
        EXPECT_EQ(synced.error().text(), "the server sent more transaction data than a wallet can hold");
        EXPECT_LE(handed_over, c.most_handed_over + 1) << "the fetch stops at the first transaction over budget";
    }
}

TEST(ScanBudgets, PreviousTransactionsCountTowardsAllButAreNotKept) {
    // One payment whose parent is large: the parent is charged to the budget
    // of everything fetched, not to the one of what the wallet keeps.
    Scenario s;
    Transaction parent;
    parent.input.push_back(btc::TxIn{{Hash256{{7}}, 0}, {}, 0xFFFFFFFD, {}});
    for (int i = 0; i < 100; ++i) parent.output.push_back({1000, Script(200, 0x51)});
    parent.output.push_back({50'000, foreign_script()});
    s.source.invented[btc::txid(parent)] = parent;
    const Transaction payment = spend({OutPoint{btc::txid(parent), 100}}, {{40'000, s.receive(0)}});
    s.source.invented[btc::txid(payment)] = payment;
    Liar liar(s);
    liar.list(s.receive(0), btc::txid(payment));

    s.options.limits.max_kept_transaction_bytes = 1'000;
    s.must_sync();
    EXPECT_EQ(s.wallet.calculate_fee(payment).value_or(0), 10'000u);
    EXPECT_EQ(s.stored.tx_graph.txs.size(), 1u) << "the parent's outputs are kept, not the parent";

    Scenario small;
    small.source.invented = s.source.invented;
    Liar again(small);
    again.list(small.receive(0), btc::txid(payment));
    small.options.limits.max_transaction_bytes = 10'000;
    auto synced = small.sync();
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().text(), "the server sent more transaction data than a wallet can hold");
}

}  // namespace
}  // namespace orvane::wallet
