#include "core/payments.hpp"

#include <optional>

#include "orvane/btc/address.hpp"
#include "orvane/utf8.hpp"
#include "orvane/wallet/coin_selection.hpp"

namespace orvane {
namespace {

// sat/vB to the engine's satoshi per 1000 weight units.
constexpr std::uint64_t WEIGHT_UNITS_PER_VBYTE = 4;
constexpr std::uint64_t to_sat_per_kwu(std::uint64_t sat_per_vb) { return sat_per_vb * 1000 / WEIGHT_UNITS_PER_VBYTE; }

constexpr const char* SEND_ALL_TOO_LITTLE_MESSAGE = "Недостаточно средств после комиссии";

[[nodiscard]] Result<void> check_fee_rate(std::uint64_t fee_rate) {
    if (fee_rate - MIN_FEE_RATE >= MAX_FEE_RATE) return fail("Комиссия: от 1 до 1000 sat/vB");
    return {};
}

[[nodiscard]] Result<btc::Address> recipient_address(const WalletSession& session, std::string_view text) {
    auto address = btc::Address::parse(trim_white_space(text));
    if (!address) return fail(address.error());
    if (auto fits = address->require_network(session.wallet().network()); !fits) return fail(fits.error());
    return address;
}

// The steps every payment takes, in this order: the fee rate and the
// recipient checked, the transaction built, its fee, what the recipient is
// paid, and the wallet saved. The save runs whatever building staged: a
// payment is offered for review only once the file holds everything the
// wallet knows, and a disk that fails is reported here rather than after
// the payment was signed. `amount` is what the recipient gets;
// without one the payment sends everything, and the recipient gets what is
// left after the fee.
[[nodiscard]] Result<PreparedPayment> build_payment(WalletSession& session, std::string_view address_text,
                                                    std::uint64_t fee_rate, std::optional<std::uint64_t> amount) {
    if (auto rate = check_fee_rate(fee_rate); !rate) return fail(rate.error());
    auto address = recipient_address(session, address_text);
    if (!address) return fail(address.error());

    wallet::TxParams params;
    if (amount) {
        params.recipients.emplace_back(address->script_pubkey(), *amount);
    } else {
        params.drain_wallet = true;
        params.drain_to = address->script_pubkey();
    }
    params.fee_rate_sat_kwu = to_sat_per_kwu(fee_rate);
    auto psbt = session.wallet().build_tx(params);
    // A wallet whose coins cannot even pay the fee of spending them all has
    // nothing left for the recipient either.
    if (!psbt && !amount && wallet::is_insufficient_funds(psbt.error())) return fail(SEND_ALL_TOO_LITTLE_MESSAGE);
    if (!psbt) return fail(psbt.error());
    auto fee = session.wallet().calculate_fee(psbt->unsigned_tx);
    if (!fee) return fail(fee.error());
    const std::uint64_t paid =
        amount ? *amount : amount_paid_to_script(psbt->unsigned_tx.output, address->script_pubkey());
    if (!amount && paid < DUST_LIMIT_SAT) return fail(SEND_ALL_TOO_LITTLE_MESSAGE);
    if (auto saved = save_wallet_file(session); !saved) return fail(saved.error());
    return PreparedPayment{std::move(*psbt), address->to_string(), paid, *fee};
}

}  // namespace

std::uint64_t amount_paid_to_script(std::span<const btc::TxOut> outputs, const btc::Script& script) {
    std::uint64_t total = 0;
    for (const auto& output : outputs)
        if (output.script_pubkey == script) total += output.value;
    return total;
}

Result<PreparedPayment> prepare_payment(WalletSession& session, std::string_view address_text, std::uint64_t amount,
                                        std::uint64_t fee_rate) {
    if (amount < DUST_LIMIT_SAT) return fail("Минимум 546 sat");
    return build_payment(session, address_text, fee_rate, amount);
}

Result<PreparedPayment> prepare_send_all(WalletSession& session, std::string_view address_text,
                                         std::uint64_t fee_rate) {
    return build_payment(session, address_text, fee_rate, std::nullopt);
}

Result<std::string> reveal_next_address(WalletSession& session) {
    auto revealed = session.wallet().reveal_next_address(wallet::KeychainKind::External);
    if (!revealed) return fail(revealed.error());
    session.vault.receive = revealed->index;
    if (auto saved = save_wallet_file(session); !saved) return fail(saved.error());
    return current_receive_address(session);
}

std::string current_receive_address(const WalletSession& session) {
    const wallet::Wallet& engine = session.wallet();
    auto script = engine.peek_address(wallet::KeychainKind::External, session.vault.receive);
    // Every index below 2^31 derives; a stored index beyond that cannot come
    // from this wallet, so there is no address to show.
    if (!script) return {};
    auto address = btc::Address::from_script(*script, engine.network());
    return address ? address->to_string() : std::string();
}

Result<void> set_recovery_depth(WalletSession& session, std::uint64_t depth) {
    if (auto checked = check_recovery_depth(depth); !checked) return checked;
    const std::uint64_t previous = session.vault.settings.gap;
    session.vault.settings.gap = depth;
    if (auto saved = save_wallet_file(session); !saved) {
        session.vault.settings.gap = previous;
        return saved;
    }
    return {};
}

}  // namespace orvane
