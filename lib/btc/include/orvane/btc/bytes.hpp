#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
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

    // Byte by byte from the first, as the bytes compare, but eight at a time:
    // hashes key the maps and sorts over every transaction a wallet holds.
    friend std::strong_ordering operator<=>(const Hash256& a, const Hash256& b) {
        for (std::size_t at = 0; at < 32; at += 8) {
            const std::uint64_t x = big_endian_word(a.bytes.data() + at);
            const std::uint64_t y = big_endian_word(b.bytes.data() + at);
            if (x != y) return x < y ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        return std::strong_ordering::equal;
    }
    friend bool operator==(const Hash256&, const Hash256&) = default;
    ByteSpan span() const { return bytes; }
    bool is_zero() const;
    // 64 lower-case hex digits, last byte first (the usual txid / block hash text).
    std::string to_display_hex() const;
    // Parses the display form (64 hex digits of either case, last byte first).
    [[nodiscard]] static Result<Hash256> from_display_hex(std::string_view text);

private:
    static std::uint64_t big_endian_word(const std::uint8_t* bytes) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
        return word;
    }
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
