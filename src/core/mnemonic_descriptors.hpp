#pragma once

#include <string_view>

#include "orvane/error.hpp"
#include "orvane/secret.hpp"

namespace orvane {

// The receive and change descriptors of a seed wallet. They carry the master
// private key, so they live in secret memory.
struct DescriptorPair {
    SecretBuffer external;
    SecretBuffer internal;
};

// BIP84 descriptors (m/84h/0h/0h, receive /0/*, change /1/*) of a BIP39 phrase.
[[nodiscard]] Result<DescriptorPair> descriptors_from_mnemonic(std::string_view words);

}  // namespace orvane
