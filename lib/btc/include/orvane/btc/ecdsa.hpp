#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "orvane/btc/bytes.hpp"
#include "orvane/secret.hpp"

namespace orvane::btc {

using Digest32 = std::span<const std::uint8_t, 32>;

// The longest DER signature (two 33-byte integers and their headers).
inline constexpr std::size_t MAX_DER_SIGNATURE_SIZE = 72;

// Signs a 32-byte digest with RFC 6979 nonces, grinding the extra entropy
// counter (1, 2, ... as a little-endian word) until R fits in 32 bytes without
// a sign byte, as Bitcoin Core does; the result is strict DER with low S, at
// most 71 bytes. The signature is checked against the key before it is
// returned, so a faulty computation never leaves the process.
[[nodiscard]] Result<Bytes> ecdsa_sign(Digest32 digest, const SecretArray<32>& private_key);

// True when `der_signature` is a strict-DER, low-S signature of `digest` by
// the 33-byte compressed `public_key`. High-S signatures are refused because
// the network does not relay them; normalise them first if they must pass.
bool ecdsa_verify(ByteSpan der_signature, Digest32 digest, ByteSpan public_key);

// Parses a strict-DER signature into its 64-byte compact form (R then S, big
// endian), keeping S as it is.
[[nodiscard]] Result<std::array<std::uint8_t, 64>> parse_der_signature(ByteSpan der_signature);

// Re-encodes a strict-DER signature with low S.
[[nodiscard]] Result<Bytes> normalize_der_signature(ByteSpan der_signature);

}  // namespace orvane::btc
