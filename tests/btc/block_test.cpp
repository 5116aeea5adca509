/*
 * Checks block headers, merkle trees, coinbase height prefixes and proof of work. Header tests
 * parse and serialise the 80-byte layout and compare hashes with genesis_hash for each network.
 * Merkle tests build roots and branches and verify branches with merkle_root_from_branch, partly
 * on a real block's transaction ids. Proof-of-work tests decode compact targets into Target bytes
 * and run check_proof_of_work, which tests a header's hash against its own target and that target
 * against a floor given as compact bits.
 */
#include "orvane/btc/block.hpp"

#include <gtest/gtest.h>

#include "orvane/btc/hash.hpp"
#include "orvane/btc/network.hpp"

namespace orvane::btc {
namespace {

constexpr const char* MAINNET_GENESIS_HEADER =
    "01000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "3ba3edfd7a7b12b27ac72c3e67768f617fc81bc3888a51323a9fb8aa4b1e5e4a"
    "29ab5f49"
    "ffff001d"
    "1dac2b7c";

// Reads a hash in display hex, the byte-reversed order hashes are shown in; the round-trip test
// below shows the last display byte becoming the first stored byte.
Hash256 display(std::string_view hex) { return Hash256::from_display_hex(hex).value(); }

TEST(BlockHeader, MainnetGenesisHashesToTheNetworkGenesis) {
    Bytes bytes = from_hex(MAINNET_GENESIS_HEADER).value();
    auto header = BlockHeader::parse(bytes);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->version, 1);
    EXPECT_TRUE(header->prev_block.is_zero());
    EXPECT_EQ(header->merkle_root.to_display_hex(), "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b");
    EXPECT_EQ(header->time, 1231006505u);
    EXPECT_EQ(header->bits, 0x1d00ffffu);
    EXPECT_EQ(header->nonce, 2083236893u);
    // Both the header's hash and a plain double SHA-256 of the 80 bytes must equal the main
    // network's genesis hash.
    EXPECT_EQ(header->hash(), genesis_hash(Network::bitcoin));
    EXPECT_EQ(sha256d(bytes), genesis_hash(Network::bitcoin));
    auto serialized = header->serialize();
    // Serialising must reproduce the input bytes exactly.
    EXPECT_EQ(Bytes(serialized.begin(), serialized.end()), bytes);
    // The genesis block holds only its coinbase, so the root is that transaction's id.
    const Hash256 coinbase = header->merkle_root;
    // With a single leaf, the merkle root is that leaf itself.
    EXPECT_EQ(merkle_root(std::span(&coinbase, 1)), coinbase);
}

TEST(BlockHeader, OtherGenesisHeadersMatchTheirNetworks) {
    // The other genesis headers share version 1, a zero previous hash and this merkle root; only
    // time, bits and nonce differ.
    const Hash256 root = display("4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b");
    struct Case {
        Network network;
        std::uint32_t time, bits, nonce;
    } cases[] = {
        {Network::testnet, 1296688602, 0x1d00ffff, 414098458},
        {Network::signet, 1598918400, 0x1e0377ae, 52613770},
        {Network::regtest, 1296688602, 0x207fffff, 2},
    };
    for (const auto& c : cases) {
        // Fields in order: version, previous block, merkle root, time, bits, nonce.
        BlockHeader header{1, Hash256{}, root, c.time, c.bits, c.nonce};
        EXPECT_EQ(header.hash(), genesis_hash(c.network)) << network_name(c.network);
        EXPECT_NE(header.hash(), genesis_hash(Network::bitcoin));
    }
}

TEST(BlockHeader, ParseTakesExactlyEightyBytes) {
    Bytes bytes = from_hex(MAINNET_GENESIS_HEADER).value();
    Bytes longer = bytes;
    longer.push_back(0);
    Bytes shorter(bytes.begin(), bytes.end() - 1);
    // The length must be exactly 80, and the error reports the size given.
    EXPECT_EQ(BlockHeader::parse(longer).error().text(), "a block header is 80 bytes, not 81");
    EXPECT_EQ(BlockHeader::parse(shorter).error().text(), "a block header is 80 bytes, not 79");
    EXPECT_FALSE(BlockHeader::parse({}).has_value());
}

TEST(BlockHeader, EveryFieldRoundTripsLittleEndian) {
    // Values chosen so each field's byte order can be seen: version -1, a previous hash whose only
    // set byte is last in display order, and a root whose only set byte is first in display order.
    BlockHeader header{
        -1,        display(std::string(63, '0') + "1"), display("ff" + std::string(62, '0')), 0x01020304, 0xa0b0c0d0,
        0xffffffff};
    auto bytes = header.serialize();
    // Version -1 serialises as four 0xff bytes.
    EXPECT_EQ(to_hex(ByteSpan(bytes).subspan(0, 4)), "ffffffff");
    // The previous hash fills bytes 4 to 35 in stored order, so its last display byte lands at
    // byte 4.
    EXPECT_EQ(bytes[4], 1);
    // The merkle root fills bytes 36 to 67, so its first display byte lands at byte 67.
    EXPECT_EQ(bytes[67], 0xff);
    // Time, bits and nonce fill bytes 68 to 79, each little-endian, so 0x01020304 becomes
    // 04030201.
    EXPECT_EQ(to_hex(ByteSpan(bytes).subspan(68, 12)), "04030201d0c0b0a0ffffffff");
    EXPECT_EQ(BlockHeader::parse(bytes).value(), header);
}

// Block 100000 of the main chain.
const char* const BLOCK100000_TXIDS[] = {
    "8c14f0db3df150123e6f3dbbf30f8b955a8249b62ac1d1ff16284aefa3d06d87",
    "fff2525b8931402dd09222c50775608f75787bd2b87e56995a7bdd30f79702c4",
    "6359f0868171b1d194cbee1af2f16ea598ae8fad666d9b012c8ed2b79a236ec4",
    "e9a66845e05d5abc0ad04ec80f774a7e585c6e8db975962d069a522137b80c1d",
};
constexpr const char* BLOCK100000_ROOT = "f3e94742aca4b5ef85488dc37c06c3282295ffec960994b2c0d5ac2a25a95766";

TEST(Merkle, RootOfARealBlock) {
    std::vector<Hash256> txids;
    for (const char* hex : BLOCK100000_TXIDS) txids.push_back(display(hex));
    EXPECT_EQ(merkle_root(txids).to_display_hex(), BLOCK100000_ROOT);
}

// Hashes two nodes as the merkle tree does: the double SHA-256 of the left hash's 32 bytes
// followed by the right's.
Hash256 pair(const Hash256& a, const Hash256& b) {
    Bytes joined(a.bytes.begin(), a.bytes.end());
    joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
    return sha256d(joined);
}

TEST(Merkle, OddLevelsDuplicateTheirLastHash) {
    std::vector<Hash256> txids;
    for (std::uint8_t i = 0; i < 3; ++i) txids.push_back(sha256(Bytes{i}));
    // With three leaves, the third is paired with itself.
    EXPECT_EQ(merkle_root(txids), pair(pair(txids[0], txids[1]), pair(txids[2], txids[2])));
    // resize adds two copies of one hash as leaves 3 and 4; leaf 4 is paired with itself, and at
    // the next level that lone pair is doubled again to give right.
    txids.resize(5, sha256(Bytes{9}));
    Hash256 left = pair(pair(txids[0], txids[1]), pair(txids[2], txids[3]));
    Hash256 right = pair(pair(txids[4], txids[4]), pair(txids[4], txids[4]));
    EXPECT_EQ(merkle_root(txids), pair(left, right));
    // An empty list gives a root for which is_zero holds.
    EXPECT_TRUE(merkle_root({}).is_zero());
}

TEST(Merkle, EveryBranchLeadsBackToTheRoot) {
    // Covers every tree size from 1 to 17 and every leaf position in each.
    for (std::size_t count = 1; count <= 17; ++count) {
        std::vector<Hash256> txids;
        for (std::size_t i = 0; i < count; ++i) txids.push_back(sha256(Bytes{static_cast<std::uint8_t>(i), 0x5a}));
        Hash256 root = merkle_root(txids);
        for (std::size_t index = 0; index < count; ++index) {
            std::vector<Hash256> branch = merkle_branch(txids, index);
            // A leaf, its branch and its position together must rebuild the root.
            EXPECT_EQ(merkle_root_from_branch(txids[index], branch, index).value(), root) << count << "/" << index;
            // The last hash of an odd level is its own sibling, so only there
            // does the neighbouring position give the same root.
            if (branch.size() > 0 && branch[0] != txids[index]) {
                EXPECT_NE(merkle_root_from_branch(txids[index], branch, index ^ 1).value(), root);
            }
            Hash256 other = sha256(Bytes{0xee});
            // A different leaf with the same branch must not reach the root.
            EXPECT_NE(merkle_root_from_branch(other, branch, index).value(), root);
        }
        // A position equal to the count is past the last leaf and gives an empty branch.
        EXPECT_TRUE(merkle_branch(txids, count).empty());
    }
}

// As an Electrum server reports it: siblings in display hex and the position.
TEST(Merkle, ElectrumStyleBranchProvesARealTransaction) {
    std::vector<Hash256> txids;
    for (const char* hex : BLOCK100000_TXIDS) txids.push_back(display(hex));
    std::vector<std::string> reported;
    // For leaf 2 of four, the first sibling is leaf 3 and the second is the hash of leaves 0 and
    // 1.
    for (const Hash256& sibling : merkle_branch(txids, 2)) reported.push_back(sibling.to_display_hex());
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], BLOCK100000_TXIDS[3]);
    std::vector<Hash256> branch;
    for (const std::string& hex : reported) branch.push_back(display(hex));
    // Hashes read back from display hex must rebuild the block's root.
    EXPECT_EQ(merkle_root_from_branch(txids[2], branch, 2)->to_display_hex(), BLOCK100000_ROOT);
}

