// The test server's chain is what every scan test relies on, so its headers,
// proofs and mempool rules are checked here against the protocol's own rules.
#include "electrum_server/mini_chain.hpp"

#include <gtest/gtest.h>

#include "orvane/btc/block.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/network.hpp"
#include "orvane/btc/sighash.hpp"
#include "orvane/btc/transaction.hpp"

namespace orvane::test {
namespace {

// Two distinct scripts: the wallet's, and a destination for spends out of it.
const btc::Script WALLET_SCRIPT = {0x00, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const btc::Script OTHER_SCRIPT = {0x00, 0x14, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

// Copies the 32 bytes at offset from a serialized header. The tests use offset 4 for the previous
// block hash and 36 for the merkle root, per the standard 80-byte header layout.
btc::Hash256 field(const btc::Bytes& header, std::size_t offset) {
    btc::Hash256 hash;
    std::copy(header.begin() + static_cast<std::ptrdiff_t>(offset),
              header.begin() + static_cast<std::ptrdiff_t>(offset + 32), hash.bytes.begin());
    return hash;
}

// Reads the little-endian timestamp at bytes 68 to 71. The top byte is cast first, because
// shifting the promoted int left by 24 could reach its sign bit.
std::uint32_t time_of(const btc::Bytes& header) {
    return header[68] | header[69] << 8 | header[70] << 16 | static_cast<std::uint32_t>(header[71]) << 24;
}

// The branch check a client makes, written from the protocol description.
bool proves(const btc::Hash256& txid, const MerkleProof& proof, const btc::Bytes& header) {
    btc::Hash256 current = txid;
    for (std::size_t level = 0; level < proof.branch.size(); ++level) {
        btc::Bytes pair;
        // Bit level of pos says whether the current node is a right child. If so, the branch hash
        // is hashed on its left. Example: pos 1 puts branch[0] left and the txid right at level 0.
        const bool right = ((proof.pos >> level) & 1) != 0;
        const btc::Hash256& left_part = right ? proof.branch[level] : current;
        const btc::Hash256& right_part = right ? current : proof.branch[level];
        pair.insert(pair.end(), left_part.bytes.begin(), left_part.bytes.end());
        pair.insert(pair.end(), right_part.bytes.begin(), right_part.bytes.end());
        current = btc::sha256d(pair);
    }
    // The hashes rebuilt up the branch must end at the header's merkle root.
    return current == field(header, 36);
}

// A transaction spending output `index` of `txid` into one output.
btc::Transaction spending(const btc::Hash256& txid, std::uint32_t index, std::uint64_t value, const btc::Script& to) {
    btc::Transaction tx;
    // Version 2 with one input and one output, so spend() and the signed spends encode the same
    // fields.
    tx.version = 2;
    tx.input.push_back(btc::TxIn{{txid, index}, {}, 0xfffffffd, {}});
    tx.output.push_back({value, to});
    return tx;
}

btc::Bytes spend(const btc::Hash256& txid, std::uint32_t index, std::uint64_t value, const btc::Script& to) {
    return btc::encode_transaction(spending(txid, index, value, to));
}

// 32 copies of one seed byte. The seeds 7 and 8 used here give two different keys.
btc::PrivateKey key_from(std::uint8_t seed) {
    btc::Bytes bytes(32, seed);
    return *btc::PrivateKey::from_bytes(bytes);
}

// Signs input 0 (spending `amount` to `key`'s P2WPKH script) as a wallet does.
btc::Bytes signed_spend(btc::Transaction tx, const btc::PrivateKey& key, std::uint64_t amount) {
    const btc::Hash160 key_hash = key.public_key().key_hash();
    const auto digest = btc::SegwitV0Sighasher(tx).p2wpkh_sighash(0, key_hash, amount, btc::SIGHASH_ALL);
    SecretArray<32> secret;
    std::copy(key.bytes().begin(), key.bytes().end(), secret.data());
    btc::Bytes signature = *btc::ecdsa_sign(digest->bytes, secret);
    // The sighash type byte follows the signature, and the witness is that signature followed by
    // the public key.
    signature.push_back(btc::SIGHASH_ALL);
    const btc::PublicKey public_key = key.public_key();
    tx.input[0].witness = {signature, btc::Bytes(public_key.bytes().begin(), public_key.bytes().end())};
    return btc::encode_transaction(tx);
}

// Mempool rules apart from signatures, which have a test of their own.
class UncheckedChain : public MiniChain {
public:
    UncheckedChain() { set_signature_check(nullptr); }
};

// A new chain holds only the mainnet genesis at height 0, so there is no header at height 1.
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
    // The faucet block is height 1, so the funding transaction is confirmed by the first of the
    // three blocks mined here, at height 2.
    ASSERT_EQ(chain.tip_height(), 4u);  // funding needed a faucet block first
    for (std::uint32_t height = 1; height <= chain.tip_height(); ++height) {
        const btc::Bytes header = *chain.header(height);
        ASSERT_EQ(header.size(), 80u);
        EXPECT_EQ(field(header, 4), chain.block_hash(height - 1)) << height;
        EXPECT_EQ(btc::sha256d(header), chain.block_hash(height));
        // Each mined block is 600 s after its parent.
        EXPECT_EQ(time_of(header), time_of(*chain.header(height - 1)) + 600) << height;
    }
    const auto height = chain.confirmation_height(funded);
    ASSERT_EQ(height, 2u);
    const auto proof = chain.merkle_proof(funded, *height);
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->pos, 1u);  // after the coinbase
    EXPECT_TRUE(proves(funded, *proof, *chain.header(*height)));
    // A proof is only given for the block that holds the transaction.
    EXPECT_FALSE(chain.merkle_proof(funded, *height + 1));
}

TEST(MiniChain, EveryCoinbaseNamesItsBlocksHeightFirst) {
    MiniChain chain;
    chain.mine(20);
    for (std::uint32_t height = 1; height <= chain.tip_height(); ++height) {
        const auto coinbase = btc::decode_transaction(*chain.transaction(chain.block_transactions(height).front()));
        ASSERT_TRUE(coinbase && coinbase->is_coinbase());
        const btc::Bytes prefix = btc::coinbase_height_prefix(height);
        const btc::Bytes& script = coinbase->input.front().script_sig;
        ASSERT_GE(script.size(), prefix.size());
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), script.begin())) << height;
    }
    // Unless a block is made to name another.
    chain.mine_naming(7);
    const auto misnamed =
        btc::decode_transaction(*chain.transaction(chain.block_transactions(chain.tip_height()).front()));
    EXPECT_EQ(misnamed->input.front().script_sig.front(), 0x57);  // OP_7
}

