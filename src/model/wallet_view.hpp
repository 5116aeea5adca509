#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/session.hpp"
#include "orvane/btc/bytes.hpp"

namespace orvane {

// One transaction of the history, as the screens show it.
struct HistoryRow {
    std::optional<std::uint64_t> fee;  // satoshi; absent when a previous output is unknown
    std::string txid;                  // 64 lower-case hex digits, display order
    btc::Bytes raw_tx;                 // consensus serialisation, witnesses included
    std::int64_t net = 0;              // received minus sent, satoshi; negative for a payment
    std::uint64_t time = 0;            // block time when confirmed, else last seen (0: never)
    std::uint32_t confirmations = 0;   // 0 while unconfirmed
};

// One receive address, from index 0 up to the last revealed one.
struct AddressRow {
    std::string address;
    std::uint64_t amount = 0;  // unspent outputs at this address, confirmed or not
    std::uint32_t index = 0;
    bool used = false;  // ever received anything, spent or not
};

// A read-only snapshot of the open wallet that the screens draw while a job
// may hold the session. It owns everything and points back at nothing.
struct WalletView {
    std::string address;                    // the current receive address
    std::vector<HistoryRow> history;        // newest first
    std::vector<std::string> queued_txids;  // signed, unpublished, in queue order
    std::vector<AddressRow> addresses;
    std::uint64_t total = 0;  // confirmed + pending + immature
    std::uint64_t confirmed = 0;
    std::uint64_t pending = 0;    // trusted and untrusted pending
    std::uint64_t last_sync = 0;  // UNIX seconds, 0 = never
    std::uint64_t utxo_count = 0;
    std::uint32_t tip_height = 0;
    // The wallet signs on a Ledger or Trezor (its record names a device
    // type); kept here because the session is away while a job runs.
    bool hardware = false;
};

// The snapshot of a session, read only. Cannot fail: a fee that cannot be
// computed is left absent.
WalletView build_wallet_view(const WalletSession& session);

// Confirmations of a transaction in a block at `block_height`: counted from
// the tip, and 1 when the local tip is below the block.
std::uint32_t confirmations_at(std::uint32_t tip_height, std::uint32_t block_height);

}  // namespace orvane
