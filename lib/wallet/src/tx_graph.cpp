#include "orvane/wallet/tx_graph.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <span>

namespace orvane::wallet {
namespace {

// Records `time` for `txid` when there is none yet or when `better` prefers
// it to the one held; true when it was recorded.
template <class Better>
bool record_time(std::map<Hash256, std::uint64_t>& times, const Hash256& txid, std::uint64_t time, Better better) {
    auto [at, inserted] = times.try_emplace(txid, time);
    if (!inserted && !better(time, at->second)) return false;
    at->second = time;
    return true;
}

bool later(std::uint64_t a, std::uint64_t b) { return a > b; }
bool earlier(std::uint64_t a, std::uint64_t b) { return a < b; }

// The first eight bytes of a transaction id, as outpoint_key takes them.
std::uint64_t hash_word(const Hash256& hash) { return outpoint_key(OutPoint{hash, 0}); }

// The node number of each transaction id, in an open-addressed table built
// once per canonical view and asked once per input.
class NumberIndex {
public:
    // Number i is ids[i]; the ids outlive the index.
    explicit NumberIndex(const std::vector<const Hash256*>& ids)
        : ids_(ids), slots_(std::bit_ceil(2 * ids.size() + 2), EMPTY), mask_(slots_.size() - 1) {
        for (std::uint32_t i = 0; i < ids.size(); ++i) {
            std::size_t at = hash_word(*ids[i]) & mask_;
            while (slots_[at] != EMPTY) at = (at + 1) & mask_;
            slots_[at] = i;
        }
    }

    std::optional<std::uint32_t> find(const Hash256& id) const {
        for (std::size_t at = hash_word(id) & mask_; slots_[at] != EMPTY; at = (at + 1) & mask_)
            if (*ids_[slots_[at]] == id) return slots_[at];
        return std::nullopt;
    }

private:
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFF;
    const std::vector<const Hash256*>& ids_;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_;
};

// Each node's links, node i's at [first[i], first[i + 1]) of one flat array,
// in the order they were given.
class Links {
public:
    using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (node, linked node)

    Links(std::uint32_t count, const Pairs& pairs) : first_(count + 1, 0), linked_(pairs.size()) {
        for (const auto& [node, other] : pairs) ++first_[node + 1];
        for (std::uint32_t i = 0; i < count; ++i) first_[i + 1] += first_[i];
        std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
        for (const auto& [node, other] : pairs) linked_[next[node]++] = other;
    }

    std::span<const std::uint32_t> of(std::uint32_t node) const {
        return {linked_.data() + first_[node], linked_.data() + first_[node + 1]};
    }

private:
    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> linked_;
};

// The transactions of a graph numbered in txid order, with their links
// resolved once into flat arrays: the walks of the canonical view then touch
// a few compact vectors instead of searching the maps again for every step
// (the view is rebuilt often, over tens of thousands of transactions).
// Refers to the map it was built from.
class NumberedGraph {
public:
    explicit NumberedGraph(const std::map<Hash256, SharedTx>& txs)
        : ids_(ids_of(txs)), txs_(txs_of(txs)), number_(ids_), links_(link(txs_, number_)) {}
    NumberedGraph(const NumberedGraph&) = delete;
    NumberedGraph& operator=(const NumberedGraph&) = delete;

    std::uint32_t size() const { return static_cast<std::uint32_t>(ids_.size()); }
    const Hash256& id(std::uint32_t node) const { return *ids_[node]; }
    const SharedTx& tx(std::uint32_t node) const { return *txs_[node]; }
    std::optional<std::uint32_t> find(const Hash256& id) const { return number_.find(id); }
    // What a node spends from, what spends from it, and what spends an
    // output it spends too.
    std::span<const std::uint32_t> parents(std::uint32_t node) const { return links_.parents.of(node); }
    std::span<const std::uint32_t> children(std::uint32_t node) const { return links_.children.of(node); }
    std::span<const std::uint32_t> conflicts(std::uint32_t node) const { return links_.conflicts.of(node); }

private:
    struct AllLinks {
        Links parents;
        Links children;
        Links conflicts;
    };
    // One input: the outpoint it spends under a short key, so that sorted by
    // it the spenders of one outpoint stand together.
    struct Spend {
        std::uint64_t key;
        const OutPoint* outpoint;
        std::uint32_t node;
        bool coinbase;
    };

