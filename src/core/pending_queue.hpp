#pragma once

#include <cstdint>
#include <map>

#include "core/session.hpp"
#include "orvane/wallet/changeset.hpp"

namespace orvane {

// Takes out of the queue whatever the engine let go of. The engine lets go
// of a queued payment only when it can never confirm: a confirmed
// transaction spends what it, or a transaction it spends from, spends.
void drop_forgotten_from_queue(Vault& vault, const wallet::Forgotten& forgotten);

// Puts the wallet's own unconfirmed payments that a scan was not shown
// (`seen`: the unconfirmed transactions it was, by txid) back into the queue.
// A server's answer to a broadcast took them out of it; when no server
// shows them any more, that answer was all there was, and the payment waits
// to be published again. Each goes before any queued payment that spends
// from it, so that publishing the queue in order can succeed.
void requeue_unseen_payments(WalletSession& session, const std::map<btc::Hash256, std::uint64_t>& seen);

}  // namespace orvane