TEST(Merkle, BranchRefusesPositionsAndDepthsNoBlockHas) {
    std::vector<Hash256> branch(2, sha256(Bytes{1}));
    const Hash256 txid = sha256(Bytes{2});
    // A branch of 2 levels has positions 0 to 3.
    EXPECT_TRUE(merkle_root_from_branch(txid, branch, 3).has_value());
    EXPECT_EQ(merkle_root_from_branch(txid, branch, 4).error().text(),
              "merkle position 4 does not fit a branch of 2 levels");
    EXPECT_FALSE(merkle_root_from_branch(txid, {}, 1).has_value());
    // With no branch the only position is 0, and the leaf is its own root.
    EXPECT_EQ(merkle_root_from_branch(txid, {}, 0).value(), txid);
    std::vector<Hash256> deep(33, txid);
    // 33 levels are refused whatever the position.
    EXPECT_FALSE(merkle_root_from_branch(txid, deep, 0).has_value());
    std::vector<Hash256> deepest(32, txid);
    // 32 levels are the most a 32-bit position can address, so the all-ones position is accepted
    // at that depth.
    EXPECT_TRUE(merkle_root_from_branch(txid, deepest, 0xffffffffu).has_value());
}

TEST(CoinbaseHeight, PrefixIsTheHeightAsAScriptPushesIt) {
    const struct {
        std::uint32_t height;
        const char* prefix;
    } cases[] = {
        {0, "00"},
        {1, "51"},
        {16, "60"},
        {17, "0111"},
        {127, "017f"},
        {128, "028000"},
        {255, "02ff00"},
        {256, "020001"},
        {32767, "02ff7f"},
        {32768, "03008000"},
        {227931, "035b7a03"},
        {800000, "0300350c"},
        {8388607, "03ffff7f"},
        {8388608, "0400008000"},
        {0xffffffff, "05ffffffff00"},
    };
    // Heights 0 to 16 are single opcodes (0x00, then 0x51 to 0x60); larger heights are a length
    // byte followed by little-endian bytes, with an extra 0x00 when the top bit is set, so 128
    // gives 02 80 00 and 255 gives 02 ff 00.
    for (const auto& c : cases) EXPECT_EQ(to_hex(coinbase_height_prefix(c.height)), c.prefix) << c.height;
}