    static std::vector<const Hash256*> ids_of(const std::map<Hash256, SharedTx>& txs) {
        std::vector<const Hash256*> ids;
        ids.reserve(txs.size());
        for (const auto& entry : txs) ids.push_back(&entry.first);
        return ids;
    }
    static std::vector<const SharedTx*> txs_of(const std::map<Hash256, SharedTx>& txs) {
        std::vector<const SharedTx*> shared;
        shared.reserve(txs.size());
        for (const auto& entry : txs) shared.push_back(&entry.second);
        return shared;
    }

    // Each input's link to its parent, and to the others spending the same
    // outpoint.
    static AllLinks link(const std::vector<const SharedTx*>& txs, const NumberIndex& number) {
        const auto count = static_cast<std::uint32_t>(txs.size());
        std::size_t inputs = 0;
        for (const SharedTx* tx : txs) inputs += (*tx)->input.size();
        std::vector<Spend> spends;
        spends.reserve(inputs);
        Links::Pairs parent_of;  // (child, parent), one per input spending a known transaction
        Links::Pairs child_of;   // (parent, child), when the output it spends exists
        parent_of.reserve(inputs);
        child_of.reserve(inputs);
        for (std::uint32_t i = 0; i < count; ++i) {
            const Transaction& tx = **txs[i];
            const bool coinbase = tx.is_coinbase();
            for (const auto& input : tx.input) {
                spends.push_back({outpoint_key(input.previous_output), &input.previous_output, i, coinbase});
                if (auto parent = number.find(input.previous_output.txid)) {
                    parent_of.emplace_back(i, *parent);
                    if (input.previous_output.vout < (*txs[*parent])->output.size()) child_of.emplace_back(*parent, i);
                }
            }
        }
        return {Links(count, parent_of), Links(count, child_of), Links(count, conflicts_among(std::move(spends)))};
    }

    // (one, another spending any of the outputs the one spends). A
    // coinbase's input spends nothing another could.
    static Links::Pairs conflicts_among(std::vector<Spend> spends) {
        std::sort(spends.begin(), spends.end(),
                  [](const Spend& a, const Spend& b) { return a.key != b.key ? a.key < b.key : a.node < b.node; });
        Links::Pairs conflict_of;
        for (std::size_t first = 0; first < spends.size();) {
            std::size_t end = first + 1;
            while (end < spends.size() && spends[end].key == spends[first].key) ++end;
            for (std::size_t a = first; a < end; ++a)
                for (std::size_t b = first; b < end; ++b)
                    if (spends[b].node != spends[a].node && !spends[b].coinbase &&
                        *spends[b].outpoint == *spends[a].outpoint)
                        conflict_of.emplace_back(spends[a].node, spends[b].node);
            first = end;
        }
        return conflict_of;
    }

    std::vector<const Hash256*> ids_;
    std::vector<const SharedTx*> txs_;
    NumberIndex number_;
    AllLinks links_;
};

// The transactions anchored in a block of the best chain, each once, by the
// lowest of its anchors that is in the chain; lowest block first.
struct Confirmed {
    std::vector<std::pair<const ConfirmationBlockTime*, std::uint32_t>> order;
    std::vector<bool> anchored;  // by node
};

Confirmed confirmed_in_chain(const NumberedGraph& graph,
                             const std::set<std::pair<Hash256, ConfirmationBlockTime>>& anchors,
                             const LocalChain& chain) {
    // Anchors and checkpoints both go by height, so one walk along the
    // chain's checkpoints checks them all.
    std::vector<std::pair<const ConfirmationBlockTime*, std::uint32_t>> candidates;
    candidates.reserve(anchors.size());
    for (const auto& [id, anchor] : anchors)
        if (auto i = graph.find(id)) candidates.emplace_back(&anchor, *i);
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return *a.first != *b.first ? *a.first < *b.first : a.second < b.second;
    });
    Confirmed confirmed;
    confirmed.order.reserve(graph.size());
    confirmed.anchored.assign(graph.size(), false);
    auto checkpoint = chain.blocks().begin();
    for (const auto& [anchor, i] : candidates) {
        while (checkpoint != chain.blocks().end() && checkpoint->first < anchor->block_id.height) ++checkpoint;
        const bool in_chain = checkpoint != chain.blocks().end() && checkpoint->first == anchor->block_id.height &&
                              checkpoint->second == anchor->block_id.hash;
        if (!in_chain || confirmed.anchored[i]) continue;
        confirmed.anchored[i] = true;
        confirmed.order.emplace_back(anchor, i);
    }
    return confirmed;
}