TEST(MiniChain, ProofsHoldForEveryPositionOfALargeBlock) {
    MiniChain chain;
    std::vector<btc::Hash256> txids;
    // Eleven funded transactions plus the coinbase make 12 leaves. The levels then hold 12, 6, 3,
    // 2 and 1 nodes; the odd level of 3 pairs its last node with itself, and checking every
    // position covers that case.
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
    UncheckedChain chain;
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
    // The spend's only output goes to OTHER_SCRIPT, giving it one entry. A script never paid has
    // an empty history.
    EXPECT_EQ(chain.history(script_hash(OTHER_SCRIPT)).size(), 1u);
    EXPECT_TRUE(chain.history(script_hash({0x6a})).empty());
    EXPECT_EQ(chain.transaction(*child), spend(funded, 0, 40'000, OTHER_SCRIPT));
}

TEST(MiniChain, BroadcastRefusesInvalidSpends) {
    UncheckedChain chain;
    const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 50'000);
    // This first spend takes funded's output 0, so the first case below spends it a second time.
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
    // 5,001 out of a 5,000 input spends more than it has.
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

TEST(MiniChain, P2wpkhSpendsNeedAValidSignature) {
    MiniChain chain;
    const btc::PrivateKey owner = key_from(7);
    const btc::PrivateKey stranger = key_from(8);
    const btc::Script owned = btc::p2wpkh_script(owner.public_key());
    const btc::Hash256 funded = chain.fund(owned, 50'000);
    const btc::Transaction tx = spending(funded, 0, 40'000, OTHER_SCRIPT);

    struct Case {
        const char* name;
        btc::Bytes raw;
        const char* reason;
    };
    btc::Transaction other_amount = tx;
    other_amount.output[0].value = 45'000;
    // The signature covers the correct amount, 50,000. The tampered copy keeps it but changes the
    // output to 45,000, so the signed digest no longer matches.
    btc::Bytes signed_for_other_amount = signed_spend(tx, owner, 50'000);
    // Keep the signature but change what it signed.
    auto tampered = *btc::decode_transaction(signed_for_other_amount);
    tampered.output[0].value = 45'000;
    const Case cases[] = {
        {"unsigned", spend(funded, 0, 40'000, OTHER_SCRIPT), "a P2WPKH witness holds a signature and a key"},
        {"wrong key", signed_spend(tx, stranger, 50'000), "the witness key does not match the output"},
        {"wrong amount signed", signed_spend(tx, owner, 50'001), "signature does not verify"},
        {"tampered", btc::encode_transaction(tampered), "signature does not verify"},
    };
    for (const Case& c : cases) {
        auto result = chain.broadcast(c.raw);
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(result.error().text().find(std::string("mandatory-script-verify-flag-failed: input 0: ") + c.reason),
                  std::string::npos)
            << c.name << ": " << result.error().text();
    }
    auto accepted = chain.broadcast(signed_spend(tx, owner, 50'000));
    ASSERT_TRUE(accepted) << accepted.error().text();
    EXPECT_EQ(*accepted, btc::txid(tx));  // the txid leaves the witness out
    EXPECT_TRUE(chain.in_mempool(*accepted));

    // Other script types are refused outright.
    const btc::Hash256 legacy = chain.fund(btc::Script{0x76, 0xa9}, 10'000);
    auto refused = chain.broadcast(spend(legacy, 0, 5'000, OTHER_SCRIPT));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("only spends P2WPKH and faucet outputs"), std::string::npos);
}

// As a node: a transaction enters the mempool only when it could enter the
// next block by its lock time.
TEST(MiniChain, BroadcastRefusesWhatTheNextBlockCouldNotHold) {
    UncheckedChain chain;
    // Twenty blocks first, so there are enough block times behind the tip for the median of the
    // last 11.
    chain.mine(20);
    const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 50'000);
    chain.mine();
    // The median time of the last 11 blocks: they are 600 s apart.
    const std::uint32_t median = time_of(*chain.header(chain.tip_height() - 5));
    auto locked = [&](std::uint32_t lock_time, std::uint32_t sequence, std::uint64_t value) {
        btc::Transaction tx = spending(funded, 0, value, OTHER_SCRIPT);
        tx.lock_time = lock_time;
        tx.input[0].sequence = sequence;
        return btc::encode_transaction(tx);
    };
    // A height lock time must be below the next block's height: next-1 is accepted and next is
    // refused. A time lock must be below the median: median-1 is accepted and median is refused.
    // When every input's sequence is final, the lock time is not checked, as the last case shows.
    const std::uint32_t next = chain.tip_height() + 1;
    struct Case {
        const char* name;
        btc::Bytes raw;
        bool accepted;
    };
    const Case cases[] = {
        {"the next block's height", locked(next, 0xfffffffd, 40'000), false},
        {"far above the tip", locked(next + 1'000'000, 0xfffffffd, 40'000), false},
        {"a time at the median", locked(median, 0xfffffffd, 40'000), false},
        {"a time far ahead", locked(0xffffffff, 0xfffffffd, 40'000), false},
        {"the tip's height", locked(next - 1, 0xfffffffd, 40'000), true},
        {"a time before the median", locked(median - 1, 0xfffffffd, 39'000), true},
        {"far above, but every input final", locked(next + 1'000'000, 0xffffffff, 38'000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = chain.broadcast(c.raw);
        EXPECT_EQ(result.has_value(), c.accepted) << (result ? "" : result.error().text());
        if (!c.accepted && !result) {
            EXPECT_NE(result.error().text().find("non-final"), std::string::npos);
        }
        // Each accepted spend is evicted, so the next case can spend the same output without a
        // double spend.
        if (result) chain.evict(*result);
    }
    // Once the block is mined, the height it named is reached.
    const btc::Bytes waiting = locked(next, 0xfffffffd, 40'000);
    // After this block the next height is next+1, so a lock time of next is now below it and the
    // transaction is accepted.
    chain.mine();
    EXPECT_TRUE(chain.broadcast(waiting));
}

TEST(MiniChain, FaucetOutputsNeedNoSignature) {
    MiniChain chain;
    // Faucet outputs are spendable with no witness even though signature checks stay on.
    const btc::Hash256 funded = chain.fund(MiniChain::FAUCET_SCRIPT, 20'000);
    EXPECT_TRUE(chain.broadcast(spend(funded, 0, 10'000, OTHER_SCRIPT)));
}

TEST(MiniChain, ReorgReplacesBlocksAndReturnsOrDropsTheirTransactions) {
    // Runs once returning the replaced block's transactions to the mempool and once dropping them.
    for (bool drop : {false, true}) {
        MiniChain chain;
        chain.mine(2);
        const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 50'000);
        chain.mine();
        const std::uint32_t tip = chain.tip_height();
        const btc::Hash256 kept = chain.block_hash(tip - 1);
        const btc::Hash256 replaced = chain.block_hash(tip);

        // The top block is replaced and the chain ends one block higher than before. The block
        // below stays, and the new block at the old tip height links to it. The funding is no
        // longer confirmed: it is in the mempool, or gone when dropped, and the history shrinks to
        // match.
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
    UncheckedChain chain;
    const btc::Hash256 funded = chain.fund(WALLET_SCRIPT, 50'000);
    auto child = chain.broadcast(spend(funded, 0, 40'000, OTHER_SCRIPT));
    ASSERT_TRUE(child);
    // Evicting the parent also removes the child that spends it, leaving the wallet's history
    // empty.
    chain.evict(funded);
    EXPECT_FALSE(chain.in_mempool(funded));
    EXPECT_FALSE(chain.in_mempool(*child));
    EXPECT_TRUE(chain.history(script_hash(WALLET_SCRIPT)).empty());
}

TEST(MiniChain, FeeEstimatesDefaultToNone) {
    MiniChain chain;
    // Estimates are kept per target: setting 6 leaves 2 at the -1.0 default.
    EXPECT_EQ(chain.fee_estimate(6), -1.0);
    chain.set_fee_estimate(6, 0.00012);
    EXPECT_EQ(chain.fee_estimate(6), 0.00012);
    EXPECT_EQ(chain.fee_estimate(2), -1.0);
}

}  // namespace
}  // namespace orvane::test
