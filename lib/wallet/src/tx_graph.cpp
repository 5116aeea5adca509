#include "orvane/wallet/tx_graph.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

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

}  // namespace

void TxGraph::apply(const TxGraphChangeSet& changeset) {
    for (const auto& tx : changeset.txs) insert_tx(*tx);
    for (const auto& [outpoint, txout] : changeset.txouts) insert_txout(outpoint, txout);
    for (const auto& [anchor, txid] : changeset.anchors) insert_anchor(txid, anchor);
    for (const auto& [txid, time] : changeset.last_seen) insert_seen_at(txid, time);
    for (const auto& [txid, time] : changeset.last_evicted) insert_evicted_at(txid, time);
    for (const auto& [txid, time] : changeset.first_seen) record_time(first_seen_, txid, time, earlier);
}

TxGraphChangeSet TxGraph::insert_tx(const Transaction& tx) {
    TxGraphChangeSet changes;
    Hash256 id = btc::txid(tx);
    if (txs_.contains(id)) return changes;
    auto shared = std::make_shared<const Transaction>(tx);
    txs_.emplace(id, shared);
    if (!tx.is_coinbase())
        for (const auto& input : tx.input) spends_[input.previous_output].insert(id);
    changes.txs.insert(std::move(shared));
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
    if (anchors_[txid].insert(anchor).second) changes.anchors.emplace(anchor, txid);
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
    for (const Hash256& txid : txids) {
        auto at = txs_.find(txid);
        if (at == txs_.end()) continue;
        const SharedTx tx = at->second;
        txs_.erase(at);
        if (!tx->is_coinbase())
            for (const auto& input : tx->input) {
                auto spenders = spends_.find(input.previous_output);
                if (spenders == spends_.end()) continue;
                spenders->second.erase(txid);
                if (!spenders->second.empty()) continue;
                spends_.erase(spenders);
                if (txouts_.erase(input.previous_output) != 0) forgotten.txouts.insert(input.previous_output);
            }
        anchors_.erase(txid);
        last_seen_.erase(txid);
        last_evicted_.erase(txid);
        first_seen_.erase(txid);
        forgotten.txs.push_back(tx);
        forgotten.txids.insert(txid);
    }
    return forgotten;
}

SharedTx TxGraph::get_tx(const Hash256& txid) const {
    auto at = txs_.find(txid);
    return at == txs_.end() ? nullptr : at->second;
}

