// Payment links pasted by the user: what parses, written back as a link
// with the same address and amount, parses to the same thing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/amount.hpp"
#include "core/payment_uri.hpp"
#include "fuzz_check.hpp"

using namespace orvane;

namespace {

std::string btc_text(std::uint64_t sats) {
    std::string fraction = std::to_string(sats % SATS_PER_BTC);
    return std::to_string(sats / SATS_PER_BTC) + "." + std::string(8 - fraction.size(), '0') + fraction;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto uri = parse_payment_uri(fuzz::as_text(data, size));
    if (!uri) return 0;
    if (uri->amount) FUZZ_CHECK(*uri->amount <= MAX_BTC_AMOUNT_SATS);

    // A path that begins with "/" came from a hierarchical URL and cannot be
    // written back as an opaque one; the query mark keeps trailing white
    // space inside the link.
    if (uri->address.starts_with('/')) return 0;
    std::string link = "bitcoin:" + uri->address + "?";
    if (uri->amount) link += "amount=" + btc_text(*uri->amount);
    auto again = parse_payment_uri(link);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *uri);
    return 0;
}
