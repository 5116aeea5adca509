#pragma once

#include <string_view>

namespace orvane::testing {

// The public BIP39 test phrase whose BIP84 account the published vectors
// describe (first receive address bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu).
// Never use it for real funds.
inline constexpr std::string_view TEST_PHRASE =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

}  // namespace orvane::testing
