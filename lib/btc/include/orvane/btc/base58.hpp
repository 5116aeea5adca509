#pragma once

#include <string>
#include <string_view>

#include "orvane/btc/bytes.hpp"

namespace orvane::btc {

std::string base58_encode(ByteSpan data);
[[nodiscard]] Result<Bytes> base58_decode(std::string_view text);

// Base58 with a 4-byte double-SHA-256 checksum appended (addresses, extended keys).
std::string base58check_encode(ByteSpan payload);
[[nodiscard]] Result<Bytes> base58check_decode(std::string_view text);

}  // namespace orvane::btc
