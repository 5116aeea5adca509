#include "orvane/wallet/scan.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "orvane/btc/block.hpp"

namespace orvane::wallet {
namespace {

constexpr std::uint64_t MAX_STOP_GAP = 1u << 31;

using ScriptOwner = std::pair<KeychainKind, std::uint32_t>;

std::size_t slot(KeychainKind kind) { return static_cast<std::size_t>(kind); }

struct Found {
    std::map<Hash256, std::int64_t> heights;  // txid -> reported height (<= 0: unconfirmed)
    std::size_t history_entries = 0;
    // Scripts reported with history that the index does not hold (beyond
    // its lookahead), so that the transactions found can be matched to them.
    std::unordered_map<Script, ScriptOwner, ScriptHash> scanned;
};

// Scans one keychain as far as the reported histories reach.
Result<void> scan_keychain(const KeychainIndex& index, KeychainKind kind, ScanSource& source,
                           const ScanOptions& options, Found& found) {
    const std::uint64_t revealed_end = index.last_revealed(kind) ? std::uint64_t{*index.last_revealed(kind)} + 1 : 0;
    const std::uint64_t stop_gap = std::clamp<std::uint64_t>(options.stop_gap, 1, MAX_STOP_GAP);
    const std::uint64_t hard_end = revealed_end + stop_gap + options.limits.extra_scripts_per_keychain;
    const std::size_t batch_size = std::max<std::size_t>(options.batch_size, 1);

    std::uint64_t next = 0;
    std::uint64_t unused_run = 0;
    std::vector<Script> batch;
    for (;;) {
        std::uint64_t wanted = std::max(stop_gap > unused_run ? stop_gap - unused_run : 0,
                                        revealed_end > next ? revealed_end - next : 0);
        if (wanted == 0) break;
        if (next >= hard_end) return fail("the server reports history for too many addresses; the scan was stopped");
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
            // A claim of history only keeps the scan going; what the wallet
            // reveals is decided by the transactions themselves.
            unused_run = 0;
            const auto index_at = static_cast<std::uint32_t>(next + i);
            if (!index.index_of(batch[i])) found.scanned.emplace(std::move(batch[i]), ScriptOwner{kind, index_at});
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
    return {};
}

// Byte budgets of the transactions of one scan, charged as each arrives.
struct TransactionBudget {
    std::size_t all;
    std::size_t kept;

    Result<void> charge(const Transaction& tx, bool keep) {
        const std::size_t size = btc::encode_transaction(tx).size();
        if (size > all || (keep && size > kept))
            return fail("the server sent more transaction data than a wallet can hold");
        all -= size;
        if (keep) kept -= size;
        return {};
    }
};

// Fetches the transactions, checking each one's id and size as it arrives.
Result<void> fetch_checked(ScanSource& source, std::span<const Hash256> txids, TransactionBudget& budget, bool keep,
                           const std::function<void(const Hash256& txid, Transaction tx)>& take) {
    if (txids.empty()) return {};
    std::size_t next = 0;
    auto fetched = source.transactions(txids, [&](Transaction tx) -> Result<void> {
        if (next >= txids.size()) return fail("the server answered a different number of transactions");
        const Hash256& wanted = txids[next++];
        if (btc::txid(tx) != wanted) return fail("the server sent another transaction for " + wanted.to_display_hex());
        if (auto charged = budget.charge(tx, keep); !charged) return charged;
        take(wanted, std::move(tx));
        return {};
    });
    if (!fetched) return fetched;
    if (next != txids.size()) return fail("the server answered a different number of transactions");
    return {};
}

// Every header the wallet takes carries real work; the genesis block is
// simply the wallet's own.
Result<void> check_header(std::uint32_t height, const btc::BlockHeader& header, const FullScanRequest& request,
                          const ScanOptions& options) {
    if (height == 0) {
        auto genesis = request.local_chain.find(0);
        if (genesis == request.local_chain.end() || genesis->second != header.hash())
            return fail("the server's genesis block is not the wallet's");
        return {};
    }
    if (auto work = btc::check_proof_of_work(header, options.pow_floor_bits); !work)
        return fail(work.error().context("the server sent the block header at height " + std::to_string(height) +
                                         " without proof of work"));
    return {};
}

}  // namespace

Result<ScanUpdate> full_scan(const FullScanRequest& request, ScanSource& source, const ScanOptions& options) {
    ScanUpdate update;
    auto tip = source.tip();
    if (!tip) return fail(tip.error());
    auto tip_header = btc::BlockHeader::parse(tip->header);
    if (!tip_header) return fail(tip_header.error().context("the server sent an invalid tip header"));
    if (auto checked = check_header(tip->height, *tip_header, request, options); !checked) return fail(checked.error());

    Found found;
    for (KeychainKind kind : ALL_KEYCHAINS)
        if (auto scanned = scan_keychain(*request.index, kind, source, options, found); !scanned)
            return fail(scanned.error());

    // Transactions we do not hold yet.
    auto known = [&](const Hash256& txid) { return request.graph != nullptr && request.graph->get_tx(txid); };
    std::vector<Hash256> missing;
    for (const auto& [txid, height] : found.heights)
        if (!known(txid)) missing.push_back(txid);
    TransactionBudget budget{options.limits.max_transaction_bytes, options.limits.max_kept_transaction_bytes};
    std::map<Hash256, SharedTx> fetched;
    auto kept = fetch_checked(source, missing, budget, true, [&](const Hash256& txid, Transaction tx) {
        auto shared = std::make_shared<const Transaction>(std::move(tx));
        fetched.emplace(txid, shared);
        update.graph.txs.insert(std::move(shared));
    });
    if (!kept) return fail(kept.error());
    auto transaction = [&](const Hash256& txid) -> const Transaction* {
        if (auto at = fetched.find(txid); at != fetched.end()) return at->second.get();
        return request.graph != nullptr ? request.graph->get_tx(txid).get() : nullptr;
    };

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

    const std::vector<std::uint32_t> header_heights(heights.begin(), heights.end());
    std::map<std::uint32_t, btc::BlockHeader> headers;
    headers.emplace(tip->height, *tip_header);
    std::size_t next_header = 0;
    std::size_t next_proof = 0;
    auto take_header = [&](const HeaderBytes& bytes) -> Result<void> {
        if (next_header >= header_heights.size())
            return fail("the server answered a different number of proofs or headers");
        const std::uint32_t height = header_heights[next_header++];
        auto header = btc::BlockHeader::parse(bytes);
        if (!header) return fail(header.error().context("the server sent an invalid block header"));
        if (auto checked = check_header(height, *header, request, options); !checked) return checked;
        headers.emplace(height, *header);
        return {};
    };
    auto take_proof = [&](MerkleProof proof) -> Result<void> {
        if (next_proof >= proofs.size() || next_header != header_heights.size())
            return fail("the server answered a different number of proofs or headers");
        const ProofRequest& asked = proofs[next_proof++];
        const btc::BlockHeader& header = headers.at(asked.height);
        auto root = btc::merkle_root_from_branch(asked.txid, proof.branch, proof.position);
        if (!root || *root != header.merkle_root)
            return fail("the server could not prove the confirmation of " + asked.txid.to_display_hex());
        // A 64-byte transaction could pose as an inner merkle node.
        if (const Transaction* tx = transaction(asked.txid);
            tx != nullptr && btc::encode_transaction(*tx, btc::WitnessEncoding::omit).size() == 64)
            return fail("refusing to prove a 64-byte transaction");
        ConfirmationBlockTime anchor{BlockId{asked.height, header.hash()}, header.time};
        update.graph.anchors.emplace(anchor, asked.txid);
        return {};
    };
    if (!proofs.empty() || !header_heights.empty()) {
        if (auto answered = source.headers_and_proofs(header_heights, proofs, take_header, take_proof); !answered)
            return fail(answered.error());
        if (next_header != header_heights.size() || next_proof != proofs.size())
            return fail("the server answered a different number of proofs or headers");
    }
    // The server's headers must form one chain where they are adjacent.
    for (auto it = headers.begin(); std::next(it) != headers.end(); ++it) {
        auto above = std::next(it);
        if (above->first == it->first + 1 && above->second.prev_block != it->second.hash())
            return fail("the server's block headers do not link");
    }
    for (const auto& [height, header] : headers) update.chain.emplace(height, header.hash());

    // Unconfirmed transactions are seen now; those we expected but the
    // server no longer reports have left its mempool.
    for (const auto& [txid, height] : found.heights)
        if (height <= 0) update.graph.last_seen.emplace(txid, options.start_time);
    for (const auto& txid : request.expected_unconfirmed)
        if (!found.heights.contains(txid)) update.graph.last_evicted.emplace(txid, options.start_time);

    // Previous outputs, so that fees can be computed. Only the outputs spent
    // are kept of each previous transaction, as it arrives.
    if (options.fetch_prev_txouts) {
        std::map<Hash256, std::set<std::uint32_t>> wanted;
        for (const auto& [txid, tx] : fetched)
            if (!tx->is_coinbase())
                for (const auto& input : tx->input) {
                    const Hash256& parent = input.previous_output.txid;
                    if (known(parent) || fetched.contains(parent)) continue;
                    wanted[parent].insert(input.previous_output.vout);
                }
        if (wanted.size() > options.limits.max_transactions) return fail("too many previous transactions to fetch");
        std::vector<Hash256> parents;
        parents.reserve(wanted.size());
        for (const auto& [txid, vouts] : wanted) parents.push_back(txid);
        std::optional<Error> missing_output;
        auto taken = fetch_checked(source, parents, budget, false, [&](const Hash256& txid, Transaction parent) {
            for (std::uint32_t vout : wanted.at(txid)) {
                if (vout >= parent.output.size()) {
                    if (!missing_output)
                        missing_output = Error("a transaction spends an output its parent does not have");
                    continue;
                }
                update.graph.txouts.emplace(OutPoint{txid, vout}, parent.output[vout]);
            }
        });
        if (!taken) return fail(taken.error());
        if (missing_output) return fail(*missing_output);
    }

    // What each keychain may reveal: only what a transaction in hand pays
    // to or spends from, and of that, what only unconfirmed transactions
    // show no further than their reach past the proven history.
    auto owner_of = [&](const Script& script) -> std::optional<ScriptOwner> {
        if (auto owner = request.index->index_of(script)) return owner;
        if (auto at = found.scanned.find(script); at != found.scanned.end()) return at->second;
        return std::nullopt;
    };
    auto spent_script = [&](const OutPoint& outpoint) -> std::optional<Script> {
        if (const Transaction* parent = transaction(outpoint.txid))
            return outpoint.vout < parent->output.size() ? std::optional(parent->output[outpoint.vout].script_pubkey)
                                                         : std::nullopt;
        if (auto at = update.graph.txouts.find(outpoint); at != update.graph.txouts.end())
            return at->second.script_pubkey;
        if (request.graph != nullptr)
            if (auto txout = request.graph->get_txout(outpoint)) return txout->script_pubkey;
        return std::nullopt;
    };
    // The wallet's scripts each transaction pays to or spends from; one that
    // touches none is not the wallet's and is not kept (nor is what was
    // learnt about it), so made-up history cannot fill the wallet file.
    std::map<Hash256, std::vector<ScriptOwner>> touched;
    for (const auto& [txid, height] : found.heights) {
        const Transaction* tx = transaction(txid);
        if (tx == nullptr) continue;
        std::vector<ScriptOwner> owners;
        for (const auto& output : tx->output)
            if (auto owner = owner_of(output.script_pubkey)) owners.push_back(*owner);
        if (!tx->is_coinbase())
            for (const auto& input : tx->input)
                if (auto script = spent_script(input.previous_output))
                    if (auto owner = owner_of(*script)) owners.push_back(*owner);
        if (!owners.empty()) touched.emplace(txid, std::move(owners));
    }
    std::set<OutPoint> spent_by_kept;
    for (const auto& [txid, tx] : fetched) {
        if (touched.contains(txid)) {
            if (!tx->is_coinbase())
                for (const auto& input : tx->input) spent_by_kept.insert(input.previous_output);
            continue;
        }
        update.graph.txs.erase(tx);
    }
    std::erase_if(update.graph.txouts, [&](const auto& entry) { return !spent_by_kept.contains(entry.first); });
    std::erase_if(update.graph.anchors, [&](const auto& entry) { return !touched.contains(entry.second); });
    std::erase_if(update.graph.last_seen, [&](const auto& entry) { return !touched.contains(entry.first); });

    // Confirmed transactions first: they set how far unconfirmed ones reach.
    std::array<std::optional<std::uint32_t>, 2> last;
    std::array<std::int64_t, 2> reach_end{};
    const auto reach =
        static_cast<std::int64_t>(std::min<std::uint64_t>(options.unconfirmed_reveal_reach, MAX_STOP_GAP));
    for (bool confirmed : {true, false}) {
        for (const auto& [txid, owners] : touched) {
            if ((found.heights.at(txid) > 0) != confirmed) continue;
            for (const auto& [kind, index] : owners) {
                if (!confirmed && std::int64_t{index} > reach_end[slot(kind)]) continue;
                last[slot(kind)] = std::max(last[slot(kind)].value_or(0), index);
            }
        }
        for (KeychainKind kind : ALL_KEYCHAINS)
            reach_end[slot(kind)] = (last[slot(kind)] ? std::int64_t{*last[slot(kind)]} : -1) + reach;
    }
    for (KeychainKind kind : ALL_KEYCHAINS)
        if (last[slot(kind)]) update.last_active[kind] = *last[slot(kind)];
    return update;
}

}  // namespace orvane::wallet
