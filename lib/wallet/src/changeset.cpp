/*
 * Combines wallet change sets so that staged changes can be folded into stored ones. Each merge
 * takes a newer change set into an older one field by field: some fields are unions, some let the
 * newer value win, and times keep the latest or the earliest. Emptiness and equality checks cover
 * every field, and `forget` strips removed transactions and their records back out.
 */
#include "orvane/wallet/changeset.hpp"

#include <algorithm>

namespace orvane::wallet {
namespace {

// The newer value wins for each key; keys found only in the older map stay as they are.
template <class Map>
void replace_entries(Map& older, const Map& newer) {
    for (const auto& [key, value] : newer) older.insert_or_assign(key, value);
}

// A missing key is inserted; an existing time is replaced only when `keep_newer(new, old)` holds.
template <class Map, class Keep>
void merge_times(Map& older, const Map& newer, Keep keep_newer) {
    for (const auto& [txid, time] : newer) {
        auto [at, inserted] = older.try_emplace(txid, time);
        if (!inserted && keep_newer(time, at->second)) at->second = time;
    }
}

}  // namespace

void LocalChainChangeSet::merge(const LocalChainChangeSet& newer) { replace_entries(blocks, newer.blocks); }

bool operator==(const TxGraphChangeSet& a, const TxGraphChangeSet& b) {
    // Transactions are compared by the transactions they point to, not by pointer, element by
    // element; differing counts make them unequal.
    return std::equal(a.txs.begin(), a.txs.end(), b.txs.begin(), b.txs.end(),
                      [](const SharedTx& x, const SharedTx& y) { return *x == *y; }) &&
           a.txouts == b.txouts && a.anchors == b.anchors && a.last_seen == b.last_seen &&
           a.last_evicted == b.last_evicted && a.first_seen == b.first_seen;
}

bool TxGraphChangeSet::empty() const {
    return txs.empty() && txouts.empty() && anchors.empty() && last_seen.empty() && last_evicted.empty() &&
           first_seen.empty();
}

void TxGraphChangeSet::merge(const TxGraphChangeSet& newer) {
    // With these rules, last-seen 90 merged with 100 keeps 100, while first-seen 50 merged with 40
    // keeps 40.
    txs.insert(newer.txs.begin(), newer.txs.end());
    replace_entries(txouts, newer.txouts);
    anchors.insert(newer.anchors.begin(), newer.anchors.end());
    merge_times(last_seen, newer.last_seen, [](auto n, auto o) { return n > o; });
    merge_times(last_evicted, newer.last_evicted, [](auto n, auto o) { return n > o; });
    merge_times(first_seen, newer.first_seen, [](auto n, auto o) { return n < o; });
}

void TxGraphChangeSet::forget(const Forgotten& forgotten) {
    // Anchors are matched by the txid held in the pair's second member.
    if (forgotten.empty()) return;
    for (const auto& tx : forgotten.txs) txs.erase(tx);
    std::erase_if(txouts, [&](const auto& entry) { return forgotten.txouts.contains(entry.first); });
    std::erase_if(anchors, [&](const auto& entry) { return forgotten.txids.contains(entry.second); });
    for (auto* times : {&last_seen, &last_evicted, &first_seen})
        std::erase_if(*times, [&](const auto& entry) { return forgotten.txids.contains(entry.first); });
}

void KeychainIndexChangeSet::merge(const KeychainIndexChangeSet& newer) {
    for (const auto& [id, index] : newer.last_revealed) {
        auto [at, inserted] = last_revealed.try_emplace(id, index);
        // A revealed index never goes down: 7 merged with a newer 5 stays 7.
        if (!inserted) at->second = std::max(at->second, index);
    }
    for (const auto& [id, scripts] : newer.spk_cache) replace_entries(spk_cache[id], scripts);
}

bool ChangeSet::empty() const {
    return !descriptor && !change_descriptor && !network && local_chain.empty() && tx_graph.empty() && indexer.empty();
}

void ChangeSet::merge(const ChangeSet& newer) {
    // A newer change set without descriptors or network keeps the older ones.
    if (newer.descriptor) descriptor = newer.descriptor;
    if (newer.change_descriptor) change_descriptor = newer.change_descriptor;
    if (newer.network) network = newer.network;
    local_chain.merge(newer.local_chain);
    tx_graph.merge(newer.tx_graph);
    indexer.merge(newer.indexer);
}

}  // namespace orvane::wallet
