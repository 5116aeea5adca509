#include "orvane/wallet/scan.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <unordered_map>

#include "orvane/btc/block.hpp"
#include "orvane/wallet/script_status.hpp"
#include "orvane/wallet/tip_proof.hpp"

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

// Where the scan of one keychain stands.
struct KeychainWalk {
    KeychainKind kind;
    std::uint64_t revealed_end = 0;
    std::uint64_t stop_gap = 0;
    std::uint64_t hard_end = 0;
    std::uint64_t next = 0;
    std::uint64_t unused_run = 0;

    KeychainWalk(const KeychainIndex& index, KeychainKind kind_, const ScanOptions& options) : kind(kind_) {
        revealed_end = index.last_revealed(kind) ? std::uint64_t{*index.last_revealed(kind)} + 1 : 0;
        stop_gap = std::clamp<std::uint64_t>(options.stop_gap, 1, MAX_STOP_GAP);
        hard_end = revealed_end + stop_gap + options.limits.extra_scripts_per_keychain;
    }

    // How many scripts the next batch asks about: the revealed range is
    // always covered, then scripts until `stop_gap` in a row had no history.
    // Where the wallet holds histories, the scripts the walk will need if
    // they are unchanged are asked at once.
    [[nodiscard]] Result<std::uint64_t> next_batch(std::size_t batch_size, const FullScanRequest& request) const {
        const std::uint64_t wanted =
            std::max(stop_gap > unused_run ? stop_gap - unused_run : 0, revealed_end > next ? revealed_end - next : 0);
        if (wanted == 0) return 0;
        if (next >= hard_end) return fail("the server reports history for too many addresses; the scan was stopped");
        const std::uint64_t most = std::min<std::uint64_t>(batch_size, hard_end - next);
        // The histories held are all of scripts the index holds.
        const std::vector<Script>& known = request.index->known_scripts(kind);
        std::uint64_t at = next;
        std::uint64_t run = unused_run;
        while (at - next < most && (run < stop_gap || at < revealed_end)) {
            const auto held = at < known.size() ? request.held_histories.find(known[at]) : request.held_histories.end();
            run = held != request.held_histories.end() && !held->second.empty() ? 0 : run + 1;
            ++at;
        }
        return std::min(std::max(wanted, at - next), most);
    }
};

// Takes the reported history of the script at `index_at` of a keychain.
[[nodiscard]] Result<void> take_history(const KeychainIndex& index, KeychainWalk& walk, std::uint32_t index_at,
                                        Script& script, const std::vector<HistoryEntry>& history,
                                        const ScanOptions& options, Found& found) {
    if (history.empty()) {
        ++walk.unused_run;
        return {};
    }
    if (history.size() > options.limits.max_history_per_script)
        return fail("the server reports too long a history for one address");
    found.history_entries += history.size();
    if (found.history_entries > options.limits.max_transactions * 4)
        return fail("the server reports too many history entries");
    // A claim of history only keeps the scan going; what the wallet reveals
    // is decided by the transactions themselves.
    walk.unused_run = 0;
    if (!index.index_of(script)) found.scanned.emplace(std::move(script), ScriptOwner{walk.kind, index_at});
    for (const auto& entry : history) {
        auto [at, inserted] = found.heights.try_emplace(entry.txid, entry.height);
        // A transaction listed under several scripts must agree on its height.
        if (!inserted && at->second != entry.height && (at->second > 0 || entry.height > 0))
            return fail("the server reports conflicting heights for " + entry.txid.to_display_hex());
    }
    if (found.heights.size() > options.limits.max_transactions) return fail("the server reports too many transactions");
    return {};
}