const std::set<ConfirmationBlockTime>* TxGraph::anchors_of(const Hash256& txid) const {
    auto at = anchors_.find(txid);
    return at == anchors_.end() ? nullptr : &at->second;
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
        if (previous->value > std::numeric_limits<std::uint64_t>::max() - inputs)
            return fail("input values overflow");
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
    // Transactions are numbered in txid order and their links resolved once,
    // so the walks below touch vectors instead of searching the maps again
    // for every step (the view is rebuilt often, over thousands of
    // transactions).
    enum class State : std::uint8_t { undecided, canonical, excluded };
    struct Node {
        const Hash256* id;
        const SharedTx* tx;
        std::vector<std::uint32_t> parents;    // one entry per input spending a known transaction
        std::vector<std::uint32_t> children;   // transactions spending its outputs
        std::vector<std::uint32_t> conflicts;  // the others spending any of its inputs' outputs
        State state = State::undecided;
        std::uint32_t visited = 0;
        std::optional<ConfirmationBlockTime> anchor;
    };
    struct TxidHash {
        std::size_t operator()(const Hash256& id) const {
            std::size_t h = 0;
            std::memcpy(&h, id.bytes.data(), sizeof h);
            return h;
        }
    };
    std::vector<Node> nodes;
    nodes.reserve(txs_.size());
    std::unordered_map<Hash256, std::uint32_t, TxidHash> number;
    number.reserve(txs_.size());
    for (const auto& [id, tx] : txs_) {
        number.emplace(id, static_cast<std::uint32_t>(nodes.size()));
        nodes.push_back(Node{&id, &tx, {}, {}, {}, State::undecided, 0, std::nullopt});
    }
    auto find = [&](const Hash256& id) -> std::optional<std::uint32_t> {
        auto at = number.find(id);
        if (at == number.end()) return std::nullopt;
        return at->second;
    };
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        Node& node = nodes[i];
        for (const auto& input : (*node.tx)->input) {
            if (auto parent = find(input.previous_output.txid)) {
                node.parents.push_back(*parent);
                if (input.previous_output.vout < (*nodes[*parent].tx)->output.size())
                    nodes[*parent].children.push_back(i);
            }
            if (auto spenders = spends_.find(input.previous_output); spenders != spends_.end())
                for (const auto& other : spenders->second)
                    if (other != *node.id)
                        if (auto j = find(other)) node.conflicts.push_back(*j);
        }
    }

    // Marks a transaction and everything that spends from it as out.
    std::vector<std::uint32_t> work;
    auto exclude = [&](std::uint32_t root) {
        work.assign(1, root);
        while (!work.empty()) {
            std::uint32_t i = work.back();
            work.pop_back();
            if (nodes[i].state != State::undecided) continue;
            nodes[i].state = State::excluded;
            work.insert(work.end(), nodes[i].children.begin(), nodes[i].children.end());
        }
    };

    // Makes `id` canonical together with its unconfirmed ancestors, unless it
    // or an ancestor conflicts with something already canonical.
    std::uint32_t attempt = 0;
    std::vector<std::uint32_t> order;
    std::vector<std::pair<std::uint32_t, bool>> walk;
    auto try_canonical = [&](std::uint32_t id) {
        ++attempt;
        // Collect the undecided ancestry in an order where parents come first.
        order.clear();
        walk.assign(1, {id, false});
        while (!walk.empty()) {
            auto [current, expanded] = walk.back();
            walk.pop_back();
            if (expanded) {
                order.push_back(current);
                continue;
            }
            Node& node = nodes[current];
            if (node.visited == attempt) continue;
            node.visited = attempt;
            if (node.state == State::canonical) continue;
            if (node.state == State::excluded) return;
            walk.emplace_back(current, true);
            for (std::uint32_t parent : node.parents) walk.emplace_back(parent, false);
        }
        // Refuse the whole ancestry when any member conflicts with a
        // canonical transaction.
        for (std::uint32_t member : order)
            for (std::uint32_t other : nodes[member].conflicts)
                if (nodes[other].state == State::canonical) {
                    exclude(id);
                    return;
                }
        for (std::uint32_t member : order) {
            nodes[member].state = State::canonical;
            for (std::uint32_t other : nodes[member].conflicts) exclude(other);
        }
    };

    // Confirmed transactions first, lowest block first.
    std::vector<std::pair<ConfirmationBlockTime, std::uint32_t>> confirmed;
    for (const auto& [id, anchors] : anchors_) {
        auto i = find(id);
        if (!i) continue;
        for (const auto& anchor : anchors)
            if (chain.contains(anchor.block_id)) {
                confirmed.emplace_back(anchor, *i);
                break;
            }
    }
    std::sort(confirmed.begin(), confirmed.end());
    for (const auto& [anchor, i] : confirmed) {
        nodes[i].anchor = anchor;
        try_canonical(i);
    }

    // Then unconfirmed ones by their last sighting, latest first.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> seen;
    for (const auto& [id, time] : last_seen_) {
        auto i = find(id);
        if (!i || nodes[*i].anchor) continue;
        auto evicted = last_evicted_.find(id);
        if (evicted != last_evicted_.end() && evicted->second >= time) continue;
        seen.emplace_back(time, *i);
    }
    // Node numbers follow txid order, so ties still fall to the larger txid.
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    for (const auto& [time, i] : seen) try_canonical(i);

    std::vector<CanonicalTx> result;
    for (const auto& [anchor, i] : confirmed)
        if (nodes[i].state == State::canonical) result.push_back({*nodes[i].tx, *nodes[i].id, {anchor, std::nullopt}});
    const std::size_t confirmed_count = result.size();
    for (const Node& node : nodes) {
        if (node.anchor || node.state != State::canonical) continue;
        ChainPosition position;
        if (auto at = last_seen_.find(*node.id); at != last_seen_.end()) position.last_seen = at->second;
        result.push_back({*node.tx, *node.id, position});
    }
    std::stable_sort(result.begin() + static_cast<std::ptrdiff_t>(confirmed_count), result.end(),
                     [](const CanonicalTx& a, const CanonicalTx& b) {
                         return a.position.last_seen.value_or(0) > b.position.last_seen.value_or(0);
                     });
    return result;
}

}  // namespace orvane::wallet
