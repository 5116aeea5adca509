#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvane/btc/bytes.hpp"
#include "orvane/btc/transaction.hpp"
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
    btc::OutPoint outpoint;
    btc::TxOut output;
};

// Decides whether input `index` of `tx`, spending `spent`, is properly signed;
// answers the reason when it is not.
using SignatureCheck =
    std::function<std::optional<std::string>(const btc::Transaction& tx, std::size_t index, const SpentOutput& spent)>;

// The check a node makes for the outputs the mini chain knows: a P2WPKH
// output needs a witness of a BIP 143 SIGHASH signature and the key whose hash
// it pays to; the faucet's OP_TRUE outputs need nothing; anything else is refused.
std::optional<std::string> check_standard_signature(const btc::Transaction& tx, std::size_t index,
                                                    const SpentOutput& spent);

// A scriptable block chain for the test Electrum server: the mainnet genesis
// header at height 0, then blocks whose headers link to their parents and
// commit to their transactions' merkle root, whose coinbases name their
// heights (BIP 34), block times 10 minutes apart, a mempool, and mining and
// reorganisations on demand. Blocks are mined at the
// easy target of the test chains (testing::TEST_CHAIN_BITS). Every block's
// coinbase pays a faucet script (OP_TRUE) from which `fund` draws.
// Thread-safe: server connections read it concurrently.
class MiniChain {
public:
    static constexpr std::uint64_t BLOCK_REWARD = 50'0000'0000;
    static constexpr std::uint64_t FUNDING_FEE = 1000;
    static const btc::Script FAUCET_SCRIPT;

    MiniChain();

    // A transaction paying `value` to `script`, put in the mempool. Draws on
    // confirmed faucet coins, mining an empty block first when too few are left.
    btc::Hash256 fund(const btc::Script& script, std::uint64_t value);
    // Accepts a transaction into the mempool after checking that it decodes,
    // that it could enter the next block by its lock time (as a node does: a
    // height below the next block's, a time below the median of the last 11
    // blocks' times, or only final sequences), that each input spends an
    // existing unspent output (confirmed or in the mempool), that outputs do
    // not exceed inputs, and that every input passes the signature check.
    // Already known: its txid again.
    [[nodiscard]] Result<btc::Hash256> broadcast(btc::ByteSpan raw);
    // Accepts a transaction into the mempool as broadcast does, but takes its
    // signatures on trust: for histories built in bulk, whose spends carry
    // placeholder witnesses of a real signature's size.
    [[nodiscard]] Result<btc::Hash256> add_unsigned(const btc::Transaction& tx);
    // Replaces check_standard_signature, e.g. to accept anything.
    void set_signature_check(SignatureCheck check);

    // Mines `count` blocks; the first takes the whole mempool.
    void mine(std::size_t count = 1);
    // Mines one block, taking the mempool, whose coinbase names another
    // height than its own: a block no node would take, as a lying server's
    // own miner could make one.
    void mine_naming(std::uint32_t named_height);
    // Replaces the top `depth` blocks by `depth + 1` new empty ones with other
    // hashes. Their transactions go back into the mempool, or, when
    // `drop_transactions`, vanish (and what they spent is unspent again).
    // Spenders of the replaced blocks' coinbases vanish either way.
    void reorg(std::size_t depth, bool drop_transactions = false);
    // Drops a mempool transaction, and those spending it, as a node evicting them would.
    void evict(const btc::Hash256& txid);

    std::uint32_t tip_height() const;
    std::optional<btc::Bytes> header(std::uint32_t height) const;  // 80 bytes
    btc::Hash256 block_hash(std::uint32_t height) const;
    // Txids of the block at `height`, coinbase first (none for genesis).
    std::vector<btc::Hash256> block_transactions(std::uint32_t height) const;
    // Transactions paying or spending the script with this hash (SHA-256 of
    // the script): confirmed ones by height and position, then the mempool in
    // arrival order.
    std::vector<HistoryItem> history(const btc::Hash256& script_hash) const;
    std::optional<btc::Bytes> transaction(const btc::Hash256& txid) const;
    // The proof for a confirmed transaction at the given height.
    std::optional<MerkleProof> merkle_proof(const btc::Hash256& txid, std::uint32_t height) const;
    std::optional<std::uint32_t> confirmation_height(const btc::Hash256& txid) const;
    bool in_mempool(const btc::Hash256& txid) const;

    // Fee estimates in BTC per 1000 vB by target; unknown targets answer -1.
    void set_fee_estimate(std::uint32_t target, double btc_per_kvb);
    double fee_estimate(std::uint32_t target) const;

private:
    struct ChainTx {
        btc::Transaction tx;
        btc::Bytes bytes;  // as broadcast, witness included
        btc::Hash256 txid;
    };
    struct Block {
        btc::Bytes header;
        btc::Hash256 hash;
        std::vector<ChainTx> transactions;  // coinbase first
    };
    struct Coin {
        btc::TxOut output;
        bool confirmed = false;
    };
    // Where a transaction stands: its block's height and its position there,
    // or its position in the mempool.
    struct Place {
        std::uint32_t height = 0;  // MEMPOOL for the mempool
        std::uint32_t position = 0;
        auto operator<=>(const Place&) const = default;
    };
    static constexpr std::uint32_t MEMPOOL = 0xffffffff;

    void mine_locked(bool take_mempool, std::optional<std::uint32_t> named_height = std::nullopt);
    bool final_in_next_block_locked(const btc::Transaction& tx) const;
    const ChainTx* find_locked(const btc::Hash256& txid) const;
    [[nodiscard]] Result<btc::Hash256> accept_locked(ChainTx entry, bool check_signatures);
    // Records a transaction just placed at the end of a block or the mempool:
    // its place, the coins it spends and makes, the scripts it touches.
    void index_locked(const ChainTx& entry, Place place, bool confirmed);
    void record_coins_locked(const ChainTx& entry, bool confirmed);
    void index_scripts_locked(const ChainTx& entry);
    // Rebuilds every index from the blocks and the mempool, after some of
    // them were taken away.
    void reindex_locked();

    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<ChainTx> mempool_;
    std::map<std::uint32_t, double> fee_estimates_;
    SignatureCheck signature_check_ = check_standard_signature;
    std::uint32_t block_serial_ = 0;  // makes every block, and so every coinbase, unique
    // Indexes, so that chains of tens of thousands of transactions answer
    // quickly: the outputs not spent by anything in the chain or the mempool,
    // where each transaction is, and every transaction paying or spending
    // from each script (by script hash; possibly listed twice).
    std::map<btc::OutPoint, Coin> unspent_;
    std::map<btc::Hash256, Place> places_;
    std::map<btc::Hash256, std::vector<btc::Hash256>> touching_;
};

// Script hash as Electrum keys it: SHA-256 of the output script.
btc::Hash256 script_hash(const btc::Script& script);

// The genesis block headers (80 bytes) of mainnet and of testnet.
btc::Bytes mainnet_genesis_header();
btc::Bytes testnet_genesis_header();

}  // namespace orvane::test
