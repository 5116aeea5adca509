#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvane/btc/transaction.hpp"
#include "orvane/error.hpp"

namespace orvane {

inline constexpr std::uint64_t SATS_PER_BTC = 100'000'000;
// 21,000,000 BTC, the total supply: the largest amount accepted in BTC.
inline constexpr std::uint64_t MAX_BTC_AMOUNT_SATS = btc::MAX_MONEY_SAT;

// An amount typed by the user, in BTC (unit_is_btc) or in satoshi, as satoshi.
// Surrounding white space is ignored and a comma counts as the decimal point.
// Zero is a valid amount.
[[nodiscard]] Result<std::uint64_t> parse_amount(std::string_view text, bool unit_is_btc);

// The digits after the decimal point right-padded with "0" to 8 characters;
// a fraction of 8 or more characters is returned unchanged.
std::string pad_fraction_to_8(std::string_view fraction);

}  // namespace orvane
