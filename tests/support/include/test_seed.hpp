#pragma once

#include <string_view>

namespace orvane::testing {

// The public BIP39 test phrase whose BIP84 account the published vectors
// describe (first receive address bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu).
// Never use it for real funds.
inline constexpr std::string_view TEST_PHRASE =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Somebody else's address, outside the test phrase's wallet (the P2WPKH
// example of BIP 173): a payment to it leaves the wallet.
inline constexpr std::string_view FOREIGN_ADDRESS = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

}  // namespace orvane::testing
