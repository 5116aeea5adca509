// The wallet rebuilt from what it staged: every step's change set, merged,
// must load into the same wallet; foreign or broken change sets are refused
// or loaded cleanly.

#include "orvane/btc/psbt.hpp"
#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

[[nodiscard]] Result<std::optional<Wallet>> load(const ChangeSet& stored, const Keys& keys,
                                                 Network network = Network::bitcoin) {
    Wallet::LoadParams params;
    params.external_descriptor = keys.external;
    params.internal_descriptor = keys.internal;
    params.network = network;
    params.extract_keys = true;
    return Wallet::load(stored, params);
}

std::vector<std::tuple<Hash256, std::optional<ConfirmationBlockTime>, std::optional<std::uint64_t>>> history(
    const Wallet& wallet) {
    std::vector<std::tuple<Hash256, std::optional<ConfirmationBlockTime>, std::optional<std::uint64_t>>> rows;
    for (const auto& tx : wallet.transactions()) rows.emplace_back(tx.txid, tx.position.anchor, tx.position.last_seen);
    return rows;
}

void expect_same(const Wallet& loaded, const Wallet& live) {
    const Balance a = loaded.balance();
    const Balance b = live.balance();
    EXPECT_EQ(a.confirmed, b.confirmed);
    EXPECT_EQ(a.trusted_pending, b.trusted_pending);
    EXPECT_EQ(a.untrusted_pending, b.untrusted_pending);
    EXPECT_EQ(a.immature, b.immature);
    EXPECT_EQ(history(loaded), history(live));
    for (KeychainKind kind : ALL_KEYCHAINS) EXPECT_EQ(loaded.last_revealed_index(kind), live.last_revealed_index(kind));
    EXPECT_EQ(loaded.local_chain().blocks(), live.local_chain().blocks());
    EXPECT_EQ(loaded.list_outputs().size(), live.list_outputs().size());
    for (const auto& tx : live.transactions()) {
        EXPECT_EQ(loaded.sent_and_received(*tx.tx), live.sent_and_received(*tx.tx));
        EXPECT_EQ(loaded.calculate_fee(*tx.tx).value_or(0), live.calculate_fee(*tx.tx).value_or(0));
    }
}

