#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "orvane/btc/block.hpp"
#include "orvane/error.hpp"
#include "orvane/wallet/changeset.hpp"
#include "orvane/wallet/keychain_index.hpp"
#include "orvane/wallet/tx_graph.hpp"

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

// What a server states of a script's history: nothing (no history), or the
// digest of it (SHA-256 of "txid:height:" for each entry in the server's
// order, the bytes as the server's hex reads). A status is never evidence:
// it only says whether the history held is still the server's. An
// unreadable one says nothing, and the history is asked for.
struct ScriptStatus {
    bool readable = true;
    std::optional<Hash256> digest;
};

// An entry of a script's history as the wallet holds it.
struct HeldEntry {
    Hash256 txid;
    std::int64_t height = 0;  // > 0: confirmed in the block at that height; 0: unconfirmed
    // Unconfirmed only: whether it spends an unconfirmed transaction, which
    // the server reports at height -1 (none: the wallet cannot tell).
    std::optional<bool> unconfirmed_parent;
};

struct ProofRequest {
    Hash256 txid;
    std::uint32_t height = 0;
};

// What a server claims as its tip: a height and the header there. The
// header proves its own work, not its height.
struct ChainTip {
    std::uint32_t height = 0;
    HeaderBytes header{};
};

// The coinbase of a block as a server states it: its txid, the siblings
// linking it at position 0 to the block's merkle root (leaf level first),
// and the transaction itself. Each part is checked by whoever asked.
struct CoinbaseProof {
    Hash256 txid;
    std::vector<Hash256> branch;
    Transaction transaction;
};

// What a full scan needs from the network. Every call may be one round trip
// or several; answers come back in request order, and the larger ones are
// handed over one piece at a time, as they arrive, so that the scan checks
// and keeps only what it needs. The scan checks what it is told (transaction
// ids, merkle proofs, proof of work) and never trusts sizes or counts.
class ScanSource {
public:
    using TransactionSink = std::function<Result<void>(Transaction tx)>;
    using HeaderSink = std::function<Result<void>(const HeaderBytes& header)>;
    using ProofSink = std::function<Result<void>(MerkleProof proof)>;

    virtual ~ScanSource() = default;
    [[nodiscard]] virtual Result<ChainTip> tip() = 0;
    // The coinbase of the block at the height, which names that height.
    [[nodiscard]] virtual Result<CoinbaseProof> coinbase(std::uint32_t height) = 0;
    // The status of each script, asked `per_line` a request; none when the
    // source cannot tell statuses, and every history is then asked for.
    [[nodiscard]] virtual Result<std::optional<std::vector<ScriptStatus>>> script_statuses(
        std::span<const Script> scripts, std::size_t per_line) {
        (void)scripts;
        (void)per_line;
        return std::nullopt;
    }
    // How many batches of scripts of each keychain the source takes at once:
    // the scan asks for up to that many of each in one call.
    virtual std::size_t batches_in_flight() const { return 1; }
    [[nodiscard]] virtual Result<std::vector<std::vector<HistoryEntry>>> script_histories(
        std::span<const Script> scripts) = 0;
    // Each transaction, in request order, as soon as it has arrived; an error
    // of the sink ends the fetch and is returned.
    [[nodiscard]] virtual Result<void> transactions(std::span<const Hash256> txids, const TransactionSink& take) = 0;
    // The block headers at the heights, then the merkle proofs of confirmed
    // transactions, each in request order; every header comes before the
    // first proof, so that each proof can be checked as it arrives.
    [[nodiscard]] virtual Result<void> headers_and_proofs(std::span<const std::uint32_t> header_heights,
                                                          std::span<const ProofRequest> proofs,
                                                          const HeaderSink& take_header,
                                                          const ProofSink& take_proof) = 0;
};

// The least work a mainnet block the wallet relies on must carry: a target
// of bits 0x180fffff, difficulty 2^36 (about 6.9e10). Every block since
// segregated witness activated (height 481,824, August 2017), before which
// no wallet of this kind received coins, carries more than ten times that
// (about 9e11 then, over 1e14 now), so honest servers always pass; forging
// one block at the floor takes about 3e20 hashes: hundreds of thousands of
// years for a laptop, and a real price for mining hardware.
inline constexpr std::uint32_t MAINNET_POW_FLOOR_BITS = 0x180fffff;

