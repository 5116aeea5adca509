#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/error.hpp"

namespace orvane {

struct PaymentUri {
    // The link's path, not checked to be an address: the payment operations
    // parse it for the wallet's network.
    std::string address;
    std::optional<std::uint64_t> amount;  // satoshi

    friend bool operator==(const PaymentUri&, const PaymentUri&) = default;
};

// A "bitcoin:" payment link as pasted by the user: the address and, when the
// query has an "amount" (in BTC), the amount. Required fields ("req-...") are
// refused because we understand none of them.
[[nodiscard]] Result<PaymentUri> parse_payment_uri(std::string_view text);

}  // namespace orvane
