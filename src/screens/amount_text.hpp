#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Amounts as the screens write them, and how the send form writes them back
// into its field.
namespace orvane {

// What the screens show in place of an amount while amounts are hidden.
inline constexpr std::string_view TOTAL_MASK = "••••••••";
inline constexpr std::string_view LINE_MASK = "••••";
inline constexpr std::string_view ROW_MASK = "••••••";

// U+2212, not the ASCII hyphen.
inline constexpr std::string_view MINUS_SIGN = "−";
inline constexpr std::string_view PLUS_SIGN = "+";

// Whole bitcoins, a point and exactly 8 digits of satoshi, in integer
// arithmetic: 150000 sat is "0.00150000". No grouping, rounding or trimming.
std::string btc_amount_text(std::uint64_t sats);
// The decimal number without separators.
std::string sat_amount_text(std::uint64_t sats);
// The amount in the unit the field is in.
std::string amount_text_in_unit(std::uint64_t sats, bool unit_is_btc);

// "−" for a negative amount, "+" otherwise (zero included).
std::string_view amount_sign(std::int64_t net);
// The sign, the absolute amount in BTC (or the row mask when masked) and " BTC".
std::string signed_amount_text(std::int64_t net, bool masked);

// The field's text rewritten for the other unit, or nothing when it does not
// read as an amount in the unit it was typed in (it is then left as it is).
std::optional<std::string> amount_text_for_unit(std::string_view text, bool from_btc, bool to_btc);

// The amount field's hint (Russian, translated when drawn): what send-all
// pays while it is on, else a zero in the unit.
std::string_view amount_hint(bool send_all, bool unit_is_btc);

// Whether the recipient looks like a pasted payment link: trimmed, at least 8
// bytes, beginning with "bitcoin:" exactly as written (a scheme in capitals or
// with a space in it is not offered).
bool looks_like_payment_link(std::string_view recipient);

}  // namespace orvane
