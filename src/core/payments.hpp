#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/session.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/error.hpp"

namespace orvane {

// The smallest amount paid to a recipient.
inline constexpr std::uint64_t DUST_LIMIT_SAT = 546;
inline constexpr std::uint64_t MIN_FEE_RATE = 1;
inline constexpr std::uint64_t MAX_FEE_RATE = 1000;

// A payment built and waiting for review and signing.
struct PreparedPayment {
    btc::Psbt psbt;
    std::string recipient;  // the address as the data model displays it
    std::uint64_t amount = 0;
    std::uint64_t fee = 0;
};

[[nodiscard]] Result<PreparedPayment> prepare_payment(WalletSession& session, std::string_view address,
                                                      std::uint64_t amount, std::uint64_t fee_rate);
[[nodiscard]] Result<PreparedPayment> prepare_send_all(WalletSession& session, std::string_view address,
                                                       std::uint64_t fee_rate);

// Reveals a new receive address, makes it the current one and saves.
[[nodiscard]] Result<std::string> reveal_next_address(WalletSession& session);
// The current receive address (index Vault.receive), revealing nothing.
std::string current_receive_address(const WalletSession& session);

[[nodiscard]] Result<void> set_recovery_depth(WalletSession& session, std::uint64_t depth);

// Sum of the outputs paying exactly `script`.
std::uint64_t amount_paid_to_script(std::span<const btc::TxOut> outputs, const btc::Script& script);

}  // namespace orvane
