#include "orvane/wallet/scan.hpp"

#include <algorithm>
#include <set>

#include "orvane/btc/block.hpp"

namespace orvane::wallet {
namespace {

constexpr std::uint64_t kMaxStopGap = 1u << 31;

struct Found {
    std::map<Hash256, std::int64_t> heights;  // txid -> reported height (<= 0: unconfirmed)
    std::size_t history_entries = 0;
};

// Scans one keychain; returns the highest index with history.
Result<std::optional<std::uint32_t>> scan_keychain(const KeychainIndex& index, KeychainKind kind, ScanSource& source,
                                                   const ScanOptions& options, Found& found) {
    const std::uint64_t revealed_end = index.last_revealed(kind) ? std::uint64_t{*index.last_revealed(kind)} + 1 : 0;
    const std::uint64_t stop_gap = std::clamp<std::uint64_t>(options.stop_gap, 1, kMaxStopGap);
    const std::uint64_t hard_end = revealed_end + stop_gap + options.limits.extra_scripts_per_keychain;
    const std::size_t batch_size = std::max<std::size_t>(options.batch_size, 1);

    std::optional<std::uint32_t> last_active;
    std::uint64_t next = 0;
    std::uint64_t unused_run = 0;
    std::vector<Script> batch;
    for (;;) {
        std::uint64_t wanted = std::max(stop_gap > unused_run ? stop_gap - unused_run : 0,
                                        revealed_end > next ? revealed_end - next : 0);
        if (wanted == 0) break;
        if (next >= hard_end)
            return fail("the server reports history for too many addresses; the scan was stopped");
        std::uint64_t count = std::min<std::uint64_t>({wanted, batch_size, hard_end - next});
        batch.clear();
        for (std::uint64_t i = 0; i < count; ++i) {
            auto script = index.script_at(kind, static_cast<std::uint32_t>(next + i));
            if (!script) return fail(script.error());
            batch.push_back(std::move(*script));
        }
        auto histories = source.script_histories(batch);
        if (!histories) return fail(histories.error());
        if (histories->size() != batch.size()) return fail("the server answered a different number of histories");
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const auto& history = (*histories)[i];
            if (history.empty()) {
                ++unused_run;
                continue;
            }
            if (history.size() > options.limits.max_history_per_script)
                return fail("the server reports too long a history for one address");
            found.history_entries += history.size();
            if (found.history_entries > options.limits.max_transactions * 4)
                return fail("the server reports too many history entries");
            unused_run = 0;
            last_active = static_cast<std::uint32_t>(next + i);
            for (const auto& entry : history) {
                auto [at, inserted] = found.heights.try_emplace(entry.txid, entry.height);
                // A transaction listed under several scripts must agree on its height.
                if (!inserted && at->second != entry.height && (at->second > 0 || entry.height > 0))
                    return fail("the server reports conflicting heights for " + entry.txid.to_display_hex());
            }
            if (found.heights.size() > options.limits.max_transactions)
                return fail("the server reports too many transactions");
        }
        next += count;
    }
    return last_active;
}

Result<std::vector<Transaction>> fetch_checked(ScanSource& source, std::span<const Hash256> txids,
                                               std::size_t& bytes_budget) {
    std::vector<Transaction> txs;
    if (txids.empty()) return txs;
    auto fetched = source.transactions(txids);
    if (!fetched) return fail(fetched.error());
    if (fetched->size() != txids.size()) return fail("the server answered a different number of transactions");
    for (std::size_t i = 0; i < txids.size(); ++i) {
        const Transaction& tx = (*fetched)[i];
        if (btc::txid(tx) != txids[i])
            return fail("the server sent another transaction for " + txids[i].to_display_hex());
        std::size_t size = btc::encode_transaction(tx).size();
        if (size > bytes_budget) return fail("the server sent more transaction data than a wallet can hold");
        bytes_budget -= size;
    }
    return std::move(*fetched);
}

}  // namespace

