#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// What the screens show in place of an amount while amounts are hidden.
inline constexpr std::string_view TOTAL_MASK = "••••••••";
inline constexpr std::string_view LINE_MASK = "••••";
inline constexpr std::string_view ROW_MASK = "••••••";

// U+2212, not the ASCII hyphen.
inline constexpr std::string_view MINUS_SIGN = "−";
inline constexpr std::string_view PLUS_SIGN = "+";

// Whole bitcoins, a point and exactly eight digits of satoshi, in integer
// arithmetic: 150000 is "0.00150000". No grouping, rounding or trimming.
std::string format_btc(std::uint64_t sats);

// "−" for a negative amount, "+" otherwise (zero included).
std::string_view amount_sign(std::int64_t net);

// The sign, the absolute amount in BTC (or the row mask) and " BTC".
std::string signed_btc_text(std::int64_t net, bool visible);

}  // namespace orvane
