#pragma once

#include <array>
#include <cstdint>

#include "orvane/btc/bytes.hpp"
#include "orvane/btc/ecdsa.hpp"

namespace orvane::testing {

// The high-S twin of a strict-DER signature: the same R with S' = n - S,
// which verifies just as well in plain ECDSA but is refused by the network as
// malleable. Empty when the input is not a signature.
inline btc::Bytes high_s_twin(btc::ByteSpan der) {
    auto compact = btc::parse_der_signature(der);
    if (!compact) return {};
    static constexpr std::array<std::uint8_t, 32> ORDER = {
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
        0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
        int difference = ORDER[i] - (*compact)[32 + i] - borrow;
        borrow = difference < 0;
        (*compact)[32 + i] = static_cast<std::uint8_t>(difference + (borrow ? 256 : 0));
    }
    // Each integer minimal, with a zero byte in front when its top bit is set.
    auto integer = [](const std::uint8_t* big_endian) {
        std::size_t start = 0;
        while (start < 31 && big_endian[start] == 0) ++start;
        btc::Bytes value(big_endian + start, big_endian + 32);
        if (value.front() & 0x80) value.insert(value.begin(), 0x00);
        value.insert(value.begin(), {0x02, static_cast<std::uint8_t>(value.size())});
        return value;
    };
    btc::Bytes r = integer(compact->data());
    btc::Bytes s = integer(compact->data() + 32);
    btc::Bytes out = {0x30, static_cast<std::uint8_t>(r.size() + s.size())};
    out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

}  // namespace orvane::testing