Result<ScanUpdate> full_scan(const FullScanRequest& request, ScanSource& source, const ScanOptions& options) {
    ScanUpdate update;
    auto tip = source.tip();
    if (!tip) return fail(tip.error());
    auto tip_header = btc::BlockHeader::parse(tip->header);
    if (!tip_header) return fail(tip_header.error().context("the server sent an invalid tip header"));

    Found found;
    for (KeychainKind kind : ALL_KEYCHAINS) {
        auto active = scan_keychain(*request.index, kind, source, options, found);
        if (!active) return fail(active.error());
        if (*active) update.last_active[kind] = **active;
    }

    // Transactions we do not hold yet.
    std::set<Hash256> known(request.known_txids.begin(), request.known_txids.end());
    std::vector<Hash256> missing;
    for (const auto& [txid, height] : found.heights)
        if (!known.contains(txid)) missing.push_back(txid);
    std::size_t bytes_budget = options.limits.max_transaction_bytes;
    auto txs = fetch_checked(source, missing, bytes_budget);
    if (!txs) return fail(txs.error());
    for (const auto& tx : *txs) update.graph.txs.insert(std::make_shared<const Transaction>(tx));

    // Confirmations: a merkle proof per confirmed transaction against the
    // header at its height, plus the headers that find where our chain and
    // the server's agree.
    std::vector<ProofRequest> proofs;
    std::set<std::uint32_t> heights;
    for (const auto& [txid, height] : found.heights) {
        if (height <= 0) continue;
        if (height > tip->height) return fail("the server reports a confirmation above its own tip");
        proofs.push_back({txid, static_cast<std::uint32_t>(height)});
        heights.insert(static_cast<std::uint32_t>(height));
    }
    // Our checkpoints at or below the server's tip, highest first; a handful
    // is enough to find the point of agreement in any ordinary reorganisation,
    // and the genesis block settles the rest.
    std::vector<std::uint32_t> agreement_candidates;
    for (auto it = request.local_chain.rbegin(); it != request.local_chain.rend(); ++it) {
        if (it->first > tip->height) continue;
        if (agreement_candidates.size() == 10) break;
        agreement_candidates.push_back(it->first);
    }
    if (agreement_candidates.empty() || agreement_candidates.back() != 0) agreement_candidates.push_back(0);
    heights.insert(agreement_candidates.begin(), agreement_candidates.end());
    heights.erase(tip->height);

    std::vector<std::uint32_t> header_heights(heights.begin(), heights.end());
    std::map<std::uint32_t, btc::BlockHeader> headers;
    headers.emplace(tip->height, *tip_header);
    std::vector<MerkleProof> merkle;
    if (!proofs.empty() || !header_heights.empty()) {
        auto answered = source.proofs_and_headers(proofs, header_heights);
        if (!answered) return fail(answered.error());
        auto& [got_proofs, got_headers] = *answered;
        if (got_proofs.size() != proofs.size() || got_headers.size() != header_heights.size())
            return fail("the server answered a different number of proofs or headers");
        for (std::size_t i = 0; i < header_heights.size(); ++i) {
            auto header = btc::BlockHeader::parse(got_headers[i]);
            if (!header) return fail(header.error().context("the server sent an invalid block header"));
            headers.emplace(header_heights[i], *header);
        }
        merkle = std::move(got_proofs);
    }
    // The server's headers must form one chain where they are adjacent.
    for (auto it = headers.begin(); std::next(it) != headers.end(); ++it) {
        auto above = std::next(it);
        if (above->first == it->first + 1 && above->second.prev_block != it->second.hash())
            return fail("the server's block headers do not link");
    }

    std::map<Hash256, const Transaction*> by_txid;
    for (const auto& tx : update.graph.txs) by_txid.emplace(btc::txid(*tx), tx.get());
    for (std::size_t i = 0; i < proofs.size(); ++i) {
        const auto& header = headers.at(proofs[i].height);
        auto root = btc::merkle_root_from_branch(proofs[i].txid, merkle[i].branch, merkle[i].position);
        if (!root || *root != header.merkle_root)
            return fail("the server could not prove the confirmation of " + proofs[i].txid.to_display_hex());
        // A 64-byte transaction could pose as an inner merkle node.
        if (auto tx = by_txid.find(proofs[i].txid);
            tx != by_txid.end() && btc::encode_transaction(*tx->second, btc::WitnessEncoding::omit).size() == 64)
            return fail("refusing to prove a 64-byte transaction");
        ConfirmationBlockTime anchor{BlockId{proofs[i].height, header.hash()}, header.time};
        update.graph.anchors.emplace(anchor, proofs[i].txid);
    }
    for (const auto& [height, header] : headers) update.chain.emplace(height, header.hash());

    // Unconfirmed transactions are seen now; those we expected but the
    // server no longer reports have left its mempool.
    for (const auto& [txid, height] : found.heights)
        if (height <= 0) update.graph.last_seen.emplace(txid, options.start_time);
    for (const auto& txid : request.expected_unconfirmed)
        if (!found.heights.contains(txid)) update.graph.last_evicted.emplace(txid, options.start_time);

    // Previous outputs, so that fees can be computed.
    if (options.fetch_prev_txouts) {
        std::set<Hash256> wanted;
        for (const auto& tx : update.graph.txs)
            for (const auto& input : tx->input) {
                const Hash256& parent = input.previous_output.txid;
                if (parent.is_zero() || known.contains(parent) || by_txid.contains(parent)) continue;
                wanted.insert(parent);
            }
        if (wanted.size() > options.limits.max_transactions) return fail("too many previous transactions to fetch");
        std::vector<Hash256> parents(wanted.begin(), wanted.end());
        auto fetched = fetch_checked(source, parents, bytes_budget);
        if (!fetched) return fail(fetched.error());
        std::map<Hash256, const Transaction*> parent_by_txid;
        for (std::size_t i = 0; i < parents.size(); ++i) parent_by_txid.emplace(parents[i], &(*fetched)[i]);
        for (const auto& tx : update.graph.txs)
            for (const auto& input : tx->input) {
                auto parent = parent_by_txid.find(input.previous_output.txid);
                if (parent == parent_by_txid.end()) continue;
                if (input.previous_output.vout >= parent->second->output.size())
                    return fail("a transaction spends an output its parent does not have");
                update.graph.txouts.emplace(input.previous_output, parent->second->output[input.previous_output.vout]);
            }
    }
    return update;
}

}  // namespace orvane::wallet