// Block 100,000 of mainnet, whose hash carries about 14,500 times the work
// of the genesis block's.
BlockHeader block_100000() {
    return BlockHeader{1,
                       display("000000000002d01c1fccc21636b607dfd930d31d01c3a62104612a1719011250"),
                       display(BLOCK100000_ROOT),
                       1293623863,
                       0x1b04864c,
                       274148111};
}

TEST(ProofOfWork, CompactTargetsDecodeAsTheirNumbers) {
    // Byte positions of the number, least significant first.
    struct Case {
        // Compact target: the top byte is the size in bytes and the lower three bytes are the
        // leading digits.
        std::uint32_t bits;
        // The nonzero bytes of the expected target as position and value pairs; all other bytes
        // are zero.
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    };
    // For 0x1d00ffff the size is 0x1d (29), so the digit bytes 00 ff ff sit at positions 28, 27
    // and 26, leaving 0xff at 26 and 27.
    const Case cases[] = {
        {0x1d00ffff, {{26, 0xff}, {27, 0xff}}},
        {0x1b04864c, {{24, 0x4c}, {25, 0x86}, {26, 0x04}}},
        {0x207fffff, {{29, 0xff}, {30, 0xff}, {31, 0x7f}}},
        {0x2100ffff, {{30, 0xff}, {31, 0xff}}},  // the leading zero byte falls off the top
        {0x22000001, {{31, 0x01}}},
        {0x02123456, {{0, 0x34}, {1, 0x12}}},  // a short size drops the low bytes
        {0x01123456, {{0, 0x12}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        Target expected{};
        // Target is indexed from the least significant byte.
        for (const auto& [position, byte] : c.bytes) expected[position] = byte;
        auto target = target_from_bits(c.bits);
        ASSERT_TRUE(target.has_value()) << target.error().text();
        EXPECT_EQ(*target, expected);
    }
    // 0x00800000 within the low three bytes is the sign bit; zero digits give zero, 0x01003456
    // keeps only its top digit byte 00, and 0x04800000 counts as zero because its digits are zero
    // apart from the sign bit; a nonzero byte landing at position 32 or above does not fit.
    const std::pair<std::uint32_t, const char*> refused[] = {
        {0x1d80ffff, "a block's target is negative"},
        {0x00000000, "a block's target is zero"},
        {0x1d000000, "a block's target is zero"},
        {0x01003456, "a block's target is zero"},
        {0x04800000, "a block's target is zero"},
        {0x21010000, "a block's target does not fit 256 bits"},
        {0x23000001, "a block's target does not fit 256 bits"},
        {0xff123456, "a block's target does not fit 256 bits"},
    };
    for (const auto& [bits, message] : refused) {
        SCOPED_TRACE(bits);
        auto target = target_from_bits(bits);
        ASSERT_FALSE(target.has_value());
        EXPECT_EQ(target.error().text(), message);
    }
}

TEST(ProofOfWork, RealBlocksMeetTheirTargetAndAFloorAtOrBelowIt) {
    const BlockHeader genesis = BlockHeader::parse(from_hex(MAINNET_GENESIS_HEADER).value()).value();
    const BlockHeader block = block_100000();
    EXPECT_EQ(block.hash().to_display_hex(), "000000000003ba27aa200b1cecaad478d2b00432346c3f1f3986da1afd33e506");
    for (const BlockHeader& header : {genesis, block}) {
        // Each real block meets both the target in its own bits and the difficulty-1 floor.
        EXPECT_TRUE(check_proof_of_work(header, header.bits).has_value());
        EXPECT_TRUE(check_proof_of_work(header, 0x1d00ffff).has_value()) << "difficulty 1 is the easiest";
    }
    // A floor above a block's own work refuses it, however real the block.
    EXPECT_EQ(check_proof_of_work(genesis, 0x1b04864c).error().text(),
              "a block asks for less work than any real block of the chain");
    // A floor one step below the block's own bits is a slightly smaller target, so the block's
    // target exceeds it and is refused.
    EXPECT_FALSE(check_proof_of_work(block, 0x1b04864b).has_value());
}

TEST(ProofOfWork, AHashAboveItsTargetOrAnUnusableTargetIsRefused) {
    BlockHeader changed = block_100000();
    // Changing the nonce changes the hash, which then no longer meets the block's target.
    changed.nonce += 1;
    EXPECT_EQ(check_proof_of_work(changed, 0x1d00ffff).error().text(), "a block's hash does not meet its own target");
    // The bits cannot be loosened to suit the hash: the floor holds.
    changed.bits = 0x207fffff;
    // A looser target in the bits is refused because it exceeds the floor.
    EXPECT_FALSE(check_proof_of_work(changed, 0x1d00ffff).has_value());
    changed.bits = 0x1d80ffff;
    // The header's negative target is refused before its hash is compared.
    EXPECT_EQ(check_proof_of_work(changed, 0x207fffff).error().text(), "a block's target is negative");
    // Bits of 0 decode to no usable target, so no header can pass.
    EXPECT_FALSE(check_proof_of_work(block_100000(), 0).has_value()) << "an unusable floor refuses everything";
}

}  // namespace
}  // namespace orvane::btc
