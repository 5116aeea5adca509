/*
 * Keeps the vault's queue of payments waiting to be published in step with the wallet engine.
 * Transactions the engine forgot are erased from the queue. The engine's unconfirmed,
 * wallet-signed transactions that are neither in the scan's `seen` map nor already queued are
 * appended. The queue is then reordered so that each entry follows the queued transactions it
 * spends from.
 */
#include "core/pending_queue.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace orvane {
namespace {

// Orders the queue so that no entry comes before one it spends from,
// directly or through unconfirmed transactions of the engine; otherwise
// entries keep their order.
void order_parents_first(std::vector<btc::Transaction>& pending, const wallet::Wallet& engine) {
    // The ancestor walk continues only through unconfirmed engine transactions, so a confirmed or
    // unknown parent ends that branch.
    std::map<btc::Hash256, const btc::Transaction*> unconfirmed;
    for (const auto& entry : engine.transactions())
        if (!entry.position.confirmed()) unconfirmed.emplace(entry.txid, entry.tx.get());
    std::set<btc::Hash256> queued;
    for (const auto& tx : pending) queued.insert(btc::txid(tx));

    // The queued transactions each entry spends from.
    std::vector<std::set<btc::Hash256>> queued_ancestors(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        std::vector<const btc::Transaction*> work{&pending[i]};
        std::set<btc::Hash256> visited;
        while (!work.empty()) {
            const btc::Transaction* tx = work.back();
            work.pop_back();
            for (const auto& input : tx->input) {
                const btc::Hash256& parent = input.previous_output.txid;
                // Each parent is expanded once per entry, so ancestors shared along several paths
                // are not walked again.
                if (!visited.insert(parent).second) continue;
                if (queued.contains(parent)) queued_ancestors[i].insert(parent);
                if (auto at = unconfirmed.find(parent); at != unconfirmed.end()) work.push_back(at->second);
            }
        }
    }

    std::vector<btc::Transaction> ordered;
    ordered.reserve(pending.size());
    std::vector<bool> placed(pending.size(), false);
    std::set<btc::Hash256> placed_ids;
    while (ordered.size() < pending.size()) {
        std::size_t next = 0;
        // Picks the first unplaced entry whose queued ancestors are all placed;
        // std::ranges::includes needs sorted ranges, which std::set provides. Example: for [B, A]
        // with B spending A, the first pass skips B and takes A, and the second takes B, giving
        // [A, B].
        while (next < pending.size() && (placed[next] || !std::ranges::includes(placed_ids, queued_ancestors[next])))
            ++next;
        // Spending from one another both ways cannot happen (txids are
        // hashes of what they spend); should it, what is left keeps its order.
        if (next == pending.size()) {
            for (std::size_t i = 0; i < pending.size(); ++i)
                if (!placed[i]) ordered.push_back(std::move(pending[i]));
            break;
        }
        placed[next] = true;
        placed_ids.insert(btc::txid(pending[next]));
        ordered.push_back(std::move(pending[next]));
    }
    pending = std::move(ordered);
}

}  // namespace

void drop_forgotten_from_queue(Vault& vault, const wallet::Forgotten& forgotten) {
    // An empty set returns before any queued transaction's txid is hashed.
    if (forgotten.txids.empty()) return;
    std::erase_if(vault.pending, [&](const btc::Transaction& tx) { return forgotten.txids.contains(btc::txid(tx)); });
}

void requeue_unseen_payments(WalletSession& session, const std::map<btc::Hash256, std::uint64_t>& seen) {
    const wallet::Wallet& engine = session.wallet();
    std::set<btc::Hash256> queued;
    for (const auto& tx : session.vault.pending) queued.insert(btc::txid(tx));
    bool requeued = false;
    for (const auto& entry : engine.transactions()) {
        if (entry.position.confirmed() || seen.contains(entry.txid) || queued.contains(entry.txid) ||
            !engine.signed_by_wallet(*entry.tx))
            continue;
        session.vault.pending.push_back(*entry.tx);
        queued.insert(entry.txid);
        requeued = true;
    }
    // Reordering is skipped when nothing was appended, so the existing queue order stands.
    if (requeued) order_parents_first(session.vault.pending, engine);
}

}  // namespace orvane
