#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "electrum_server/raw_transaction.hpp"
#include "orvane/btc/bytes.hpp"
#include "orvane/error.hpp"

namespace orvane::test {

struct HistoryItem {
    btc::Hash256 txid;
    std::int64_t height = 0;  // > 0 confirmed; 0 mempool; -1 mempool with an unconfirmed input
};

struct MerkleProof {
    std::uint32_t block_height = 0;
    std::vector<btc::Hash256> branch;  // stored byte order, leaf level first
    std::uint32_t pos = 0;
};

struct SpentOutput {
    btc::Hash256 txid;
    std::uint32_t index = 0;
    RawOutput output;
};

// Decides whether input `index` of `tx`, spending `spent`, is properly signed;
// answers an error text when it is not. The chain checks existence, double
// spends and amounts itself; signatures need the sighash and ECDSA code of the
// Bitcoin library, which is plugged in here.
using SignatureCheck =
    std::function<std::optional<std::string>(const RawTransaction& tx, std::size_t index, const SpentOutput& spent)>;

// A scriptable block chain for the test Electrum server: the mainnet genesis
// header at height 0, then blocks whose headers link to their parents and
// commit to their transactions' merkle root, block times 10 minutes apart, a
// mempool, and mining and reorganisations on demand. There is no proof of
// work. Every block's coinbase pays a faucet script (OP_TRUE) from which
// `fund` draws. Thread-safe: server connections read it concurrently.
class MiniChain {
public:
    static constexpr std::uint64_t BLOCK_REWARD = 50'0000'0000;
    static constexpr std::uint64_t FUNDING_FEE = 1000;

    MiniChain();

    // A transaction paying `value` to `script`, put in the mempool. Draws on
    // the faucet's coins, mining a block first when it has none left.
    btc::Hash256 fund(const btc::Script& script, std::uint64_t value);
    // Accepts a transaction into the mempool after checking that it parses,
    // that each input spends an existing unspent output (confirmed or in the
    // mempool), that outputs do not exceed inputs, and, with a signature
    // check set, that every input is signed. Already known: its txid again.
    Result<btc::Hash256> broadcast(btc::ByteSpan raw);
    void set_signature_check(SignatureCheck check);

    // Mines `count` blocks; the first takes the whole mempool.
    void mine(std::size_t count = 1);
    // Replaces the top `depth` blocks by `depth + 1` new ones with other
    // hashes. Their transactions go back into the mempool, or, when
    // `drop_transactions`, vanish (and what they spent is unspent again).
    // The new blocks are mined empty, so returned transactions stay unconfirmed.
    void reorg(std::size_t depth, bool drop_transactions = false);
    // Drops a mempool transaction, and those spending it, as a node evicting them would.
    void evict(const btc::Hash256& txid);

    std::uint32_t tip_height() const;
    std::optional<btc::Bytes> header(std::uint32_t height) const;  // 80 bytes
    btc::Hash256 block_hash(std::uint32_t height) const;
    // Transactions paying or spending `script_hash` (SHA-256 of the script):
    // confirmed ones by height and position, then the mempool in arrival order.
    std::vector<HistoryItem> history(const btc::Hash256& script_hash) const;
    std::optional<btc::Bytes> transaction(const btc::Hash256& txid) const;
    // The proof for a confirmed transaction at the given height.
    std::optional<MerkleProof> merkle_proof(const btc::Hash256& txid, std::uint32_t height) const;
    std::optional<std::uint32_t> confirmation_height(const btc::Hash256& txid) const;
    bool in_mempool(const btc::Hash256& txid) const;

    // Fee estimates in BTC per 1000 vB by target; unknown targets answer -1.
    void set_fee_estimate(std::uint32_t target, double btc_per_kvb);
    double fee_estimate(std::uint32_t target) const;

    static btc::Hash256 merkle_root(const std::vector<btc::Hash256>& txids);

private:
    struct Block {
        btc::Bytes header;
        btc::Hash256 hash;
        std::vector<RawTransaction> transactions;  // coinbase first
    };
    struct Coin {
        RawOutput output;
        bool confirmed = false;
    };
    using Outpoint = std::pair<btc::Hash256, std::uint32_t>;

    void mine_locked(bool take_mempool);
    std::map<Outpoint, Coin> unspent_locked() const;
    const RawTransaction* find_locked(const btc::Hash256& txid) const;
    Result<btc::Hash256> accept_locked(RawTransaction tx, bool check_signatures);

    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<RawTransaction> mempool_;
    std::map<std::uint32_t, double> fee_estimates_;
    SignatureCheck signature_check_;
    std::uint32_t block_serial_ = 0;  // makes every block, and so every coinbase, unique
};

// Script hash as Electrum keys it: SHA-256 of the output script.
btc::Hash256 script_hash(const btc::Script& script);

// The genesis block headers (80 bytes) of mainnet and of testnet.
btc::Bytes mainnet_genesis_header();
btc::Bytes testnet_genesis_header();

}  // namespace orvane::test