// The histories of the scripts. Where the source tells statuses, a script
// whose status is that of the history held keeps it, and only the others are
// asked for; what they bring is taken as it is, whether or not it matches
// the status stated, so a status can cost at most the fetch of a history.
[[nodiscard]] Result<std::vector<std::vector<HistoryEntry>>> histories_of(const FullScanRequest& request,
                                                                          ScanSource& source,
                                                                          std::span<const Script> scripts,
                                                                          std::size_t batch_size) {
    // A wallet that holds nothing yet learns nothing from statuses.
    if (request.held_histories.empty()) return source.script_histories(scripts);
    auto statuses = source.script_statuses(scripts, batch_size);
    if (!statuses) return fail(statuses.error());
    if (!*statuses) return source.script_histories(scripts);
    if ((*statuses)->size() != scripts.size()) return fail("the server answered a different number of statuses");
    std::vector<std::vector<HistoryEntry>> histories(scripts.size());
    std::vector<Script> changed;
    std::vector<std::size_t> changed_at;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const auto held = request.held_histories.find(scripts[i]);
        const std::span<const HeldEntry> entries =
            held == request.held_histories.end() ? std::span<const HeldEntry>{} : std::span(held->second);
        if (status_matches((**statuses)[i], entries)) {
            for (const HeldEntry& entry : entries) histories[i].push_back({entry.txid, entry.height});
        } else {
            changed.push_back(scripts[i]);
            changed_at.push_back(i);
        }
    }
    if (changed.empty()) return histories;
    auto fetched = source.script_histories(changed);
    if (!fetched) return fail(fetched.error());
    if (fetched->size() != changed.size()) return fail("the server answered a different number of histories");
    for (std::size_t i = 0; i < changed.size(); ++i) histories[changed_at[i]] = std::move((*fetched)[i]);
    return histories;
}

// Scans both keychains as far as the reported histories reach. They are
// independent, so each call carries the next batches of each.
[[nodiscard]] Result<void> scan_keychains(const FullScanRequest& request, ScanSource& source,
                                          const ScanOptions& options, Found& found) {
    const KeychainIndex& index = *request.index;
    const std::size_t batch_size = std::max<std::size_t>(options.batch_size, 1);
    const std::size_t window = batch_size * std::clamp<std::size_t>(source.batches_in_flight(), 1, 1000);
    std::array<KeychainWalk, 2> walks{KeychainWalk(index, KeychainKind::External, options),
                                      KeychainWalk(index, KeychainKind::Internal, options)};
    std::array<std::uint64_t, 2> counts{};
    std::vector<Script> batch;
    for (;;) {
        batch.clear();
        for (std::size_t k = 0; k < walks.size(); ++k) {
            auto count = walks[k].next_batch(window, request);
            if (!count) return fail(count.error());
            counts[k] = *count;
            for (std::uint64_t i = 0; i < counts[k]; ++i) {
                auto script = index.script_at(walks[k].kind, static_cast<std::uint32_t>(walks[k].next + i));
                if (!script) return fail(script.error());
                batch.push_back(std::move(*script));
            }
        }
        if (batch.empty()) return {};
        auto histories = histories_of(request, source, batch, batch_size);
        if (!histories) return fail(histories.error());
        if (histories->size() != batch.size()) return fail("the server answered a different number of histories");
        std::size_t at = 0;
        for (std::size_t k = 0; k < walks.size(); ++k) {
            for (std::uint64_t i = 0; i < counts[k]; ++i, ++at) {
                const auto index_at = static_cast<std::uint32_t>(walks[k].next + i);
                if (auto taken = take_history(index, walks[k], index_at, batch[at], (*histories)[at], options, found);
                    !taken)
                    return taken;
            }
            walks[k].next += counts[k];
        }
    }
}

// Byte budgets of the transactions of one scan, charged as each arrives.
struct TransactionBudget {
    std::size_t all;
    std::size_t kept;

    // The transaction's size, once charged.
    [[nodiscard]] Result<std::size_t> charge(const Transaction& tx, bool keep) {
        const std::size_t size = btc::encode_transaction(tx).size();
        if (size > all || (keep && size > kept))
            return fail("the server sent more transaction data than a wallet can hold");
        all -= size;
        if (keep) kept -= size;
        return size;
    }
};

