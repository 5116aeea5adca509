#pragma once

#include <string>
#include <string_view>

#include "orvane/btc/bytes.hpp"

namespace orvane::btc {

// RFC 4648 Base64, standard alphabet, "=" padding.
std::string base64_encode(ByteSpan data);

// Strict decoding: only the standard alphabet, no white space, the length a
// multiple of four, canonical padding (at most two "=", only at the end) and
// zero bits after the last encoded byte, so every byte string has exactly one
// accepted text.
[[nodiscard]] Result<Bytes> base64_decode(std::string_view text);

}  // namespace orvane::btc
