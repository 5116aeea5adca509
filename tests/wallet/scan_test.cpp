// Full scans: how far each keychain is searched, and what a lying or broken
// server can and cannot make the wallet believe.

#include <chrono>

#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

// The scripts of a keychain that the scan asked about, in order.
std::vector<std::uint32_t> asked_indices(const Scenario& s, KeychainKind kind) {
    std::map<Script, std::uint32_t> by_script;
    for (std::uint32_t i = 0; i < 200; ++i) by_script.emplace(s.address(kind, i), i);
    std::vector<std::uint32_t> indices;
    for (const auto& script : s.source.scripts_asked)
        if (auto at = by_script.find(script); at != by_script.end()) indices.push_back(at->second);
    return indices;
}

std::vector<std::uint32_t> up_to(std::uint32_t last) {
    std::vector<std::uint32_t> indices(last + 1);
    for (std::uint32_t i = 0; i <= last; ++i) indices[i] = i;
    return indices;
}

TEST(ScanGap, StopGapDecidesHowFarAKeychainIsSearched) {
    struct Case {
        const char* name;
        std::uint32_t reveal;                 // addresses revealed before the scan
        std::vector<std::uint32_t> payments;  // receive indices paid
        std::uint64_t stop_gap;
        std::uint32_t last_asked;                    // on the receive keychain
        std::optional<std::uint32_t> last_revealed;  // afterwards
        std::uint64_t balance;
    };
    const Case cases[] = {
        {"no history: 0 to 49 asked", 0, {}, 50, 49, std::nullopt, 0},
        {"payment to index 49 is found", 0, {49}, 50, 99, 49, 1000},
        {"payment to index 50 is not", 0, {50}, 50, 49, std::nullopt, 0},
        {"index 0 used: the scan reaches 50", 0, {0}, 50, 50, 0, 1000},
        {"revealed range longer than the gap", 80, {79}, 20, 99, 79, 1000},
        {"revealed range without history", 80, {}, 20, 79, 79, 0},
        {"gap of one", 0, {0, 1, 3}, 1, 2, 1, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        for (std::uint32_t i = 0; i < c.reveal; ++i) ASSERT_TRUE(s.wallet.reveal_next_address(KeychainKind::External));
        for (std::uint32_t index : c.payments) s.chain.fund(s.receive(index), 1000);
        s.chain.mine();
        s.options.stop_gap = c.stop_gap;
        s.must_sync();
        EXPECT_EQ(asked_indices(s, KeychainKind::External), up_to(c.last_asked));
        EXPECT_EQ(asked_indices(s, KeychainKind::Internal), up_to(static_cast<std::uint32_t>(c.stop_gap - 1)));
        EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::External), c.last_revealed);
        EXPECT_EQ(s.wallet.balance().confirmed, c.balance);
    }
}

