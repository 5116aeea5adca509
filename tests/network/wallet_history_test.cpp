// The large wallet the benchmarks run on is made by a real synchronisation
// over the test network; this checks, on a smaller one of the same kind,
// that what the wallet then holds is what the chain's history says.
#include <gtest/gtest.h>

#include <set>

#include "core/session.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "wallet_history.hpp"

namespace orvane {
namespace {

using wallet::KeychainKind;

constexpr std::string_view PASSWORD = "history test password";
constexpr testing::HistoryShape SHAPE{
    .transactions = 600, .addresses_per_keychain = 60, .unconfirmed = 40, .transactions_per_block = 3, .seed = 7};

TEST(WalletHistory, ASyncedWalletHoldsTheWholeHistoryAsTheChainHasIt) {
    testing::TestNetwork network;
    testing::TempDir dir;
    testing::WrittenHistory written;
    auto session = testing::create_synced_wallet(network, dir / "w.orvane", PASSWORD, SHAPE, &written);
    ASSERT_TRUE(session.has_value()) << session.error().text();
    ASSERT_EQ(written.txids.size(), SHAPE.transactions);
    EXPECT_GT(written.receipts, SHAPE.transactions / 3);
    EXPECT_GT(written.payments, SHAPE.transactions / 3);

    // Reopened from the file, as the benchmarks use it.
    const auto path = session->wallet_path;
    drop_wallet_session(*session);
    auto opened = open_wallet_file(path, PASSWORD);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    const wallet::Wallet& engine = opened->wallet();

    std::set<btc::Hash256> confirmed;
    std::set<btc::Hash256> unconfirmed;
    for (const auto& canonical : engine.transactions())
        (canonical.position.confirmed() ? confirmed : unconfirmed).insert(canonical.txid);
    EXPECT_EQ(confirmed, std::set(written.txids.begin(), written.txids.begin() + written.confirmed));
    EXPECT_EQ(unconfirmed, std::set(written.txids.begin() + written.confirmed, written.txids.end()));
    for (const btc::Hash256& txid : confirmed) {
        auto height = network.chain().confirmation_height(txid);
        ASSERT_TRUE(height.has_value());
        EXPECT_TRUE(engine.local_chain().contains({*height, network.chain().block_hash(*height)}));
    }
    EXPECT_EQ(engine.local_chain().tip().height, network.chain().tip_height());

    EXPECT_EQ(engine.balance().total(), written.unspent_value);
    EXPECT_EQ(engine.last_revealed_index(KeychainKind::External), SHAPE.addresses_per_keychain - 1);
    EXPECT_EQ(engine.last_revealed_index(KeychainKind::Internal), SHAPE.addresses_per_keychain - 1);
    EXPECT_EQ(opened->vault.receive, SHAPE.addresses_per_keychain - 1);
    EXPECT_EQ(opened->vault.changes.tx_graph.last_seen.size(), SHAPE.unconfirmed);
    EXPECT_GT(opened->vault.last_sync, 0u);
}

}  // namespace
}  // namespace orvane
