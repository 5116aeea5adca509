#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/error.hpp"
#include "orvane/hex.hpp"

namespace orvane::btc {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;
// An output or input script: its raw bytes.
using Script = Bytes;

// A 32-byte hash in stored (internal) byte order. Transaction ids and block
// hashes are displayed reversed; see to_display_hex.
struct Hash256 {
    std::array<std::uint8_t, 32> bytes{};

    auto operator<=>(const Hash256&) const = default;
    ByteSpan span() const { return bytes; }
    bool is_zero() const;
    // 64 lower-case hex digits, last byte first (the usual txid / block hash text).
    std::string to_display_hex() const;
    // Parses the display form (64 hex digits of either case, last byte first).
    static Result<Hash256> from_display_hex(std::string_view text);
};

struct Hash160 {
    std::array<std::uint8_t, 20> bytes{};
    auto operator<=>(const Hash160&) const = default;
    ByteSpan span() const { return bytes; }
};

// Lower-case hexadecimal of the bytes; from_hex takes an even number of
// digits of either case.
using orvane::from_hex;
using orvane::to_hex;

}  // namespace orvane::btc
