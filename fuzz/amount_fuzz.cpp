// Amounts typed by the user, in both units: what parses is within its range,
// and the amount printed in that unit parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/amount.hpp"
#include "fuzz_check.hpp"

using namespace orvane;

namespace {

std::string btc_text(std::uint64_t sats) {
    std::string fraction = std::to_string(sats % SATS_PER_BTC);
    return std::to_string(sats / SATS_PER_BTC) + "." + std::string(8 - fraction.size(), '0') + fraction;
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
    if (auto sats = parse_amount(text, false)) {
        auto again = parse_amount(std::to_string(*sats), false);
        FUZZ_CHECK(again && *again == *sats);
        // Digits only: as BTC the same text is a whole number of coins.
        if (auto coins = parse_amount(text, true)) FUZZ_CHECK(*coins == *sats * SATS_PER_BTC);
    }
    return 0;
}
