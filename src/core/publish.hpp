#pragma once

#include <string>
#include <vector>

#include "core/payments.hpp"
#include "core/session.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/error.hpp"

namespace orvane {

using btc::MAX_FEE_RATE_SAT_KWU;

// 64 lower-case hex digits in the usual display order.
std::string txid_text(const btc::Hash256& txid);

// Drops every queued transaction whose txid is `txid`.
void remove_pending_by_txid(std::vector<btc::Transaction>& pending, const btc::Hash256& txid);

// Signs the payment (seed or device), queues and saves it, then broadcasts
// it; the queue entry goes only when a server answered with its txid.
// Returns the txid's text.
[[nodiscard]] Result<std::string> sign_and_publish(WalletSession& session, PreparedPayment payment);

// Broadcasts every queued transaction again, in order; returns the status
// text with the number published.
[[nodiscard]] Result<std::string> publish_pending(WalletSession& session);

}  // namespace orvane
