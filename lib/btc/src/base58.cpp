/*
 * Base58 and Base58Check conversion by repeated base change. Each input digit multiplies a
 * big-endian number held in a byte vector and is then added to it, while leading zero bytes and
 * leading '1' characters map one to one. The Check variants append, verify and strip four bytes of
 * double SHA-256.
 */
#include "orvane/btc/base58.hpp"

#include <algorithm>

#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace {

constexpr char ALPHABET[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// Nothing we decode (addresses, extended keys) is longer than this; refusing
// longer texts keeps the quadratic conversion cheap for hostile input.
constexpr std::size_t MAX_TEXT = 256;

// Linear search that returns -1 for characters outside the alphabet.
int digit_value(char c) {
    const char* at = std::find(ALPHABET, ALPHABET + 58, c);
    return at == ALPHABET + 58 ? -1 : static_cast<int>(at - ALPHABET);
}

}  // namespace

std::string base58_encode(ByteSpan data) {
    std::size_t zeros = 0;
    while (zeros < data.size() && data[zeros] == 0) ++zeros;
    // log(256) / log(58) < 1.37
    std::vector<std::uint8_t> digits((data.size() - zeros) * 138 / 100 + 1, 0);
    // length counts the digits in use at the right end of `digits`. The inner loop multiplies them
    // by 256, adds the byte, and stops once the carry is spent beyond them.
    std::size_t length = 0;
    for (std::size_t i = zeros; i < data.size(); ++i) {
        unsigned carry = data[i];
        std::size_t j = 0;
        for (auto it = digits.rbegin(); (carry != 0 || j < length) && it != digits.rend(); ++it, ++j) {
            // carry stays below 256 * 58, so the unsigned arithmetic cannot overflow.
            carry += 256u * *it;
            *it = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        length = j;
    }
    auto it = digits.begin() + static_cast<std::ptrdiff_t>(digits.size() - length);
    while (it != digits.end() && *it == 0) ++it;
    // Example: {0x00, 0x3a} has one zero byte, and 58 = 1*58 + 0, giving "1" + "21" = "121". Empty
    // input gives an empty string.
    std::string out(zeros, '1');
    for (; it != digits.end(); ++it) out += ALPHABET[*it];
    return out;
}

Result<Bytes> base58_decode(std::string_view text) {
    if (text.size() > MAX_TEXT) return fail("base58 text too long");
    std::size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1') ++zeros;
    // log(58) / log(256) < 0.733
    std::vector<std::uint8_t> bytes((text.size() - zeros) * 733 / 1000 + 1, 0);
    std::size_t length = 0;
    for (std::size_t i = zeros; i < text.size(); ++i) {
        int value = digit_value(text[i]);
        // Any character outside the alphabet fails the whole decode.
        if (value < 0) return fail("invalid base58 character");
        unsigned carry = static_cast<unsigned>(value);
        std::size_t j = 0;
        for (auto it = bytes.rbegin(); (carry != 0 || j < length) && it != bytes.rend(); ++it, ++j) {
            carry += 58u * *it;
            *it = static_cast<std::uint8_t>(carry % 256);
            carry /= 256;
        }
        length = j;
    }
    auto it = bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() - length);
    while (it != bytes.end() && *it == 0) ++it;
    // Each leading '1' becomes a zero byte, and empty text decodes to no bytes.
    Bytes out(zeros, 0);
    out.insert(out.end(), it, bytes.end());
    return out;
}

std::string base58check_encode(ByteSpan payload) {
    Bytes data(payload.begin(), payload.end());
    Hash256 check = sha256d(payload);
    data.insert(data.end(), check.bytes.begin(), check.bytes.begin() + 4);
    return base58_encode(data);
}

Result<Bytes> base58check_decode(std::string_view text) {
    auto decoded = base58_decode(text);
    if (!decoded) return decoded;
    Bytes& data = *decoded;
    // Fewer than four bytes cannot hold a checksum. On success the four checksum bytes are
    // stripped.
    if (data.size() < 4) return fail("base58 text too short for a checksum");
    Hash256 check = sha256d(ByteSpan(data.data(), data.size() - 4));
    if (!std::equal(check.bytes.begin(), check.bytes.begin() + 4, data.end() - 4))
        return fail("invalid base58 checksum");
    data.resize(data.size() - 4);
    return decoded;
}

}  // namespace orvane::btc
