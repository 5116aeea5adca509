#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvane/btc/bytes.hpp"
#include "orvane/error.hpp"
#include "orvane/secret.hpp"

namespace orvane::btc {

// The first 4 bytes of HASH160 of a compressed public key; identifies a BIP32
// key (the master key's is the wallet's "master fingerprint").
using Fingerprint = std::array<std::uint8_t, 4>;

// 8 lower-case hexadecimal digits.
std::string fingerprint_to_hex(const Fingerprint& fingerprint);
// Exactly 8 hexadecimal digits of either case.
[[nodiscard]] Result<Fingerprint> fingerprint_from_hex(std::string_view text);

// A secp256k1 public key, always in its 33-byte compressed form: every key
// this wallet handles is a SegWit v0 key, where only that form is standard.
class PublicKey {
public:
    static constexpr std::size_t SIZE = 33;

    // 33 bytes: prefix 0x02 or 0x03 and an x coordinate on the curve.
    [[nodiscard]] static Result<PublicKey> parse(ByteSpan bytes);

    const std::array<std::uint8_t, SIZE>& bytes() const { return bytes_; }
    std::string to_hex() const { return btc::to_hex(bytes_); }

    // This key plus tweak·G (BIP32 public child derivation). Fails when the
    // tweak is not below the group order or the sum is the point at infinity.
    [[nodiscard]] Result<PublicKey> tweak_add(std::span<const std::uint8_t, 32> tweak) const;

    Hash160 key_hash() const;
    Fingerprint fingerprint() const;

    auto operator<=>(const PublicKey&) const = default;

private:
    PublicKey() = default;
    friend class PrivateKey;

    std::array<std::uint8_t, SIZE> bytes_{};
};

// A secp256k1 secret key: 32 bytes, a scalar in 1..n-1. Wiped when released.
class PrivateKey {
public:
    static constexpr std::size_t SIZE = 32;

    static bool is_valid(ByteSpan bytes);
    [[nodiscard]] static Result<PrivateKey> from_bytes(ByteSpan bytes);

    PrivateKey(PrivateKey&&) noexcept = default;
    PrivateKey& operator=(PrivateKey&&) noexcept = default;
    PrivateKey clone() const;

    std::span<const std::uint8_t, SIZE> bytes() const { return secret_.bytes(); }
    PublicKey public_key() const;

    // (this key + tweak) mod n (BIP32 private child derivation). Fails when
    // the tweak is not below the group order or the sum is zero.
    [[nodiscard]] Result<PrivateKey> tweak_add(std::span<const std::uint8_t, 32> tweak) const;

    friend bool operator==(const PrivateKey& a, const PrivateKey& b) { return a.secret_ == b.secret_; }

private:
    PrivateKey() = default;

    SecretArray<SIZE> secret_;
};

// The P2WPKH output script paying to a key: OP_0 PUSH20 HASH160(key).
Script p2wpkh_script(const PublicKey& key);
Script p2wpkh_script(const Hash160& key_hash);

}  // namespace orvane::btc