// Fetches the transactions, checking each one's id and size as it arrives.
Result<void> fetch_checked(ScanSource& source, std::span<const Hash256> txids, TransactionBudget& budget, bool keep,
                           const std::function<void(const Hash256& txid, Transaction tx, std::size_t size)>& take) {
    if (txids.empty()) return {};
    std::size_t next = 0;
    auto fetched = source.transactions(txids, [&](Transaction tx) -> Result<void> {
        if (next >= txids.size()) return fail("the server answered a different number of transactions");
        const Hash256& wanted = txids[next++];
        if (btc::txid(tx) != wanted) return fail("the server sent another transaction for " + wanted.to_display_hex());
        auto size = budget.charge(tx, keep);
        if (!size) return fail(size.error());
        take(wanted, std::move(tx), *size);
        return {};
    });
    if (!fetched) return fetched;
    if (next != txids.size()) return fail("the server answered a different number of transactions");
    return {};
}

// Every header the wallet takes carries real work; the genesis block is
// simply the wallet's own.
[[nodiscard]] Result<void> check_header(std::uint32_t height, const btc::BlockHeader& header,
                                        const FullScanRequest& request, const ScanOptions& options) {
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

using TransactionLookup = std::function<const Transaction*(const Hash256& txid)>;

// Proves the confirmations a server reports: each by a merkle proof against
// the block header at the reported height, unless the wallet proved the same
// confirmation before against a block of its chain that the server's chain
// still holds. The point of agreement between the two chains is found from
// the headers in hand where they tell it (a header names its parent), and
// otherwise from the wallet's highest checkpoints; what lies above it was
// touched by a reorganisation and is proven anew.
class Confirmations {
public:
    Confirmations(const FullScanRequest& request, const ScanOptions& options, ScanSource& source, std::uint32_t tip,
                  const btc::BlockHeader& tip_header, TransactionLookup transaction, ScanUpdate& update)
        : request_(request),
          options_(options),
          source_(source),
          transaction_(std::move(transaction)),
          update_(update),
          tip_(tip) {
        headers_.emplace(tip, tip_header);
        for (auto it = request.local_chain.rbegin(); it != request.local_chain.rend(); ++it)
            if (it->first <= tip) ours_.push_back(it->first);
    }

    [[nodiscard]] Result<void> prove(const std::map<Hash256, std::int64_t>& heights);

private:
    // Our checkpoints below the highest one looked at when it disagrees.
    static constexpr std::size_t AGREEMENT_CANDIDATES = 10;

    std::optional<Hash256> server_hash(std::uint32_t height) const {
        if (auto at = headers_.find(height); at != headers_.end()) return at->second.hash();
        if (auto above = headers_.find(height + 1); height != UINT32_MAX && above != headers_.end())
            return above->second.prev_block;
        return std::nullopt;
    }
    bool agrees(std::uint32_t height) const {
        auto ours = request_.local_chain.find(height);
        auto theirs = server_hash(height);
        return ours != request_.local_chain.end() && theirs && *theirs == ours->second;
    }
    // An anchor at the reported height names our block there, which the
    // server's chain holds as long as it lies at or below the point of agreement.
    bool proven_before(const ProofRequest& confirmation, std::uint32_t agreement) const {
        if (confirmation.height > agreement || request_.graph == nullptr) return false;
        auto ours = request_.local_chain.find(confirmation.height);
        if (ours == request_.local_chain.end()) return false;
        return std::ranges::any_of(request_.graph->anchors_of(confirmation.txid),
                                   [&](const ConfirmationBlockTime& anchor) {
                                       return anchor.block_id == BlockId{confirmation.height, ours->second};
                                   });
    }
    // One round trip: the headers at `heights` and at the proofs' heights
    // that are not in hand yet, then the proofs, each checked as it arrives.
    [[nodiscard]] Result<void> fetch(std::set<std::uint32_t> heights, const std::vector<ProofRequest>& proofs);

    const FullScanRequest& request_;
    const ScanOptions& options_;
    ScanSource& source_;
    TransactionLookup transaction_;
    ScanUpdate& update_;
    std::uint32_t tip_;
    std::map<std::uint32_t, btc::BlockHeader> headers_;  // the server's, checked
    std::vector<std::uint32_t> ours_;                    // our checkpoints at or below the tip, highest first
};

Result<void> Confirmations::fetch(std::set<std::uint32_t> heights, const std::vector<ProofRequest>& proofs) {
    for (const ProofRequest& proof : proofs) heights.insert(proof.height);
    std::erase_if(heights, [&](std::uint32_t height) { return headers_.contains(height); });
    if (heights.empty() && proofs.empty()) return {};
    const std::vector<std::uint32_t> header_heights(heights.begin(), heights.end());
    std::size_t next_header = 0;
    std::size_t next_proof = 0;
    auto take_header = [&](const HeaderBytes& bytes) -> Result<void> {
        if (next_header >= header_heights.size())
            return fail("the server answered a different number of proofs or headers");
        const std::uint32_t height = header_heights[next_header++];
        auto header = btc::BlockHeader::parse(bytes);
        if (!header) return fail(header.error().context("the server sent an invalid block header"));
        if (auto checked = check_header(height, *header, request_, options_); !checked) return checked;
        headers_.emplace(height, *header);
        return {};
    };
    auto take_proof = [&](MerkleProof proof) -> Result<void> {
        if (next_proof >= proofs.size() || next_header != header_heights.size())
            return fail("the server answered a different number of proofs or headers");
        const ProofRequest& asked = proofs[next_proof++];
        const btc::BlockHeader& header = headers_.at(asked.height);
        auto root = btc::merkle_root_from_branch(asked.txid, proof.branch, proof.position);
        if (!root || *root != header.merkle_root)
            return fail("the server could not prove the confirmation of " + asked.txid.to_display_hex());
        // A 64-byte transaction could pose as an inner merkle node.
        if (const Transaction* tx = transaction_(asked.txid);
            tx != nullptr && btc::encode_transaction(*tx, btc::WitnessEncoding::omit).size() == 64)
            return fail("refusing to prove a 64-byte transaction");
        ConfirmationBlockTime anchor{BlockId{asked.height, header.hash()}, header.time};
        update_.graph.anchors.emplace(anchor, asked.txid);
        return {};
    };
    if (auto answered = source_.headers_and_proofs(header_heights, proofs, take_header, take_proof); !answered)
        return fail(answered.error());
    if (next_header != header_heights.size() || next_proof != proofs.size())
        return fail("the server answered a different number of proofs or headers");
    return {};
}

Result<void> Confirmations::prove(const std::map<Hash256, std::int64_t>& heights) {
    if (ours_.empty() || ours_.back() != 0) return fail("the wallet's chain does not start at its genesis block");
    std::vector<ProofRequest> confirmed;
    for (const auto& [txid, height] : heights) {
        if (height <= 0) continue;
        if (height > tip_) return fail("the server reports a confirmation above its own tip");
        confirmed.push_back({txid, static_cast<std::uint32_t>(height)});
    }

    // First as if our highest checkpoint were still the server's: the usual
    // case, where only what is new needs proving.
    const std::uint32_t highest = ours_.front();
    std::vector<ProofRequest> proofs;
    std::vector<ProofRequest> skipped;
    for (const ProofRequest& confirmation : confirmed)
        (proven_before(confirmation, highest) ? skipped : proofs).push_back(confirmation);
    std::set<std::uint32_t> wanted;
    if (!server_hash(highest)) wanted.insert(highest);
    if (auto fetched = fetch(wanted, proofs); !fetched) return fetched;

    if (!agrees(highest)) {
        // A reorganisation: a handful of the checkpoints below find where
        // the chains meet in any ordinary one, and the genesis block
        // settles the rest.
        std::vector<std::uint32_t> candidates(
            ours_.begin() + 1,
            ours_.begin() + static_cast<std::ptrdiff_t>(std::min(ours_.size(), AGREEMENT_CANDIDATES + 1)));
        if (candidates.empty() || candidates.back() != 0) candidates.push_back(0);
        wanted.clear();
        for (std::uint32_t height : candidates) {
            if (!server_hash(height)) {
                wanted.insert(height);
            } else if (agrees(height)) {
                break;
            }
        }
        if (auto fetched = fetch(wanted, {}); !fetched) return fetched;
        auto agreement = std::find_if(candidates.begin(), candidates.end(), [&](auto h) { return agrees(h); });
        if (agreement == candidates.end()) return fail("the server's chain does not share the wallet's genesis block");
        std::vector<ProofRequest> touched;
        for (const ProofRequest& confirmation : skipped)
            if (confirmation.height > *agreement) touched.push_back(confirmation);
        if (auto fetched = fetch({}, touched); !fetched) return fetched;
    }

    // The server's headers must form one chain where they are adjacent.
    for (auto it = headers_.begin(); std::next(it) != headers_.end(); ++it) {
        auto above = std::next(it);
        if (above->first == it->first + 1 && above->second.prev_block != it->second.hash())
            return fail("the server's block headers do not link");
    }
    for (const auto& [height, header] : headers_) update_.chain.emplace(height, header.hash());
    // What the headers tell of our checkpoints, confirming or replacing them.
    for (std::uint32_t height : ours_)
        if (auto theirs = server_hash(height)) update_.chain.emplace(height, *theirs);
    return {};
}

// Unconfirmed transactions cost a server nothing to make up, so those the
// wallet holds after a scan, old and new, may take only so much room: new
// ones are kept smallest first (so that one large transaction cannot crowd
// out many small payments) while they fit, together with what they spend
// from; the rest are left out, as if the server had not reported them.
void leave_out_unconfirmed_beyond_room(const FullScanRequest& request, const ScanOptions& options, const Found& found,
                                       const std::map<Hash256, SharedTx>& fetched,
                                       const std::map<Hash256, std::size_t>& fetched_size,
                                       std::map<Hash256, std::vector<ScriptOwner>>& touched) {
    // What the wallet holds confirmed in its chain takes none of the room,
    // whatever the server says of it now.
    auto confirmed_before = [&](const Hash256& txid) {
        return std::ranges::any_of(request.graph->anchors_of(txid), [&](const auto& anchor) {
            auto ours = request.local_chain.find(anchor.block_id.height);
            return ours != request.local_chain.end() && ours->second == anchor.block_id.hash;
        });
    };
    std::size_t held = 0;
    std::vector<std::pair<std::size_t, Hash256>> fresh;
    for (const auto& [txid, height] : found.heights) {
        if (height > 0 || !touched.contains(txid)) continue;
        if (auto size = fetched_size.find(txid); size != fetched_size.end()) {
            fresh.emplace_back(size->second, txid);
        } else if (request.graph != nullptr && !confirmed_before(txid)) {
            if (auto tx = request.graph->get_tx(txid)) held += btc::encode_transaction(*tx).size();
        }
    }
    std::sort(fresh.begin(), fresh.end());
    std::size_t room = options.limits.max_unconfirmed_bytes > held ? options.limits.max_unconfirmed_bytes - held : 0;
    std::set<Hash256> left_out;
    for (const auto& [size, txid] : fresh) {
        if (size <= room) {
            room -= size;
        } else {
            left_out.insert(txid);
        }
    }
    // A transaction spending one left out goes too.
    for (bool more = !left_out.empty(); more;) {
        more = false;
        for (const auto& [size, txid] : fresh) {
            if (left_out.contains(txid)) continue;
            const auto& inputs = fetched.at(txid)->input;
            if (std::any_of(inputs.begin(), inputs.end(),
                            [&](const btc::TxIn& input) { return left_out.contains(input.previous_output.txid); })) {
                left_out.insert(txid);
                more = true;
            }
        }
    }
    for (const Hash256& txid : left_out) touched.erase(txid);
}

// How far the search for double spends of watched outputs goes in one scan:
// the scripts asked about, and the transactions of their histories fetched.
constexpr std::size_t MAX_WATCHED_SCRIPTS = 20;
constexpr std::size_t MAX_DOUBLE_SPEND_CANDIDATES = 100;
constexpr std::size_t DOUBLE_SPEND_CANDIDATE_BYTES = 4u << 20;

// The watched spenders that a confirmed transaction double-spends, each
// confirmation proven as the scan proves the wallet's own. Only spenders the
// server no longer reports are looked at: one it reports is still in its
// mempool or chain. A spend comes no earlier than the block of the output it
// spends, so the search starts there, lowest block first. A payer's address
// may be far busier than any of the wallet's: its history is then passed
// over rather than the scan failed, and no evidence is all it costs.
[[nodiscard]] Result<std::set<Hash256>> find_double_spends(const FullScanRequest& request, ScanSource& source,
                                                           const ScanOptions& options, const Found& found,
                                                           std::uint32_t tip, const btc::BlockHeader& tip_header) {
    std::map<OutPoint, Hash256> watched;  // each output, with the spender watched
    std::vector<Script> scripts;
    std::vector<std::vector<OutPoint>> outputs_of;  // by script
    for (const WatchedSpend& spend : request.watched_spends) {
        if (found.heights.contains(spend.spender) || watched.contains(spend.outpoint)) continue;
        auto at = std::find(scripts.begin(), scripts.end(), spend.script);
        if (at == scripts.end()) {
            if (scripts.size() == MAX_WATCHED_SCRIPTS) continue;
            scripts.push_back(spend.script);
            outputs_of.emplace_back();
            at = std::prev(scripts.end());
        }
        watched.emplace(spend.outpoint, spend.spender);
        outputs_of[static_cast<std::size_t>(at - scripts.begin())].push_back(spend.outpoint);
    }
    if (scripts.empty()) return std::set<Hash256>{};
    auto histories = source.script_histories(scripts);
    if (!histories) return fail(histories.error());
    if (histories->size() != scripts.size()) return fail("the server answered a different number of histories");

    std::vector<Hash256> candidates;
    std::map<Hash256, std::int64_t> listed_at;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::vector<HistoryEntry>& history = (*histories)[i];
        if (history.size() > options.limits.max_history_per_script) continue;
        std::int64_t from = std::numeric_limits<std::int64_t>::max();
        for (const OutPoint& output : outputs_of[i]) {
            std::int64_t funded = 1;
            for (const HistoryEntry& entry : history)
                if (entry.txid == output.txid && entry.height > 0) funded = entry.height;
            from = std::min(from, funded);
        }
        std::vector<std::pair<std::int64_t, Hash256>> confirmed;
        for (const HistoryEntry& entry : history)
            if (entry.height >= from && entry.height <= std::int64_t{tip} &&
                (request.graph == nullptr || !request.graph->get_tx(entry.txid)))
                confirmed.emplace_back(entry.height, entry.txid);
        std::sort(confirmed.begin(), confirmed.end());
        for (const auto& [height, txid] : confirmed) {
            if (candidates.size() == MAX_DOUBLE_SPEND_CANDIDATES) break;
            if (listed_at.emplace(txid, height).second) candidates.push_back(txid);
        }
    }

    // The candidates that spend a watched output their watched spender spends too.
    std::map<Hash256, SharedTx> conflicting;
    std::map<Hash256, std::set<Hash256>> spenders_beaten;
    TransactionBudget budget{DOUBLE_SPEND_CANDIDATE_BYTES, 0};
    auto fetched =
        fetch_checked(source, candidates, budget, false, [&](const Hash256& txid, Transaction tx, std::size_t) {
            if (tx.is_coinbase()) return;
            for (const auto& input : tx.input)
                if (auto at = watched.find(input.previous_output); at != watched.end() && at->second != txid)
                    spenders_beaten[txid].insert(at->second);
            if (spenders_beaten.contains(txid))
                conflicting.emplace(txid, std::make_shared<const Transaction>(std::move(tx)));
        });
    if (!fetched) return fail(fetched.error());
    if (conflicting.empty()) return std::set<Hash256>{};

    std::map<Hash256, std::int64_t> heights;
    for (const auto& [txid, tx] : conflicting) heights.emplace(txid, listed_at.at(txid));
    ScanUpdate proofs;
    Confirmations confirmations(
        request, options, source, tip, tip_header,
        [&](const Hash256& txid) -> const Transaction* {
            auto at = conflicting.find(txid);
            return at == conflicting.end() ? nullptr : at->second.get();
        },
        proofs);
    if (auto proven = confirmations.prove(heights); !proven) return fail(proven.error());
    std::set<Hash256> double_spent;
    for (const auto& [anchor, txid] : proofs.graph.anchors) {
        const auto& beaten = spenders_beaten.at(txid);
        double_spent.insert(beaten.begin(), beaten.end());
    }
    return double_spent;
}

}  // namespace