// Whether a transaction was evicted at or after its last sighting: then it is
// out until seen again.
bool evicted_since_seen(const std::map<Hash256, std::uint64_t>& last_evicted, const Hash256& id,
                        std::uint64_t last_seen) {
    auto evicted = last_evicted.find(id);
    return evicted != last_evicted.end() && evicted->second >= last_seen;
}

// The unconfirmed transactions that compete for a place, latest sighting
// first; ties fall to the larger txid.
std::vector<std::uint32_t> unconfirmed_by_last_seen(const NumberedGraph& graph, const std::vector<bool>& anchored,
                                                    const std::map<Hash256, std::uint64_t>& last_seen,
                                                    const std::map<Hash256, std::uint64_t>& last_evicted) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> seen;
    seen.reserve(last_seen.size());
    for (const auto& [id, time] : last_seen) {
        auto i = graph.find(id);
        if (!i || anchored[*i] || evicted_since_seen(last_evicted, id, time)) continue;
        seen.emplace_back(time, *i);
    }
    // Node numbers follow txid order.
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    std::vector<std::uint32_t> order;
    order.reserve(seen.size());
    for (const auto& [time, i] : seen) order.push_back(i);
    return order;
}

// Which transactions are canonical, decided one candidate at a time against
// the ones decided before it: the first to claim an output keeps it.
class Decision {
public:
    explicit Decision(const NumberedGraph& graph)
        : graph_(graph), state_(graph.size(), State::undecided), visited_(graph.size(), 0) {}

    // Makes `node` canonical together with its undecided ancestors, and what
    // conflicts with any of them out. Nothing changes when one of them is
    // already out; when one conflicts with a canonical transaction, `node`
    // and its descendants are out instead.
    void admit(std::uint32_t node) {
        if (!collect_undecided_ancestry(node)) return;
        if (conflicts_with_canonical()) {
            exclude_with_descendants(node);
            return;
        }
        for (std::uint32_t member : ancestry_) {
            state_[member] = State::canonical;
            for (std::uint32_t other : graph_.conflicts(member)) exclude_with_descendants(other);
        }
    }

    bool canonical(std::uint32_t node) const { return state_[node] == State::canonical; }

    // Marks an undecided transaction and everything undecided that spends
    // from it as out.
    void exclude_with_descendants(std::uint32_t root) {
        work_.assign(1, root);
        while (!work_.empty()) {
            std::uint32_t i = work_.back();
            work_.pop_back();
            if (state_[i] != State::undecided) continue;
            state_[i] = State::excluded;
            const auto spenders = graph_.children(i);
            work_.insert(work_.end(), spenders.begin(), spenders.end());
        }
    }

private:
    enum class State : std::uint8_t { undecided, canonical, excluded };

    // Collects `node` and its undecided ancestors into ancestry_, parents
    // first, passing over canonical ones; false when any of them is out.
    bool collect_undecided_ancestry(std::uint32_t node) {
        ++attempt_;
        ancestry_.clear();
        walk_.assign(1, {node, false});
        while (!walk_.empty()) {
            auto [current, expanded] = walk_.back();
            walk_.pop_back();
            if (expanded) {
                ancestry_.push_back(current);
                continue;
            }
            if (visited_[current] == attempt_) continue;
            visited_[current] = attempt_;
            if (state_[current] == State::canonical) continue;
            if (state_[current] == State::excluded) return false;
            walk_.emplace_back(current, true);
            for (std::uint32_t parent : graph_.parents(current)) walk_.emplace_back(parent, false);
        }
        return true;
    }

    bool conflicts_with_canonical() const {
        for (std::uint32_t member : ancestry_)
            for (std::uint32_t other : graph_.conflicts(member))
                if (state_[other] == State::canonical) return true;
        return false;
    }

    const NumberedGraph& graph_;
    std::vector<State> state_;
    // Scratch space kept across candidates.
    std::vector<std::uint32_t> visited_;  // the attempt that last reached each node
    std::uint32_t attempt_ = 0;
    std::vector<std::uint32_t> ancestry_;
    std::vector<std::pair<std::uint32_t, bool>> walk_;  // (node, its parents already pushed)
    std::vector<std::uint32_t> work_;
};

