#include "orvane/hex.hpp"

#include <array>

namespace orvane {
namespace {

// -1 for bytes that are not hexadecimal digits.
constexpr std::array<std::int8_t, 256> HEX_VALUES = [] {
    std::array<std::int8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<std::int8_t>(hex_digit_value(static_cast<char32_t>(c)));
    return table;
}();

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2, '0');
    write_hex(bytes, out.data());
    return out;
}

bool decode_hex(std::string_view text, std::span<std::uint8_t> out) {
    if (text.size() != 2 * out.size()) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Wallet files hold megabytes of hex: one pass without a branch a digit.
    int bad = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = HEX_VALUES[in[2 * i]];
        const int low = HEX_VALUES[in[2 * i + 1]];
        bad |= high | low;  // any -1 sets the sign bit
        out[i] = static_cast<std::uint8_t>((high & 0xF) << 4 | (low & 0xF));
    }
    return bad >= 0;
}

Result<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return fail("odd number of hex digits");
    std::vector<std::uint8_t> out(text.size() / 2);
    if (!decode_hex(text, out)) return fail("invalid hex digit");
    return out;
}

}  // namespace orvane
