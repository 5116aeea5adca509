#include "core/fee_estimate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace orvane {
namespace {

constexpr std::uint64_t LOWEST_RATE = 1;
constexpr std::uint64_t HIGHEST_RATE = 1000;
constexpr int SAT_PER_VB_DIGITS = 5;  // 1 BTC per 1000 vB is 100,000 sat/vB

// A positive decimal number as digits times a power of ten.
struct Decimal {
    std::string digits;  // no leading zeros, at least one digit
    int exponent = 0;
};

// The shortest decimal text that reads back as the same double: the number a
// server wrote in its JSON, whose reader kept the nearest double. Servers
// write estimates so (a node's amounts have at most 8 decimals, far within
// what a double tells apart), so this is the estimate exactly.
Decimal shortest_decimal(double value) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    const std::string_view shown(text, static_cast<std::size_t>(written.ptr - text));
    Decimal decimal;
    bool after_point = false;
    std::size_t at = 0;
    for (; at < shown.size() && shown[at] != 'e'; ++at) {
        if (shown[at] == '.') {
            after_point = true;
            continue;
        }
        if (!(decimal.digits.empty() && shown[at] == '0')) decimal.digits.push_back(shown[at]);
        if (after_point) --decimal.exponent;
    }
    if (at < shown.size()) {
        int power = 0;
        std::from_chars(shown.data() + at + 1 + (shown[at + 1] == '+'), shown.data() + shown.size(), power);
        decimal.exponent += power;
    }
    return decimal;
}

// The decimal times 10^5, rounded up, kept within the rates allowed.
std::uint64_t rate_rounded_up(const Decimal& btc) {
    const int power = btc.exponent + SAT_PER_VB_DIGITS;
    const auto length = static_cast<int>(btc.digits.size());
    // Whole digits of the rate; any non-zero digit below them rounds it up.
    const int whole = length + power;
    if (whole <= 0) return LOWEST_RATE;
    // Four whole digits with the first one non-zero already pass 1000.
    if (whole > 4) return HIGHEST_RATE;
    auto digit = [&](int i) { return i < length ? static_cast<std::uint64_t>(btc.digits[std::size_t(i)] - '0') : 0; };
    std::uint64_t rate = 0;
    for (int i = 0; i < whole; ++i) rate = rate * 10 + digit(i);
    for (int i = whole; i < length; ++i)
        if (digit(i) != 0) {
            ++rate;
            break;
        }
    return std::clamp(rate, LOWEST_RATE, HIGHEST_RATE);
}

}  // namespace

Result<std::uint64_t> fee_rate_from_estimate(double btc_per_kvb) {
    const double sat_per_vb = btc_per_kvb * 100000.0;
    if (!(sat_per_vb > 0) || !std::isfinite(sat_per_vb)) return fail("Сервер не вернул оценку комиссии");
    return rate_rounded_up(shortest_decimal(btc_per_kvb));
}

}  // namespace orvane