// The canonical transactions as the view lists them: confirmed first by
// height, then unconfirmed by last sighting, newest first (ties in txid
// order).
std::vector<CanonicalTx> view_in_order(const NumberedGraph& graph, const Decision& decision, const Confirmed& confirmed,
                                       const std::map<Hash256, std::uint64_t>& last_seen) {
    std::vector<CanonicalTx> result;
    result.reserve(graph.size());
    for (const auto& [anchor, i] : confirmed.order)
        if (decision.canonical(i)) result.push_back({graph.tx(i), graph.id(i), {*anchor, std::nullopt}});
    const std::size_t confirmed_count = result.size();
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        if (confirmed.anchored[i] || !decision.canonical(i)) continue;
        ChainPosition position;
        if (auto at = last_seen.find(graph.id(i)); at != last_seen.end()) position.last_seen = at->second;
        result.push_back({graph.tx(i), graph.id(i), position});
    }
    std::stable_sort(result.begin() + static_cast<std::ptrdiff_t>(confirmed_count), result.end(),
                     [](const CanonicalTx& a, const CanonicalTx& b) {
                         return a.position.last_seen.value_or(0) > b.position.last_seen.value_or(0);
                     });
    return result;
}

}  // namespace

void TxGraph::apply(const TxGraphChangeSet& changeset) {
    // The same as inserting each part, without building the changes that
    // inserting returns: a wallet is opened from tens of thousands of them.
    // Sorted first, the transactions and anchors go into their maps each at
    // the end, without a search.
    std::vector<std::pair<Hash256, const SharedTx*>> ids;
    ids.reserve(changeset.txs.size());
    for (const auto& tx : changeset.txs) ids.emplace_back(btc::txid(*tx), &tx);
    // Of two with one id (the same payment with other witnesses), the first
    // in the set stays, as it would inserted one by one.
    std::stable_sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, tx] : ids) txs_.try_emplace(txs_.end(), id, *tx);
    for (const auto& [outpoint, txout] : changeset.txouts) txouts_.insert_or_assign(outpoint, txout);
    std::vector<std::pair<Hash256, ConfirmationBlockTime>> anchors;
    anchors.reserve(changeset.anchors.size());
    for (const auto& [anchor, txid] : changeset.anchors) anchors.emplace_back(txid, anchor);
    std::sort(anchors.begin(), anchors.end());
    for (const auto& anchor : anchors) anchors_.emplace_hint(anchors_.end(), anchor);
    for (const auto& [txid, time] : changeset.last_seen) {
        record_time(last_seen_, txid, time, later);
        record_time(first_seen_, txid, time, earlier);
    }
    for (const auto& [txid, time] : changeset.last_evicted) record_time(last_evicted_, txid, time, later);
    for (const auto& [txid, time] : changeset.first_seen) record_time(first_seen_, txid, time, earlier);
}

TxGraphChangeSet TxGraph::insert_tx(const Transaction& tx) {
    return insert_tx(std::make_shared<const Transaction>(tx));
}

TxGraphChangeSet TxGraph::insert_tx(SharedTx tx) {
    TxGraphChangeSet changes;
    if (txs_.try_emplace(btc::txid(*tx), tx).second) changes.txs.insert(std::move(tx));
    return changes;
}

TxGraphChangeSet TxGraph::insert_txout(const OutPoint& outpoint, const TxOut& txout) {
    TxGraphChangeSet changes;
    auto [at, inserted] = txouts_.try_emplace(outpoint, txout);
    if (!inserted) {
        if (at->second == txout) return changes;
        at->second = txout;
    }
    changes.txouts.emplace(outpoint, txout);
    return changes;
}

TxGraphChangeSet TxGraph::insert_anchor(const Hash256& txid, const ConfirmationBlockTime& anchor) {
    TxGraphChangeSet changes;
    if (anchors_.emplace(txid, anchor).second) changes.anchors.emplace(anchor, txid);
    return changes;
}

TxGraphChangeSet TxGraph::insert_seen_at(const Hash256& txid, std::uint64_t time) {
    TxGraphChangeSet changes;
    if (record_time(last_seen_, txid, time, later)) changes.last_seen.emplace(txid, time);
    if (record_time(first_seen_, txid, time, earlier)) changes.first_seen.emplace(txid, time);
    return changes;
}

