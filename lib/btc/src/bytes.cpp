/*
 * Hash256 keeps its bytes in internal order, and its display hex is that order reversed.
 * to_display_hex therefore writes the last byte first, and from_display_hex decodes the 64 digits
 * and then reverses them.
 */
#include "orvane/btc/bytes.hpp"

#include <algorithm>

namespace orvane::btc {

bool Hash256::is_zero() const {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

std::string Hash256::to_display_hex() const {
    std::string out(64, '0');
    write_hex(bytes, out.data(), HexOrder::last_byte_first);
    return out;
}

Result<Hash256> Hash256::from_display_hex(std::string_view text) {
    if (text.size() != 64) return fail("failed to parse hex");
    Hash256 hash;
    if (!decode_hex(text, hash.bytes)) return fail("failed to parse hex digit");
    std::reverse(hash.bytes.begin(), hash.bytes.end());
    return hash;
}

}  // namespace orvane::btc