TEST(Persistence, EveryStepRoundTrips) {
    Scenario s;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        s.persist();
        auto loaded = load(s.stored, s.keys);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
        ASSERT_TRUE(loaded->has_value());
        expect_same(**loaded, s.wallet);
        EXPECT_TRUE((*loaded)->staged().empty());  // loading stages nothing
    };
    check("created");
    ASSERT_TRUE(s.wallet.reveal_next_address(KeychainKind::External).has_value());
    ASSERT_TRUE(s.wallet.reveal_next_address(KeychainKind::External).has_value());
    check("two addresses revealed");

    // One receipt to a revealed address, one to a lookahead address.
    s.chain.fund(s.receive(0), 100'000);
    s.chain.fund(s.receive(7), 20'000);
    s.must_sync();
    check("pending receipts");
    EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), 7u);

    s.chain.mine();
    s.now += 600;
    s.must_sync();
    check("confirmed");

    auto psbt = s.wallet.build_tx({{{foreign_script(), 70'000}}, false, std::nullopt, 1000});
    ASSERT_TRUE(psbt.has_value()) << psbt.error().text();
    check("change address revealed");
    EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::Internal), 0u);

    ASSERT_TRUE(s.wallet.sign(*psbt).value_or(false));
    auto tx = btc::extract_transaction(*psbt);
    ASSERT_TRUE(tx.has_value());
    s.now += 10;
    s.wallet.apply_unconfirmed_tx(*tx, s.now);
    check("payment published");
    EXPECT_GT(s.wallet.balance().trusted_pending, 0u);

    s.chain.add_to_mempool(*tx);
    s.chain.mine();
    s.chain.reorg_from(s.chain.tip_height());
    s.chain.mine_empty();
    s.chain.mine_empty();
    s.now += 600;
    s.must_sync();
    check("payment confirmed, then reorganised out");

    // The loaded wallet signs with the keys it was given back.
    auto loaded = load(s.stored, s.keys);
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    Wallet& again = **loaded;
    auto next = again.build_tx({{{foreign_script(), 10'000}}, false, std::nullopt, 1000});
    ASSERT_TRUE(next.has_value()) << next.error().text();
    EXPECT_TRUE(again.sign(*next).value_or(false));

    // A watch-only load of the same change set sees the same wallet.
    Keys watch{public_form(s.keys.external), public_form(s.keys.internal), {}};
    auto watching = load(s.stored, watch);
    ASSERT_TRUE(watching.has_value() && watching->has_value()) << (watching ? "" : watching.error().text());
    expect_same(**watching, s.wallet);
    auto unsigned_psbt = (*watching)->build_tx({{{foreign_script(), 10'000}}, false, std::nullopt, 1000});
    ASSERT_TRUE(unsigned_psbt.has_value());
    EXPECT_FALSE((*watching)->sign(*unsigned_psbt).value_or(true));
}

TEST(Persistence, ForeignOrIncompleteChangeSetsAreRefused) {
    Scenario s;
    s.chain.fund(s.receive(0), 10'000);
    s.must_sync();
    const Keys other = random_keys();
    const Keys swapped{s.keys.internal, s.keys.external, {}};

    struct Case {
        const char* name;
        std::function<void(ChangeSet&)> edit;
        const Keys* keys;
        Network network;
    };
    const Case cases[] = {
        {"other descriptors", [](ChangeSet&) {}, &other, Network::bitcoin},
        {"keychains swapped", [](ChangeSet&) {}, &swapped, Network::bitcoin},
        {"other network", [](ChangeSet&) {}, &s.keys, Network::testnet},
        {"stored for another network", [](ChangeSet& c) { c.network = Network::testnet; }, &s.keys, Network::bitcoin},
        {"no change descriptor", [](ChangeSet& c) { c.change_descriptor.reset(); }, &s.keys, Network::bitcoin},
        {"no network", [](ChangeSet& c) { c.network.reset(); }, &s.keys, Network::bitcoin},
        {"unreadable descriptor", [](ChangeSet& c) { c.descriptor = "wpkh(nonsense)"; }, &s.keys, Network::bitcoin},
        {"stored descriptors of another wallet",
         [&](ChangeSet& c) {
             c.descriptor = public_form(other.external);
             c.change_descriptor = public_form(other.internal);
         },
         &s.keys, Network::bitcoin},
        {"no genesis block", [](ChangeSet& c) { c.local_chain.blocks.erase(0); }, &s.keys, Network::bitcoin},
        {"genesis block removed", [](ChangeSet& c) { c.local_chain.blocks[0] = std::nullopt; }, &s.keys,
         Network::bitcoin},
        {"genesis of another network",
         [](ChangeSet& c) { c.local_chain.blocks[0] = btc::genesis_hash(Network::testnet); }, &s.keys,
         Network::bitcoin},
        {"revealed index beyond the derivable range",
         [&](ChangeSet& c) {
             c.indexer.last_revealed[s.wallet.index().descriptor(KeychainKind::External).id()] = 0x80000000u;
         },
         &s.keys, Network::bitcoin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeSet stored = s.stored;
        c.edit(stored);
        auto loaded = load(stored, *c.keys, c.network);
        EXPECT_FALSE(loaded.has_value());
    }

    // Nothing stored yet: no wallet, and no error.
    ChangeSet empty;
    auto none = load(empty, s.keys);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    ChangeSet chain_only;
    chain_only.local_chain = s.stored.local_chain;
    chain_only.tx_graph = s.stored.tx_graph;
    none = load(chain_only, s.keys);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

// Change sets whose parts do not fit together (as a damaged or hand-edited
// file might hold) load, and every query works on what they name.
TEST(Persistence, InconsistentChangeSetsLoadCleanly) {
    Scenario s;
    const Transaction receipt = s.chain.fund(s.receive(0), 40'000);
    const Transaction conflicting = spend({receipt.input[0].previous_output}, {{39'000, s.receive(1)}});
    s.chain.mine();
    s.must_sync();
    const Hash256 receipt_id = btc::txid(receipt);
    const Hash256 unknown{{0xAB}};
    const BlockId tip = s.wallet.local_chain().tip();
    const ConfirmationBlockTime stray_anchor{BlockId{tip.height, Hash256{{0x01}}}, 5};
    const ConfirmationBlockTime real_anchor = *find_canonical(s.wallet, receipt_id)->position.anchor;

    struct Case {
        const char* name;
        std::function<void(ChangeSet&)> edit;
    };
    const Case cases[] = {
        {"anchor of an unknown transaction", [&](ChangeSet& c) { c.tx_graph.anchors.emplace(real_anchor, unknown); }},
        {"anchor in a block off the chain",
         [&](ChangeSet& c) { c.tx_graph.anchors.emplace(stray_anchor, receipt_id); }},
        {"anchor above the tip",
         [&](ChangeSet& c) {
             c.tx_graph.anchors.emplace(ConfirmationBlockTime{BlockId{tip.height + 100, Hash256{{2}}}, 1}, receipt_id);
         }},
        {"times of an unknown transaction",
         [&](ChangeSet& c) {
             c.tx_graph.last_seen[unknown] = 1;
             c.tx_graph.last_evicted[unknown] = 2;
             c.tx_graph.first_seen[unknown] = 1;
         }},
        {"output of an unknown transaction",
         [&](ChangeSet& c) {
             c.tx_graph.txouts[OutPoint{unknown, 7}] = TxOut{5, s.receive(2)};
         }},
        {"output contradicting the full transaction",
         [&](ChangeSet& c) {
             c.tx_graph.txouts[OutPoint{receipt_id, 0}] = TxOut{1, foreign_script()};
         }},
        {"transactions without times or anchors", [&](ChangeSet& c) { c.tx_graph.anchors.clear(); }},
        {"spender of a missing output",
         [&](ChangeSet& c) {
             Transaction orphan = spend({OutPoint{receipt_id, 5}, OutPoint{unknown, 0}}, {{1000, s.receive(3)}});
             c.tx_graph.txs.insert(std::make_shared<const Transaction>(orphan));
             c.tx_graph.last_seen[btc::txid(orphan)] = 10;
         }},
        {"conflicting transactions both anchored in the chain",
         [&](ChangeSet& c) {
             c.tx_graph.txs.insert(std::make_shared<const Transaction>(conflicting));
             c.tx_graph.anchors.emplace(real_anchor, btc::txid(conflicting));
         }},
        {"keychain entries of unknown descriptors",
         [&](ChangeSet& c) {
             c.indexer.last_revealed[unknown] = 0x7FFFFFFF;
             c.indexer.spk_cache[unknown][3] = foreign_script();
         }},
        {"removed heights and a gap below the tip",
         [&](ChangeSet& c) {
             c.local_chain.blocks[tip.height + 5] = std::nullopt;
             c.local_chain.blocks[tip.height + 9] = Hash256{{9}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeSet stored = s.stored;
        c.edit(stored);
        auto loaded = load(stored, s.keys);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
        ASSERT_TRUE(loaded->has_value());
        Wallet& wallet = **loaded;
        // Every query answers, whatever it answers.
        Balance balance = wallet.balance();
        EXPECT_LE(balance.total(), 40'000u + 39'000u + 5u);
        for (const auto& tx : wallet.transactions()) {
            (void)wallet.sent_and_received(*tx.tx);
            (void)wallet.calculate_fee(*tx.tx);
        }
        (void)wallet.list_outputs();
        (void)wallet.full_scan_request();
        (void)wallet.build_tx({{{foreign_script(), 1000}}, false, std::nullopt, 1000});
        // A fresh scan still applies on top of it (a chain that does not
        // connect is refused, not crashed on).
        auto update = full_scan(wallet.full_scan_request(), s.source, s.options);
        ASSERT_TRUE(update.has_value()) << update.error().text();
        (void)wallet.apply_update(*update);
    }
}

}  // namespace
}  // namespace orvane::wallet
