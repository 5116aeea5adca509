#pragma once

#include <span>

#include "orvane/wallet/scan.hpp"

namespace orvane::wallet {

// Orders of one held history tried at most: beyond, the history is asked
// for instead (a wallet's address rarely has more than a few payments in one
// block or in the mempool at once).
inline constexpr std::size_t MAX_STATUS_ORDERINGS = 720;

// Whether a server's status is the digest of the history held. The wallet
// does not keep the server's order within one block, nor within the
// mempool, nor always whether an unconfirmed transaction has an unconfirmed
// parent (-1) or not (0), so every order and height the server could give is
// tried: confirmed entries by height, those of one block in any order, then
// the unconfirmed ones in any order. A match means the server's history is
// exactly the one held; anything else (an unreadable status, too many
// orders) is no match.
bool status_matches(const ScriptStatus& status, std::span<const HeldEntry> held);

}  // namespace orvane::wallet