TxGraphChangeSet TxGraph::insert_evicted_at(const Hash256& txid, std::uint64_t time) {
    TxGraphChangeSet changes;
    if (record_time(last_evicted_, txid, time, later)) changes.last_evicted.emplace(txid, time);
    return changes;
}

Forgotten TxGraph::forget(const std::set<Hash256>& txids) {
    Forgotten forgotten;
    std::set<OutPoint> spent;  // by the forgotten transactions
    for (const Hash256& txid : txids) {
        auto at = txs_.find(txid);
        if (at == txs_.end()) continue;
        const SharedTx tx = at->second;
        txs_.erase(at);
        if (!tx->is_coinbase())
            for (const auto& input : tx->input) spent.insert(input.previous_output);
        for (auto anchor = anchors_.lower_bound({txid, ConfirmationBlockTime{}});
             anchor != anchors_.end() && anchor->first == txid;)
            anchor = anchors_.erase(anchor);
        last_seen_.erase(txid);
        last_evicted_.erase(txid);
        first_seen_.erase(txid);
        forgotten.txs.push_back(tx);
        forgotten.txids.insert(txid);
    }
    // A stored output goes with the last transaction that spent it. Rare
    // enough (conflicts and evictions) to look through every input once.
    std::erase_if(spent, [&](const OutPoint& outpoint) { return !txouts_.contains(outpoint); });
    for (const auto& [id, tx] : txs_) {
        if (spent.empty()) break;
        if (!tx->is_coinbase())
            for (const auto& input : tx->input) spent.erase(input.previous_output);
    }
    for (const OutPoint& outpoint : spent) {
        txouts_.erase(outpoint);
        forgotten.txouts.insert(outpoint);
    }
    return forgotten;
}

SharedTx TxGraph::get_tx(const Hash256& txid) const {
    auto at = txs_.find(txid);
    return at == txs_.end() ? nullptr : at->second;
}

std::optional<TxOut> TxGraph::get_txout(const OutPoint& outpoint) const {
    if (auto tx = get_tx(outpoint.txid)) {
        if (outpoint.vout < tx->output.size()) return tx->output[outpoint.vout];
        return std::nullopt;
    }
    auto at = txouts_.find(outpoint);
    if (at == txouts_.end()) return std::nullopt;
    return at->second;
}

Result<std::uint64_t> TxGraph::calculate_fee(const Transaction& tx) const {
    if (tx.is_coinbase()) return 0;
    std::uint64_t inputs = 0;
    for (const auto& input : tx.input) {
        auto previous = get_txout(input.previous_output);
        if (!previous)
            return fail("missing previous output " + input.previous_output.txid.to_display_hex() + ":" +
                        std::to_string(input.previous_output.vout));
        if (previous->value > std::numeric_limits<std::uint64_t>::max() - inputs) return fail("input values overflow");
        inputs += previous->value;
    }
    std::uint64_t outputs = 0;
    for (const auto& output : tx.output) {
        if (output.value > std::numeric_limits<std::uint64_t>::max() - outputs) return fail("output values overflow");
        outputs += output.value;
    }
    if (outputs > inputs) return fail("the outputs are worth more than the inputs");
    return inputs - outputs;
}

std::vector<CanonicalTx> TxGraph::canonical(const LocalChain& chain) const {
    const NumberedGraph graph(txs_);
    const Confirmed confirmed = confirmed_in_chain(graph, anchors_, chain);
    Decision decision(graph);
    // Whatever spends an output a transaction confirmed in the chain spends
    // can never confirm, nor can what spends from it: out before anything is
    // admitted, so that no sighting, however late, and no confirmed
    // transaction left out for an inconsistent ancestry can bring it in.
    for (const auto& [anchor, i] : confirmed.order)
        for (std::uint32_t other : graph.conflicts(i))
            if (!confirmed.anchored[other]) decision.exclude_with_descendants(other);
    for (const auto& [anchor, i] : confirmed.order) decision.admit(i);
    for (std::uint32_t i : unconfirmed_by_last_seen(graph, confirmed.anchored, last_seen_, last_evicted_))
        decision.admit(i);
    return view_in_order(graph, decision, confirmed, last_seen_);
}

}  // namespace orvane::wallet
