// Amounts typed by the user, in both units: what parses is within its range,
// the amount printed in that unit parses back to the same value, and plain
// decimal texts read as an independent reading says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/amount.hpp"
#include "fuzz_check.hpp"

using namespace orvane;

namespace {

std::string btc_text(std::uint64_t sats) {
    std::string fraction = std::to_string(sats % SATS_PER_BTC);
    return std::to_string(sats / SATS_PER_BTC) + "." + std::string(8 - fraction.size(), '0') + fraction;
}

// An independent reading of texts made only of digits, points and commas:
// whole coins, at most one point, at most 8 decimals, at most 21 million BTC.
std::optional<std::uint64_t> reference_btc(std::string_view text) {
    std::string whole;
    std::string fraction;
    bool point = false;
    for (char c : text) {
        if (c == '.' || c == ',') {
            if (point) return std::nullopt;
            point = true;
        } else if (point) {
            fraction += c;
        } else {
            whole += c;
        }
    }
    if (whole.empty() || fraction.size() > 8) return std::nullopt;
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    if (whole.size() > 8) return std::nullopt;  // above 21,000,000 in any case
    fraction.resize(8, '0');
    const std::uint64_t sats = std::stoull(whole) * SATS_PER_BTC + std::stoull(fraction);
    if (sats > MAX_BTC_AMOUNT_SATS) return std::nullopt;
    return sats;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    if (auto sats = parse_amount(text, true)) {
        FUZZ_CHECK(*sats <= MAX_BTC_AMOUNT_SATS);
        auto again = parse_amount(btc_text(*sats), true);
        FUZZ_CHECK(again && *again == *sats);
        // The same amount in satoshi reads the same.
        auto in_sats = parse_amount(std::to_string(*sats), false);
        FUZZ_CHECK(in_sats && *in_sats == *sats);
    }
    if (!text.empty() && text.find_first_not_of("0123456789.,") == std::string_view::npos) {
        auto sats = parse_amount(text, true);
        const std::optional<std::uint64_t> expected = reference_btc(text);
        FUZZ_CHECK(sats.has_value() == expected.has_value());
        if (sats) FUZZ_CHECK(*sats == *expected);
    }

    if (auto sats = parse_amount(text, false)) {
        auto again = parse_amount(std::to_string(*sats), false);
        FUZZ_CHECK(again && *again == *sats);
        // Digits only: as BTC the same text is a whole number of coins.
        if (auto coins = parse_amount(text, true)) FUZZ_CHECK(*coins == *sats * SATS_PER_BTC);
    }
    return 0;
}
