#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "orvane/btc/bytes.hpp"
#include "orvane/secret.hpp"

namespace orvane::btc {

Hash256 sha256(ByteSpan data);
Hash256 sha256d(ByteSpan data);  // SHA-256 applied twice
std::array<std::uint8_t, 20> ripemd160(ByteSpan data);
Hash160 hash160(ByteSpan data);  // RIPEMD-160 of SHA-256

// HMAC-SHA512; the output is secret in every use we make of it (BIP32).
SecretArray<64> hmac_sha512(ByteSpan key, ByteSpan data);
// PBKDF2-HMAC-SHA512 with a 64-byte output (BIP39 seeds).
SecretArray<64> pbkdf2_hmac_sha512(ByteSpan password, ByteSpan salt, std::uint32_t iterations);

// Incremental SHA-256 for data that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256& update(ByteSpan data);
    Sha256& update(std::string_view text);
    Hash256 finish();

private:
    void* ctx_;
};

}  // namespace orvane::btc