Result<ScanUpdate> full_scan(const FullScanRequest& request, ScanSource& source, const ScanOptions& options) {
    ScanUpdate update;
    const auto genesis = request.local_chain.find(0);
    if (genesis == request.local_chain.end()) return fail("the wallet's chain does not start at its genesis block");
    auto tip = prove_tip(source, genesis->second, options.pow_floor_bits);
    if (!tip) return fail(tip.error());

    Found found;
    if (auto scanned = scan_keychains(request, source, options, found); !scanned) return fail(scanned.error());

    // Transactions we do not hold yet.
    auto known = [&](const Hash256& txid) { return request.graph != nullptr && request.graph->get_tx(txid); };
    std::vector<Hash256> missing;
    for (const auto& [txid, height] : found.heights)
        if (!known(txid)) missing.push_back(txid);
    TransactionBudget budget{options.limits.max_transaction_bytes, options.limits.max_kept_transaction_bytes};
    std::map<Hash256, SharedTx> fetched;
    std::map<Hash256, std::size_t> fetched_size;
    auto kept =
        fetch_checked(source, missing, budget, true, [&](const Hash256& txid, Transaction tx, std::size_t size) {
            auto shared = std::make_shared<const Transaction>(std::move(tx));
            fetched.emplace(txid, shared);
            fetched_size.emplace(txid, size);
            update.graph.txs.insert(std::move(shared));
        });
    if (!kept) return fail(kept.error());
    auto transaction = [&](const Hash256& txid) -> const Transaction* {
        if (auto at = fetched.find(txid); at != fetched.end()) return at->second.get();
        return request.graph != nullptr ? request.graph->get_tx(txid).get() : nullptr;
    };

    Confirmations confirmations(request, options, source, tip->height, tip->header, transaction, update);
    if (auto proven = confirmations.prove(found.heights); !proven) return fail(proven.error());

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
        auto taken =
            fetch_checked(source, parents, budget, false, [&](const Hash256& txid, Transaction parent, std::size_t) {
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
    leave_out_unconfirmed_beyond_room(request, options, found, fetched, fetched_size, touched);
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

    // Evidence only, asked for last, so that whatever goes wrong in the
    // search (a payer's history past every bound, a broken connection)
    // leaves the rest of the scan as it is.
    if (auto double_spent = find_double_spends(request, source, options, found, tip->height, tip->header))
        update.double_spent = std::move(*double_spent);
    return update;
}

}  // namespace orvane::wallet
