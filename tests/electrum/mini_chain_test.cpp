// The test server's chain is what every scan test relies on, so its headers,
// proofs and mempool rules are checked here against the protocol's own rules.
#include "electrum_server/mini_chain.hpp"

#include <gtest/gtest.h>

#include "orvane/btc/hash.hpp"
#include "orvane/btc/network.hpp"

namespace orvane::test {
namespace {

const btc::Script WALLET_SCRIPT = {0x00, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const btc::Script OTHER_SCRIPT = {0x00, 0x14, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

btc::Hash256 field(const btc::Bytes& header, std::size_t offset) {
    btc::Hash256 hash;
    std::copy(header.begin() + static_cast<std::ptrdiff_t>(offset),
              header.begin() + static_cast<std::ptrdiff_t>(offset + 32), hash.bytes.begin());
    return hash;
}

std::uint32_t time_of(const btc::Bytes& header) {
    return header[68] | header[69] << 8 | header[70] << 16 | static_cast<std::uint32_t>(header[71]) << 24;
}

// The branch check a client makes, written from the protocol description.
bool proves(const btc::Hash256& txid, const MerkleProof& proof, const btc::Bytes& header) {
    btc::Hash256 current = txid;
    for (std::size_t level = 0; level < proof.branch.size(); ++level) {
        btc::Bytes pair;
        const bool right = ((proof.pos >> level) & 1) != 0;
        const btc::Hash256& left_part = right ? proof.branch[level] : current;
        const btc::Hash256& right_part = right ? current : proof.branch[level];
        pair.insert(pair.end(), left_part.bytes.begin(), left_part.bytes.end());
        pair.insert(pair.end(), right_part.bytes.begin(), right_part.bytes.end());
        current = btc::sha256d(pair);
    }
    return current == field(header, 36);
}

// A transaction spending output `index` of `txid` into one output.
btc::Bytes spend(const btc::Hash256& txid, std::uint32_t index, std::uint64_t value, const btc::Script& to,
                 std::vector<btc::Bytes> witness = {}) {
    RawTransaction tx;
    tx.version = 2;
    tx.inputs.push_back(RawInput{txid, index, {}, 0xfffffffd, std::move(witness)});
    tx.outputs.push_back({value, to});
    return serialize_raw_transaction(tx);
}

TEST(MiniChain, GenesisHeadersAreTheRealOnes) {
    EXPECT_EQ(btc::sha256d(mainnet_genesis_header()), btc::genesis_hash(btc::Network::bitcoin));
    EXPECT_EQ(btc::sha256d(testnet_genesis_header()), btc::genesis_hash(btc::Network::testnet));
    MiniChain chain;
    EXPECT_EQ(chain.tip_height(), 0u);
    EXPECT_EQ(chain.header(0), mainnet_genesis_header());
    EXPECT_FALSE(chain.header(1));
}

TEST(MiniChain, MinedHeadersLinkAndCommitToTheirTransactions) {
    MiniChain chain;
    const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 10'000);
    chain.mine(3);
    ASSERT_EQ(chain.tip_height(), 4u);  // funding needed a faucet block first
    for (std::uint32_t height = 1; height <= chain.tip_height(); ++height) {
        const btc::Bytes header = *chain.header(height);
        ASSERT_EQ(header.size(), 80u);
        EXPECT_EQ(field(header, 4), chain.block_hash(height - 1)) << height;
        EXPECT_EQ(btc::sha256d(header), chain.block_hash(height));
        EXPECT_EQ(time_of(header), time_of(*chain.header(height - 1)) + 600) << height;
    }
    const auto height = chain.confirmation_height(funded);
    ASSERT_EQ(height, 2u);
    const auto proof = chain.merkle_proof(funded, *height);
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->pos, 1u);  // after the coinbase
    EXPECT_TRUE(proves(funded, *proof, *chain.header(*height)));
    EXPECT_FALSE(chain.merkle_proof(funded, *height + 1));
}

TEST(MiniChain, ProofsHoldForEveryPositionOfALargeBlock) {
    MiniChain chain;
    std::vector<btc::Hash256> txids;
    for (int i = 0; i < 11; ++i) txids.push_back(chain.fund(WALLET_SCRIPT, 1000 + i));
    chain.mine();
    const btc::Bytes header = *chain.header(chain.tip_height());
    for (const btc::Hash256& txid : txids) {
        const auto proof = chain.merkle_proof(txid, chain.tip_height());
        ASSERT_TRUE(proof);
        EXPECT_TRUE(proves(txid, *proof, header)) << proof->pos;
    }
}

TEST(MiniChain, HistoryCoversPaymentsAndSpendsWithMempoolHeights) {
    MiniChain chain;
    const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 50'000);
    // Spending an unconfirmed output puts the child at height -1.
    auto child = chain.broadcast(spend(funded, 0, 40'000, OTHER_SCRIPT));
    ASSERT_TRUE(child) << child.error().text();
    auto history = chain.history(script_hash(WALLET_SCRIPT));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].txid, funded);
    EXPECT_EQ(history[0].height, 0);
    EXPECT_EQ(history[1].txid, *child);
    EXPECT_EQ(history[1].height, -1);

    chain.mine();
    history = chain.history(script_hash(WALLET_SCRIPT));
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].height, static_cast<std::int64_t>(chain.tip_height()));
    EXPECT_EQ(history[1].height, static_cast<std::int64_t>(chain.tip_height()));
    EXPECT_EQ(chain.history(script_hash(OTHER_SCRIPT)).size(), 1u);
    EXPECT_TRUE(chain.history(script_hash({0x6a})).empty());
    EXPECT_EQ(chain.transaction(*child), spend(funded, 0, 40'000, OTHER_SCRIPT));
}

TEST(MiniChain, BroadcastRefusesInvalidSpends) {
    MiniChain chain;
    const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 50'000);
    ASSERT_TRUE(chain.broadcast(spend(funded, 0, 40'000, OTHER_SCRIPT)));
    struct Case {
        btc::Bytes raw;
        const char* reason;
    };
    const Case cases[] = {
        {spend(funded, 0, 30'000, OTHER_SCRIPT), "bad-txns-inputs-missingorspent"},  // double spend
        {spend(funded, 7, 1'000, OTHER_SCRIPT), "bad-txns-inputs-missingorspent"},   // no such output
        {spend(btc::sha256d(btc::Bytes{1}), 0, 1, OTHER_SCRIPT), "bad-txns-inputs-missingorspent"},
        {btc::Bytes{0x02, 0x00, 0x00}, "TX decode failed"},
    };
    for (const Case& c : cases) {
        auto result = chain.broadcast(c.raw);
        ASSERT_FALSE(result) << c.reason;
        EXPECT_NE(result.error().text().find(c.reason), std::string::npos) << result.error().text();
    }
    const btc::Hash256 other = chain.fund(WALLET_SCRIPT, 5'000);
    auto overspend = chain.broadcast(spend(other, 0, 5'001, OTHER_SCRIPT));
    ASSERT_FALSE(overspend);
    EXPECT_NE(overspend.error().text().find("bad-txns-in-belowout"), std::string::npos);
    // The same transaction again is not an error: its txid comes back.
    const btc::Bytes again = spend(other, 0, 4'000, OTHER_SCRIPT);
    auto first = chain.broadcast(again);
    auto second = chain.broadcast(again);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
}

TEST(MiniChain, SignatureCheckSeesEveryInputAndCanRefuse) {
    MiniChain chain;
    const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 50'000);
    std::vector<std::uint64_t> seen_values;
    chain.set_signature_check([&](const RawTransaction& tx, std::size_t index, const SpentOutput& spent) {
        seen_values.push_back(spent.output.value);
        EXPECT_EQ(spent.output.script, WALLET_SCRIPT);
        if (tx.inputs[index].witness.empty()) return std::optional<std::string>("missing witness");
        return std::optional<std::string>();
    });
    auto unsigned_spend = chain.broadcast(spend(funded, 0, 40'000, OTHER_SCRIPT));
    ASSERT_FALSE(unsigned_spend);
    EXPECT_NE(unsigned_spend.error().text().find("input 0: missing witness"), std::string::npos);
    auto signed_spend = chain.broadcast(spend(funded, 0, 40'000, OTHER_SCRIPT, {{0x30, 0x01}, {0x02}}));
    ASSERT_TRUE(signed_spend) << signed_spend.error().text();
    EXPECT_EQ(seen_values, (std::vector<std::uint64_t>{50'000, 50'000}));
    // The txid leaves the witness out.
    EXPECT_EQ(*signed_spend, btc::sha256d(spend(funded, 0, 40'000, OTHER_SCRIPT)));
}

TEST(MiniChain, ReorgReplacesBlocksAndReturnsOrDropsTheirTransactions) {
    for (bool drop : {false, true}) {
        MiniChain chain;
        chain.mine(2);
        const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 50'000);
        chain.mine();
        const std::uint32_t tip = chain.tip_height();
        const btc::Hash256 kept = chain.block_hash(tip - 1);
        const btc::Hash256 replaced = chain.block_hash(tip);

        chain.reorg(1, drop);
        EXPECT_EQ(chain.tip_height(), tip + 1);
        EXPECT_EQ(chain.block_hash(tip - 1), kept);
        EXPECT_NE(chain.block_hash(tip), replaced);
        EXPECT_EQ(field(*chain.header(tip), 4), kept);
        EXPECT_FALSE(chain.confirmation_height(funded));
        EXPECT_EQ(chain.in_mempool(funded), !drop) << drop;
        EXPECT_EQ(chain.history(script_hash(WALLET_SCRIPT)).size(), drop ? 0u : 1u);
    }
}

TEST(MiniChain, EvictionTakesDescendantsAlong) {
    MiniChain chain;
    const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 50'000);
    auto child = chain.broadcast(spend(funded, 0, 40'000, OTHER_SCRIPT));
    ASSERT_TRUE(child);
    chain.evict(funded);
    EXPECT_FALSE(chain.in_mempool(funded));
    EXPECT_FALSE(chain.in_mempool(*child));
    EXPECT_TRUE(chain.history(script_hash(WALLET_SCRIPT)).empty());
}

TEST(MiniChain, FeeEstimatesDefaultToNone) {
    MiniChain chain;
    EXPECT_EQ(chain.fee_estimate(6), -1.0);
    chain.set_fee_estimate(6, 0.00012);
    EXPECT_EQ(chain.fee_estimate(6), 0.00012);
    EXPECT_EQ(chain.fee_estimate(2), -1.0);
}

TEST(RawTransaction, RefusesTruncatedAndPaddedBytes) {
    const btc::Bytes good = spend(btc::sha256d(btc::Bytes{1}), 0, 1, OTHER_SCRIPT, {{1, 2, 3}});
    auto parsed = parse_raw_transaction(good);
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(serialize_raw_transaction(*parsed), good);
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_FALSE(parse_raw_transaction(btc::ByteSpan(good).first(size))) << size;
    }
    btc::Bytes padded = good;
    padded.push_back(0);
    EXPECT_FALSE(parse_raw_transaction(padded));
    // A huge input count is refused before anything is reserved for it.
    EXPECT_FALSE(parse_raw_transaction(btc::Bytes{2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}));
}

}  // namespace
}  // namespace orvane::test