TEST(ScanGap, BatchesAreOfTwentyScriptsAndTheKeychainsShareRoundTrips) {
    Scenario s;
    s.chain.mine_empty();
    s.must_sync();
    // The tip and the two of its proof (its coinbase's txid and branch, then
    // the coinbase), then three round trips each carrying a batch of either
    // keychain (20 + 20 + 10 scripts each). The tip names the genesis block
    // as its parent, so no header is asked for.
    EXPECT_EQ(s.source.round_trips, 3u + 3u);
    EXPECT_EQ(s.source.coinbases_asked, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(s.source.scripts_asked.size(), 2u * 50u);
}

// A server that claims history for every script cannot keep the scan going.
TEST(ScanGap, HistoryForEveryScriptEndsInAnError) {
    Scenario s;
    const Hash256 txid = btc::txid(s.chain.fund(s.receive(0), 1000));
    s.source.tamper_history = [&](const Script&, std::vector<HistoryEntry>& entries) {
        if (entries.empty()) entries.push_back({txid, 0});
    };
    const auto start = std::chrono::steady_clock::now();
    auto synced = s.sync();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_FALSE(synced.has_value());
    EXPECT_NE(synced.error().text().find("too many addresses"), std::string::npos) << synced.error().text();
    // Bounded by the engine's default limits: the stop gap plus 25,000
    // scripts of each keychain, which are scanned together.
    const ScanLimits limits;
    EXPECT_EQ(s.source.scripts_asked.size(), 2 * (s.options.stop_gap + limits.extra_scripts_per_keychain));
    std::cout << "[ scan bound ] " << s.source.scripts_asked.size() << " scripts in " << elapsed.count() << " ms\n";
    EXPECT_EQ(s.wallet.balance().total(), 0u);
}

// A header changed by `edit`, then mined again, as a server with a little
// hashing power would forge one.
template <class Edit>
void remine(HeaderBytes& bytes, Edit edit) {
    btc::BlockHeader header = *btc::BlockHeader::parse(bytes);
    edit(header);
    testing::mine_header(header, header.bits);
    bytes = header.serialize();
}

// Set-up shared by the lying-server cases: a wallet payment confirmed in
// block 1 that pays two receive addresses, under a tip at height 2.
struct Confirmed {
    Scenario s;
    Transaction tx;
    Hash256 txid;
    Confirmed() {
        OutPoint coin = s.chain.external_coin(10'000);
        tx = spend({coin}, {{4000, s.receive(0)}, {5000, s.receive(1)}});
        txid = btc::txid(tx);
        s.chain.add_to_mempool(tx);
        s.chain.mine();
        s.chain.mine_empty();
    }
};

TEST(ScanLies, NeverYieldAFalseConfirmation) {
    struct Case {
        const char* name;
        std::function<void(Confirmed&)> lie;
        const char* error;  // nullptr: the scan succeeds but must not confirm
    };
    const Case cases[] = {
        {"another transaction for the txid",
         [](Confirmed& c) { c.s.source.tamper_transaction = [](Transaction& tx) { tx.lock_time ^= 1; }; },
         "another transaction"},
        {"bad merkle branch",
         [](Confirmed& c) { c.s.source.tamper_proof = [](MerkleProof& proof) { proof.branch.at(0).bytes[0] ^= 1; }; },
         "could not prove"},
        {"wrong position in the block",
         [](Confirmed& c) { c.s.source.tamper_proof = [](MerkleProof& proof) { proof.position ^= 1; }; },
         "could not prove"},
        {"branch too short",
         [](Confirmed& c) { c.s.source.tamper_proof = [](MerkleProof& proof) { proof.branch.clear(); }; },
         "could not prove"},
        {"conflicting heights for one transaction",
         [](Confirmed& c) {
             const Script second = c.s.receive(1);
             c.s.source.tamper_history = [second](const Script& script, std::vector<HistoryEntry>& entries) {
                 if (script == second)
                     for (auto& entry : entries) entry.height = 2;
             };
         },
         "conflicting heights"},
        {"confirmation above the tip",
         [](Confirmed& c) {
             c.s.source.tamper_history = [](const Script&, std::vector<HistoryEntry>& entries) {
                 for (auto& entry : entries) entry.height = 3;
             };
         },
         "above its own tip"},
        {"headers that do not link",
         [](Confirmed& c) {
             c.s.source.tamper_header = [](std::uint32_t height, HeaderBytes& header) {
                 // Mined again: the same merkle root and real work, another hash.
                 if (height == 1) remine(header, [](btc::BlockHeader& h) { h.nonce += 1; });
             };
         },
         "do not link"},
        {"tip that does not link",
         [](Confirmed& c) {
             c.s.source.tamper_header = [](std::uint32_t height, HeaderBytes& header) {
                 if (height == 2) remine(header, [](btc::BlockHeader& h) { h.prev_block.bytes[0] ^= 1; });
             };
         },
         "do not link"},
        {"another genesis block",
         [](Confirmed& c) {
             c.s.source.tamper_header = [](std::uint32_t height, HeaderBytes& header) {
                 if (height == 0) header[79] ^= 1;
             };
         },
         "genesis"},
        {"a tip lower than the block, with its header",
         [](Confirmed& c) {
             c.s.source.tamper_tip = [&c](ChainTip& tip) {
                 tip.height = 0;
                 tip.header = c.s.chain.block(0).header.serialize();
             };
         },
         "above its own tip"},
        {"confirmed reported as unconfirmed",
         [](Confirmed& c) {
             c.s.source.tamper_history = [](const Script&, std::vector<HistoryEntry>& entries) {
                 for (auto& entry : entries) entry.height = 0;
             };
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Confirmed setting;
        c.lie(setting);
        auto synced = setting.s.sync();
        if (c.error) {
            ASSERT_FALSE(synced.has_value());
            EXPECT_NE(synced.error().text().find(c.error), std::string::npos) << synced.error().text();
            // Nothing of the failed scan reached the wallet.
            EXPECT_TRUE(setting.s.wallet.transactions().empty());
            EXPECT_EQ(setting.s.wallet.local_chain().tip().height, 0u);
        } else {
            ASSERT_TRUE(synced.has_value()) << synced.error().text();
            auto tx = find_canonical(setting.s.wallet, setting.txid);
            ASSERT_TRUE(tx.has_value());
            EXPECT_FALSE(tx->position.confirmed());
        }
        EXPECT_EQ(setting.s.wallet.balance().confirmed, 0u);
    }
}

// A lie about a transaction the wallet already holds unconfirmed leaves it
// unconfirmed; the honest answer afterwards confirms it.
TEST(ScanLies, KnownTransactionStaysUnconfirmed) {
    Scenario s;
    const Hash256 txid = btc::txid(s.chain.fund(s.receive(0), 8000));
    s.must_sync();
    s.chain.mine();
    s.source.tamper_proof = [](MerkleProof& proof) { proof.branch.at(0).bytes[5] ^= 0x80; };
    ASSERT_FALSE(s.sync().has_value());
    EXPECT_FALSE(find_canonical(s.wallet, txid)->position.confirmed());
    EXPECT_EQ(s.wallet.balance().untrusted_pending, 8000u);

    s.source.tamper_proof = nullptr;
    s.must_sync();
    EXPECT_TRUE(find_canonical(s.wallet, txid)->position.confirmed());
}

}  // namespace
}  // namespace orvane::wallet
