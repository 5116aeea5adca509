#pragma once

#include <cstdint>

#include "orvane/error.hpp"

namespace orvane {

// A fee estimate in BTC per 1000 vB as a whole sat/vB rate from 1 to 1000:
// an estimate of a whole n sat/vB gives n, one between two whole rates the
// higher. The estimate is judged as the decimal number the server wrote, so
// binary rounding never adds a satoshi.
[[nodiscard]] Result<std::uint64_t> fee_rate_from_estimate(double btc_per_kvb);

}  // namespace orvane
