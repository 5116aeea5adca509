/*
 * Builds the read-only WalletView snapshot that the screens draw from a WalletSession.
 * build_wallet_view reads the engine's balance, tip height, transactions and outputs. It turns
 * each transaction into a HistoryRow and sorts the rows newest first. It groups external-keychain
 * outputs by derivation index to fill one AddressRow per index, up to the last revealed one. It
 * then copies session data such as the last sync time, the device type and the queued
 * transactions. Sums saturate instead of wrapping.
 */
#include "model/wallet_view.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "core/payments.hpp"
#include "orvane/btc/address.hpp"
#include "orvane/btc/transaction.hpp"

namespace orvane {
namespace {

using wallet::KeychainKind;

// Amounts come from transactions a server handed us: no sum may wrap around.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::int64_t net_amount(std::uint64_t sent, std::uint64_t received) {
    constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The difference is clamped to INT64_MAX before the cast. The negative branch negates a
    // clamped value, so the result never goes below -INT64_MAX.
    if (received >= sent) return static_cast<std::int64_t>(std::min(received - sent, MAX));
    return -static_cast<std::int64_t>(std::min(sent - received, MAX));
}

HistoryRow history_row(const wallet::Wallet& engine, const wallet::CanonicalTx& entry, std::uint32_t tip_height) {
    HistoryRow row;
    auto [sent, received] = engine.sent_and_received(*entry.tx);
    row.net = net_amount(sent, received);
    // Confirmed rows take their depth and time from the anchoring block. Unconfirmed rows use the
    // last-seen time, with 0 when the transaction was never seen.
    if (entry.position.confirmed()) {
        row.confirmations = confirmations_at(tip_height, entry.position.anchor->block_id.height);
        row.time = entry.position.anchor->confirmation_time;
    } else {
        row.confirmations = 0;
        row.time = entry.position.last_seen.value_or(0);
    }
    row.txid = entry.txid.to_display_hex();
    // A fee the engine cannot compute leaves row.fee empty instead of failing the whole view.
    if (auto fee = engine.calculate_fee(*entry.tx)) row.fee = *fee;
    row.raw_tx = btc::encode_transaction(*entry.tx);
    return row;
}

std::string receive_address_at(const wallet::Wallet& engine, std::uint32_t index) {
    auto script = engine.peek_address(KeychainKind::External, index);
    if (!script) return {};
    auto address = btc::Address::from_script(*script, engine.network());
    return address ? address->to_string() : std::string();
}

}  // namespace

std::uint32_t confirmations_at(std::uint32_t tip_height, std::uint32_t block_height) {
    // A block above the local tip still counts as 1. Example: with tip 100 and block 100, depth is
    // 0 and the result is 1; with tip 105 it is 6.
    if (tip_height < block_height) return 1;
    const std::uint32_t depth = tip_height - block_height;
    // Saturates at the very top of the range instead of wrapping to 0.
    return depth == std::numeric_limits<std::uint32_t>::max() ? depth : depth + 1;
}

WalletView build_wallet_view(const WalletSession& session) {
    const wallet::Wallet& engine = session.wallet();
    WalletView view;

    const wallet::Balance balance = engine.balance();
    view.tip_height = engine.local_chain().tip().height;

    for (const auto& entry : engine.transactions()) view.history.push_back(history_row(engine, entry, view.tip_height));
    // Ties on time, such as several unconfirmed rows with time 0, fall back to descending txid, so
    // the order does not change between builds.
    std::stable_sort(view.history.begin(), view.history.end(), [](const HistoryRow& a, const HistoryRow& b) {
        if (a.time != b.time) return a.time > b.time;
        return a.txid > b.txid;
    });

    struct Received {
        std::uint64_t amount = 0;
        bool used = false;
    };
    // Keyed by external index. An index whose outputs are all spent still ends up used, with
    // amount 0.
    std::map<std::uint32_t, Received> by_index;
    for (const auto& output : engine.list_outputs()) {
        // utxo_count takes unspent outputs of every keychain, so it is counted before the
        // external-only filter.
        if (!output.spent) ++view.utxo_count;
        if (output.keychain != KeychainKind::External) continue;
        Received& received = by_index[output.index];
        received.used = true;
        // Each value clamped like the engine's own sums.
        if (!output.spent)
            received.amount = saturating_add(received.amount, std::min(output.txout.value, btc::MAX_MONEY_SAT));
    }
    const auto last_revealed = engine.last_revealed_index(KeychainKind::External);
    // With nothing revealed, index 0 still gets a row. The 64-bit count keeps last_revealed =
    // UINT32_MAX from wrapping rows to 0.
    const std::uint64_t rows = last_revealed ? std::uint64_t{*last_revealed} + 1 : 1;
    view.addresses.reserve(rows);
    for (std::uint64_t i = 0; i < rows; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        // An address that cannot be derived or encoded is shown as empty text.
        AddressRow row{receive_address_at(engine, index), 0, index, false};
        if (auto found = by_index.find(index); found != by_index.end()) {
            row.amount = found->second.amount;
            row.used = found->second.used;
        }
        view.addresses.push_back(std::move(row));
    }

    view.confirmed = balance.confirmed;
    view.pending = saturating_add(balance.trusted_pending, balance.untrusted_pending);
    // Example: 5 pending, 100 confirmed and 2 immature give total 107, capped at UINT64_MAX.
    view.total = saturating_add(saturating_add(view.pending, balance.confirmed), balance.immature);
    view.address = current_receive_address(session);
    view.last_sync = session.vault.last_sync;
    view.hardware = session.vault.hardware_type.has_value();
    for (const auto& tx : session.vault.pending) view.queued_txids.push_back(btc::txid(tx).to_display_hex());
    return view;
}

}  // namespace orvane