// Hard bounds that hold whatever a server answers.
struct ScanLimits {
    // Scripts scanned per keychain beyond the revealed range and the stop gap.
    std::uint32_t extra_scripts_per_keychain = 25'000;
    std::size_t max_history_per_script = 10'000;
    std::size_t max_transactions = 100'000;
    // Serialised bytes of all fetched transactions, previous ones included.
    std::size_t max_transaction_bytes = 64u << 20;
    // Serialised bytes of the transactions the wallet keeps: the wallet
    // file, at most 32 MiB of JSON that spells each byte as two hexadecimal
    // digits at least, could never hold more.
    std::size_t max_kept_transaction_bytes = 16u << 20;
    // Serialised bytes of the unconfirmed transactions the wallet holds
    // after a scan, those it held already included. A server can make them
    // up for nothing, so they get a small part of the wallet file: their
    // JSON takes under three bytes a byte, about 6 MiB of its 32 MiB at
    // most, and no honest wallet has near 2 MiB waiting at once (some 9,000
    // ordinary payments, or five of the largest transactions relayed).
    std::size_t max_unconfirmed_bytes = 2u << 20;
};

struct ScanOptions {
    std::uint64_t stop_gap = 50;
    std::size_t batch_size = 20;
    bool fetch_prev_txouts = true;
    std::uint64_t start_time = 0;  // last-seen time of unconfirmed transactions
    // Every block header used, the tip's included, must carry at least this
    // much work (the genesis block is compared with the wallet's instead).
    std::uint32_t pow_floor_bits = MAINNET_POW_FLOOR_BITS;
    // An address whose only evidence is unconfirmed transactions, which cost
    // a server nothing to invent, is revealed only up to this many indices
    // past the highest one a confirmed transaction proves in the same scan
    // (below this many when none does). Measured from proven history rather
    // than from what is revealed already, so repeating a lie cannot ratchet
    // it further. The recovery depth: how far a restore would look.
    std::uint64_t unconfirmed_reveal_reach = 20;
    ScanLimits limits;
};

// An output that an unconfirmed transaction of others spends, where the
// wallet's own unconfirmed payments spend from that transaction.
struct WatchedSpend {
    OutPoint outpoint;
    Script script;    // the output's script, whose history lists what spends it
    Hash256 spender;  // the unconfirmed transaction of others
};

// What the wallet knows before a scan.
struct FullScanRequest {
    const KeychainIndex* index = nullptr;
    // The transactions and outputs held: they are not fetched again, and
    // they count as evidence like fetched ones. Their anchors in blocks of
    // the local chain that the server's chain still holds are not proven
    // again.
    const TxGraph* graph = nullptr;
    // The checkpoints, the genesis block among them.
    std::map<std::uint32_t, Hash256> local_chain;
    // Unconfirmed wallet transactions: those the server no longer reports
    // are marked evicted at the scan's start time.
    std::vector<Hash256> expected_unconfirmed;
    // The history each script has in the wallet, oldest first (scripts with
    // none are left out): where a server's status says it is unchanged, it
    // is not asked for again. Its transactions are in `graph`.
    std::unordered_map<Script, std::vector<HeldEntry>, ScriptHash> held_histories;
    // What the ancestors of the wallet's own unconfirmed payments spend from
    // others: a confirmed transaction spending any of it too means they can
    // never confirm, and no script of the wallet would show that.
    std::vector<WatchedSpend> watched_spends;
};

struct ScanUpdate {
    std::map<std::uint32_t, Hash256> chain;  // checkpoints: point of agreement, anchors, tip
    TxGraphChangeSet graph;                  // transactions, outputs, anchors, seen and evicted times
    // Per keychain, the highest index that a transaction of the scan pays
    // or spends from (unconfirmed ones within their reach).
    std::map<KeychainKind, std::uint32_t> last_active;
    // Spenders of watched outputs (of those the server no longer reports)
    // that a confirmed transaction double-spends: fetched, its txid checked,
    // its confirmation proven against its block header like any other.
    std::set<Hash256> double_spent;
};

// Proves the source's tip first (prove_tip): a tip the source cannot prove
// fails the scan, and nothing else is asked. Then scans each keychain from
// index 0 in batches until `stop_gap` consecutive
// scripts without history have been seen beyond the revealed range (the
// source's batches in flight of each keychain a call; where the source tells
// statuses, only the histories whose status differs from the one held are
// asked for), fetches the transactions found that the
// wallet does not hold, proves each confirmation it has not proven before
// against its block header and fetches the outputs the new transactions'
// inputs spend (for fees). Last it looks for double spends of the watched
// outputs; what fails there only leaves that evidence out.
[[nodiscard]] Result<ScanUpdate> full_scan(const FullScanRequest& request, ScanSource& source,
                                           const ScanOptions& options);

}  // namespace orvane::wallet
