#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "orvane/btc/block.hpp"
#include "orvane/error.hpp"
#include "orvane/wallet/changeset.hpp"
#include "orvane/wallet/keychain_index.hpp"

namespace orvane::wallet {

using HeaderBytes = std::array<std::uint8_t, btc::BLOCK_HEADER_SIZE>;

// One entry of a script's history as a server reports it: the transaction
// and the height of its block (0 or below while unconfirmed).
struct HistoryEntry {
    Hash256 txid;
    std::int64_t height = 0;
};

// The siblings linking a transaction to its block's merkle root, leaf level
// first, and the transaction's position in the block.
struct MerkleProof {
    std::vector<Hash256> branch;
    std::uint64_t position = 0;
};

struct ProofRequest {
    Hash256 txid;
    std::uint32_t height = 0;
};

struct ChainTip {
    std::uint32_t height = 0;
    HeaderBytes header{};
};

// What a full scan needs from the network. Every call may be one round trip;
// answers come back in request order. The scan checks what it is told
// (transaction ids, merkle proofs) and never trusts sizes or counts.
class ScanSource {
public:
    virtual ~ScanSource() = default;
    virtual Result<ChainTip> tip() = 0;
    virtual Result<std::vector<std::vector<HistoryEntry>>> script_histories(std::span<const Script> scripts) = 0;
    virtual Result<std::vector<Transaction>> transactions(std::span<const Hash256> txids) = 0;
    // Merkle proofs for confirmed transactions and block headers at heights,
    // in one go.
    virtual Result<std::pair<std::vector<MerkleProof>, std::vector<HeaderBytes>>> proofs_and_headers(
        std::span<const ProofRequest> proofs, std::span<const std::uint32_t> header_heights) = 0;
};

// Hard bounds that hold whatever a server answers.
struct ScanLimits {
    // Scripts scanned per keychain beyond the revealed range and the stop gap.
    std::uint32_t extra_scripts_per_keychain = 25'000;
    std::size_t max_history_per_script = 10'000;
    std::size_t max_transactions = 100'000;
    // Serialised bytes of all fetched transactions (the wallet file could
    // never hold more).
    std::size_t max_transaction_bytes = 64u << 20;
};

struct ScanOptions {
    std::uint64_t stop_gap = 50;
    std::size_t batch_size = 20;
    bool fetch_prev_txouts = true;
    std::uint64_t start_time = 0;  // last-seen time of unconfirmed transactions
    ScanLimits limits;
};

// What the wallet knows before a scan.
struct FullScanRequest {
    const KeychainIndex* index = nullptr;
    std::map<std::uint32_t, Hash256> local_chain;
    // Unconfirmed wallet transactions: those the server no longer reports
    // are marked evicted at the scan's start time.
    std::vector<Hash256> expected_unconfirmed;
    // Transactions already held, so they are not fetched again.
    std::vector<Hash256> known_txids;
};

struct ScanUpdate {
    std::map<std::uint32_t, Hash256> chain;  // checkpoints: point of agreement, anchors, tip
    TxGraphChangeSet graph;                  // transactions, outputs, anchors, seen and evicted times
    std::map<KeychainKind, std::uint32_t> last_active;
};

// Scans each keychain from index 0 in batches until `stop_gap` consecutive
// scripts without history have been seen beyond the revealed range, fetches
// the transactions found, proves each confirmation against its block header
// and fetches the outputs their inputs spend (for fees).
Result<ScanUpdate> full_scan(const FullScanRequest& request, ScanSource& source, const ScanOptions& options);

}  // namespace orvane::wallet
