#include "orvane/wallet/tx_graph.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace orvane::wallet {
namespace {

bool is_coinbase(const Transaction& tx) {
    return tx.input.size() == 1 && tx.input[0].previous_output.txid.is_zero() &&
           tx.input[0].previous_output.vout == 0xFFFFFFFF;
}

}  // namespace

void TxGraph::apply(const TxGraphChangeSet& changeset) {
    for (const auto& tx : changeset.txs) insert_tx(*tx);
    for (const auto& [outpoint, txout] : changeset.txouts) insert_txout(outpoint, txout);
    for (const auto& [anchor, txid] : changeset.anchors) insert_anchor(txid, anchor);
    for (const auto& [txid, time] : changeset.last_seen) insert_seen_at(txid, time);
    for (const auto& [txid, time] : changeset.last_evicted) insert_evicted_at(txid, time);
    for (const auto& [txid, time] : changeset.first_seen) {
        auto [at, inserted] = first_seen_.try_emplace(txid, time);
        if (!inserted) at->second = std::min(at->second, time);
    }
}

TxGraphChangeSet TxGraph::insert_tx(const Transaction& tx) {
    TxGraphChangeSet changes;
    Hash256 id = btc::txid(tx);
    if (txs_.contains(id)) return changes;
    auto shared = std::make_shared<const Transaction>(tx);
    txs_.emplace(id, shared);
    if (!is_coinbase(tx))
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
    auto [at, inserted] = last_seen_.try_emplace(txid, time);
    if (inserted || time > at->second) {
        at->second = time;
        changes.last_seen.emplace(txid, time);
    }
    auto [first, new_first] = first_seen_.try_emplace(txid, time);
    if (new_first || time < first->second) {
        first->second = time;
        changes.first_seen.emplace(txid, time);
    }
    return changes;
}

TxGraphChangeSet TxGraph::insert_evicted_at(const Hash256& txid, std::uint64_t time) {
    TxGraphChangeSet changes;
    auto [at, inserted] = last_evicted_.try_emplace(txid, time);
    if (inserted || time > at->second) {
        at->second = time;
        changes.last_evicted.emplace(txid, time);
    }
    return changes;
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
    if (is_coinbase(tx)) return 0;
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
    enum class State : std::uint8_t { undecided, canonical, excluded };
    std::unordered_map<const Transaction*, State> state;
    state.reserve(txs_.size());
    std::map<Hash256, ChainPosition> positions;

    auto state_of = [&](const Hash256& id) -> State& { return state[txs_.at(id).get()]; };

    // Marks a transaction and everything that spends from it as out.
    auto exclude = [&](const Hash256& root) {
        std::vector<Hash256> work{root};
        while (!work.empty()) {
            Hash256 id = work.back();
            work.pop_back();
            State& s = state_of(id);
            if (s != State::undecided) continue;
            s = State::excluded;
            const Transaction& tx = *txs_.at(id);
            for (std::uint32_t vout = 0; vout < tx.output.size(); ++vout) {
                auto spenders = spends_.find(OutPoint{id, vout});
                if (spenders == spends_.end()) continue;
                for (const auto& child : spenders->second)
                    if (txs_.contains(child)) work.push_back(child);
            }
        }
    };

    // Makes `id` canonical together with its unconfirmed ancestors, unless it
    // or an ancestor conflicts with something already canonical.
    auto try_canonical = [&](const Hash256& id) {
        // Collect the undecided ancestry in an order where parents come first.
        std::vector<Hash256> order;
        std::vector<std::pair<Hash256, bool>> work{{id, false}};
        std::set<Hash256> visited;
        while (!work.empty()) {
            auto [current, expanded] = work.back();
            work.pop_back();
            if (expanded) {
                order.push_back(current);
                continue;
            }
            if (!visited.insert(current).second) continue;
            State s = state_of(current);
            if (s == State::canonical) continue;
            if (s == State::excluded) return;
            work.emplace_back(current, true);
            for (const auto& input : txs_.at(current)->input)
                if (txs_.contains(input.previous_output.txid)) work.emplace_back(input.previous_output.txid, false);
        }
        // Refuse the whole ancestry when any member conflicts with a
        // canonical transaction.
        for (const auto& member : order)
            for (const auto& input : txs_.at(member)->input) {
                auto spenders = spends_.find(input.previous_output);
                if (spenders == spends_.end()) continue;
                for (const auto& other : spenders->second)
                    if (other != member && txs_.contains(other) && state_of(other) == State::canonical) {
                        exclude(id);
                        return;
                    }
            }
        for (const auto& member : order) {
            state_of(member) = State::canonical;
            for (const auto& input : txs_.at(member)->input) {
                auto spenders = spends_.find(input.previous_output);
                if (spenders == spends_.end()) continue;
                for (const auto& other : spenders->second)
                    if (other != member && txs_.contains(other)) exclude(other);
            }
        }
    };

    // Confirmed transactions first, lowest block first.
    std::vector<std::pair<ConfirmationBlockTime, Hash256>> confirmed;
    for (const auto& [id, anchors] : anchors_) {
        if (!txs_.contains(id)) continue;
        for (const auto& anchor : anchors)
            if (chain.contains(anchor.block_id)) {
                confirmed.emplace_back(anchor, id);
                break;
            }
    }
    std::sort(confirmed.begin(), confirmed.end());
    for (const auto& [anchor, id] : confirmed) {
        positions[id].anchor = anchor;
        try_canonical(id);
    }

    // Then unconfirmed ones by their last sighting, latest first.
    std::vector<std::pair<std::uint64_t, Hash256>> seen;
    for (const auto& [id, time] : last_seen_) {
        if (!txs_.contains(id) || positions.contains(id)) continue;
        auto evicted = last_evicted_.find(id);
        if (evicted != last_evicted_.end() && evicted->second >= time) continue;
        seen.emplace_back(time, id);
    }
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    for (const auto& [time, id] : seen) try_canonical(id);

    std::vector<CanonicalTx> result;
    for (const auto& [anchor, id] : confirmed)
        if (state_of(id) == State::canonical) result.push_back({txs_.at(id), id, positions[id]});
    std::vector<CanonicalTx> unconfirmed;
    for (const auto& [id, tx] : txs_) {
        if (positions.contains(id) || state_of(id) != State::canonical) continue;
        ChainPosition position;
        if (auto at = last_seen_.find(id); at != last_seen_.end()) position.last_seen = at->second;
        unconfirmed.push_back({tx, id, position});
    }
    std::stable_sort(unconfirmed.begin(), unconfirmed.end(), [](const CanonicalTx& a, const CanonicalTx& b) {
        return a.position.last_seen.value_or(0) > b.position.last_seen.value_or(0);
    });
    result.insert(result.end(), unconfirmed.begin(), unconfirmed.end());
    return result;
}

}  // namespace orvane::wallet
