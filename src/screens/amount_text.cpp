/*
 * Formats satoshi amounts as BTC or satoshi text for the screens, and moves the send form's field
 * between units. The field is converted by parsing the typed text with parse_amount and writing
 * the amount back in the other unit. Signed amounts take their sign from amount_sign and can be
 * replaced by a mask.
 */
#include "screens/amount_text.hpp"

#include "core/amount.hpp"
#include "orvane/utf8.hpp"

namespace orvane {
namespace {

constexpr std::string_view LINK_SCHEME = "bitcoin:";
constexpr std::size_t MIN_LINK_BYTES = 8;
constexpr std::size_t SATOSHI_DIGITS = 8;

}  // namespace

std::string btc_amount_text(std::uint64_t sats) {
    std::string fraction = std::to_string(sats % SATS_PER_BTC);
    // Example: 150000 sat gives whole part "0" and fraction "150000", padded with two zeros to
    // "0.00150000".
    return std::to_string(sats / SATS_PER_BTC) + "." + std::string(SATOSHI_DIGITS - fraction.size(), '0') + fraction;
}

std::string sat_amount_text(std::uint64_t sats) { return std::to_string(sats); }

std::string amount_text_in_unit(std::uint64_t sats, bool unit_is_btc) {
    return unit_is_btc ? btc_amount_text(sats) : sat_amount_text(sats);
}

std::string_view amount_sign(std::int64_t net) { return net < 0 ? MINUS_SIGN : PLUS_SIGN; }

std::string signed_amount_text(std::int64_t net, bool masked) {
    // The magnitude in unsigned arithmetic, so that the most negative value has one too.
    std::uint64_t magnitude = net < 0 ? 0 - static_cast<std::uint64_t>(net) : static_cast<std::uint64_t>(net);
    std::string text(amount_sign(net));
    text += masked ? std::string(ROW_MASK) : btc_amount_text(magnitude);
    text += " BTC";
    return text;
}

std::optional<std::string> amount_text_for_unit(std::string_view text, bool from_btc, bool to_btc) {
    auto sats = parse_amount(text, from_btc);
    // Text that does not parse yields nullopt, so the caller keeps the field as typed.
    if (!sats) return std::nullopt;
    return amount_text_in_unit(*sats, to_btc);
}

std::string_view amount_hint(bool send_all, bool unit_is_btc) {
    if (send_all) return "Весь доступный остаток";
    return unit_is_btc ? "0.00000000" : "0";
}

bool looks_like_payment_link(std::string_view recipient) {
    std::string_view trimmed = trim_white_space(recipient);
    // LINK_SCHEME is itself 8 bytes long, so the bare scheme with nothing after it also passes.
    return trimmed.size() >= MIN_LINK_BYTES && trimmed.starts_with(LINK_SCHEME);
}

}  // namespace orvane
