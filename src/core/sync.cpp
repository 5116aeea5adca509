#include "core/sync.hpp"

#include <chrono>
#include <limits>
#include <set>

#include "core/electrum_policy.hpp"
#include "core/pending_queue.hpp"

namespace orvane {
namespace {

constexpr int SYNC_ATTEMPTS = 3;

// The recovery depth plus the highest revealed index of either keychain,
// saturating instead of wrapping.
std::uint64_t stop_gap_for(const WalletSession& session) {
    std::uint64_t highest = 0;
    for (auto kind : wallet::ALL_KEYCHAINS)
        if (auto last = session.wallet().last_revealed_index(kind)) highest = std::max<std::uint64_t>(highest, *last);
    std::uint64_t gap = session.vault.settings.gap;
    return gap > std::numeric_limits<std::uint64_t>::max() - highest ? std::numeric_limits<std::uint64_t>::max()
                                                                     : gap + highest;
}

std::vector<btc::Hash256> queued_txids(const WalletSession& session) {
    std::vector<btc::Hash256> queued;
    queued.reserve(session.vault.pending.size());
    for (const auto& tx : session.vault.pending) queued.push_back(btc::txid(tx));
    return queued;
}

// A queued transaction missing from the servers' mempools is not gone: it
// was signed here and waits for its publication. Taken for evicted, it would
// leave the history and give its coins back to the balance, for the next
// payment to spend under it.
void keep_queued_unevicted(wallet::ScanUpdate& update, const std::vector<btc::Hash256>& queued) {
    for (const auto& txid : queued) update.graph.last_evicted.erase(txid);
}

// Unconfirmed transactions that count for nothing any more and that nothing
// needs are let go of, in the stored change set too: whatever a server made
// up stays no longer than until a server stops reporting it. So is whatever
// can never confirm, from the queue too: a queued payment that a confirmed
// transaction double-spends, directly or through what it spends from, would
// otherwise be refused at every retry and show its change for ever.
void forget_stale_unconfirmed(WalletSession& session, const std::vector<btc::Hash256>& queued,
                              const std::set<btc::Hash256>& double_spent) {
    const wallet::Forgotten forgotten = session.wallet().forget_stale_unconfirmed(queued, double_spent);
    session.vault.changes.tx_graph.forget(forgotten);
    drop_forgotten_from_queue(session.vault, forgotten);
}

}  // namespace

Result<void> sync_wallet(WalletSession& session) {
    const ElectrumEndpoints endpoints = electrum_endpoints();
    Result<wallet::ScanUpdate> update = fail("no attempt made");
    for (int attempt = 0; attempt < SYNC_ATTEMPTS; ++attempt) {
        // Each attempt's deadline counts from its start, connecting included.
        const auto started = std::chrono::steady_clock::now();
        auto connection = connect_electrum(session.vault.settings.gap);
        if (!connection) {
            update = fail(connection.error());
            continue;
        }
        connection->limit_time(started, endpoints.sync_allowance);
        wallet::ScanOptions options;
        options.stop_gap = stop_gap_for(session);
        options.batch_size = 20;
        options.fetch_prev_txouts = true;
        options.start_time = unix_now();
        options.pow_floor_bits = endpoints.pow_floor_bits;
        // Unconfirmed payments reveal addresses as far as a restore with the
        // wallet's recovery depth would look past its confirmed history.
        options.unconfirmed_reveal_reach = session.vault.settings.gap;
        update = wallet::full_scan(session.wallet().full_scan_request(), *connection, options);
        connection->close();
        if (update) break;
    }
    if (!update) return fail(update.error());
    const std::vector<btc::Hash256> queued = queued_txids(session);
    keep_queued_unevicted(*update, queued);
    if (auto applied = session.wallet().apply_update(*update); !applied) return applied;
    forget_stale_unconfirmed(session, queued, update->double_spent);
    requeue_unseen_payments(session, update->graph.last_seen);
    session.vault.last_sync = unix_now();
    return save_wallet_file(session);
}

Result<FeeSuggestions> fetch_fee_suggestions(const WalletSession& session) {
    auto connection = connect_electrum_checked(session.vault.settings.gap, session.wallet().network());
    if (!connection) return fail(connection.error());
    std::uint64_t rates[3] = {};
    const std::uint32_t targets[3] = {12, 6, 2};
    for (int i = 0; i < 3; ++i) {
        auto estimate = connection->client().estimate_fee(targets[i]);
        if (!estimate) return fail(estimate.error());
        auto rate = fee_rate_from_estimate(*estimate);
        if (!rate) return fail(rate.error());
        rates[i] = *rate;
    }
    connection->close();
    return FeeSuggestions{rates[0], rates[1], rates[2]};
}

}  // namespace orvane
