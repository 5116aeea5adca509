// A payment to the wallet's first address, from the mempool through
// confirmation to a reorganisation that takes its block away.

#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

TEST(Receive, PendingThenConfirmedThenReorganisedAway) {
    Scenario s;
    auto first = s.wallet.reveal_next_address(KeychainKind::External);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->index, 0u);
    EXPECT_EQ(btc::to_hex(first->script), "0014c0cebcd6c3d3ca8c75dc5ec62ebe55330ef910e2");  // BIP 84 vector

    const Hash256 txid = btc::txid(s.chain.fund(first->script, 100'000));
    s.must_sync();
    {
        Balance balance = s.wallet.balance();
        EXPECT_EQ(balance.untrusted_pending, 100'000u);
        EXPECT_EQ(balance.confirmed, 0u);
        EXPECT_EQ(balance.trusted_pending, 0u);
        auto tx = find_canonical(s.wallet, txid);
        ASSERT_TRUE(tx.has_value());
        EXPECT_FALSE(tx->position.confirmed());
        EXPECT_EQ(tx->position.last_seen, s.now);
        EXPECT_EQ(confirmations(s.wallet, tx->position), 0u);
        EXPECT_EQ(s.wallet.calculate_fee(*tx->tx).value_or(0), 1000u);  // previous output fetched
        EXPECT_EQ(s.wallet.sent_and_received(*tx->tx), std::make_pair(std::uint64_t{0}, std::uint64_t{100'000}));
    }

    const std::uint32_t block = s.chain.mine();
    s.chain.mine_empty();
    s.now += 600;
    s.must_sync();
    {
        Balance balance = s.wallet.balance();
        EXPECT_EQ(balance.confirmed, 100'000u);
        EXPECT_EQ(balance.untrusted_pending, 0u);
        auto tx = find_canonical(s.wallet, txid);
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(tx->position.confirmed());
        EXPECT_EQ(tx->position.anchor->block_id.height, block);
        EXPECT_EQ(tx->position.anchor->block_id.hash, s.chain.block(block).header.hash());
        EXPECT_EQ(tx->position.anchor->confirmation_time, s.chain.block(block).header.time);
        EXPECT_EQ(s.wallet.local_chain().tip().height, 2u);
        EXPECT_EQ(confirmations(s.wallet, tx->position), 2u);
    }

    // Confirmations follow the tip.
    for (int i = 0; i < 3; ++i) s.chain.mine_empty();
    s.must_sync();
    EXPECT_EQ(confirmations(s.wallet, find_canonical(s.wallet, txid)->position), 5u);
    const std::uint32_t old_tip = s.wallet.local_chain().tip().height;
    ASSERT_TRUE(s.wallet.local_chain().hash_at(old_tip).has_value());

    // The block goes; the new chain is shorter than the old one and holds
    // the transaction only in its mempool.
    s.chain.reorg_from(block);
    s.chain.mine_empty();
    s.chain.mine_empty();
    ASSERT_LT(s.chain.tip_height(), old_tip);
    s.now += 600;
    auto synced = s.sync();
    ASSERT_TRUE(synced.has_value()) << synced.error().text();
    {
        auto tx = find_canonical(s.wallet, txid);
        ASSERT_TRUE(tx.has_value());
        EXPECT_FALSE(tx->position.confirmed());
        EXPECT_EQ(tx->position.last_seen, s.now);
        Balance balance = s.wallet.balance();
        EXPECT_EQ(balance.confirmed, 0u);
        EXPECT_EQ(balance.untrusted_pending, 100'000u);
        EXPECT_EQ(s.wallet.local_chain().tip().height, s.chain.tip_height());
        EXPECT_EQ(s.wallet.local_chain().hash_at(block), s.chain.block(block).header.hash());
        EXPECT_FALSE(s.wallet.local_chain().hash_at(old_tip).has_value());
    }
    // Staged as removed, and still removed once merged into what was stored.
    for (const ChangeSet* changes : {&s.last_staged, &s.stored}) {
        auto removed = changes->local_chain.blocks.find(old_tip);
        ASSERT_NE(removed, changes->local_chain.blocks.end());
        EXPECT_EQ(removed->second, std::nullopt);
    }

    // Mined again on the new chain, it is confirmed again.
    const std::uint32_t again = s.chain.mine();
    s.must_sync();
    auto tx = find_canonical(s.wallet, txid);
    ASSERT_TRUE(tx.has_value() && tx->position.confirmed());
    EXPECT_EQ(tx->position.anchor->block_id.hash, s.chain.block(again).header.hash());
    EXPECT_EQ(s.wallet.balance().confirmed, 100'000u);
}

// A reorganisation that replaces the block at the same height: the height
// is staged with the new block's hash and the old anchor stops counting.
TEST(Receive, BlockReplacedAtSameHeight) {
    Scenario s;
    const Script script = s.receive(0);
    const Hash256 txid = btc::txid(s.chain.fund(script, 50'000));
    const std::uint32_t block = s.chain.mine();
    s.must_sync();
    ASSERT_TRUE(find_canonical(s.wallet, txid)->position.confirmed());
    const Hash256 old_hash = *s.wallet.local_chain().hash_at(block);

    s.chain.reorg_from(block);
    s.chain.mine_empty();
    s.chain.mine_empty();
    s.must_sync();
    EXPECT_EQ(s.last_staged.local_chain.blocks.at(block), s.chain.block(block).header.hash());
    EXPECT_NE(*s.wallet.local_chain().hash_at(block), old_hash);
    EXPECT_FALSE(find_canonical(s.wallet, txid)->position.confirmed());
    EXPECT_EQ(s.wallet.balance().untrusted_pending, 50'000u);
}

}  // namespace
}  // namespace orvane::wallet
