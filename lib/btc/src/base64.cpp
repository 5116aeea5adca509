/*
 * Standard Base64 with '=' padding. Encoding packs each three bytes into 24 bits and emits four
 * 6-bit digits. Decoding accepts only canonical text: whole groups of four, padding only at the
 * end, and zero unused bits.
 */
#include "orvane/btc/base64.hpp"

#include <array>

namespace orvane::btc {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time, with -1 marking every byte outside the alphabet, '=' included.
constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr std::array<std::int8_t, 256> VALUES = make_values();

}  // namespace

std::string base64_encode(ByteSpan data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t group = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        out.push_back(ALPHABET[group >> 18]);
        out.push_back(ALPHABET[(group >> 12) & 63]);
        out.push_back(ALPHABET[(group >> 6) & 63]);
        out.push_back(ALPHABET[group & 63]);
    }
    std::size_t rest = data.size() - i;
    if (rest > 0) {
        // Tail example: the single byte 0x4d gives "TQ==", while two bytes give three digits and
        // one '='.
        std::uint32_t group = std::uint32_t{data[i]} << 16 | (rest == 2 ? std::uint32_t{data[i + 1]} << 8 : 0);
        out.push_back(ALPHABET[group >> 18]);
        out.push_back(ALPHABET[(group >> 12) & 63]);
        out.push_back(rest == 2 ? ALPHABET[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

Result<Bytes> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return fail("invalid Base64 length");
    std::size_t padding = 0;
    // Padding is read only from the last group. A '=' anywhere else has value -1 and fails the
    // decode.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padded positions count as zero bits in the group.
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            std::int8_t value = j < digits ? VALUES[static_cast<unsigned char>(text[i + j])] : 0;
            if (value < 0) return fail("invalid Base64 character at offset " + std::to_string(i + j));
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // A text whose last digit carries bits beyond the data is not canonical.
        if ((digits == 2 && (group & 0xFFFF) != 0) || (digits == 3 && (group & 0xFF) != 0))
            return fail("non-zero trailing bits in Base64");
        // Two digits yield one byte, three digits yield two, and four yield three.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (digits >= 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (digits == 4) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

}  // namespace orvane::btc
