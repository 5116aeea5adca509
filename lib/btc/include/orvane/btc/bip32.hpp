#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/btc/bytes.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/network.hpp"
#include "orvane/error.hpp"
#include "orvane/secret.hpp"

namespace orvane::btc {

// The bit that marks a hardened child number.
inline constexpr std::uint32_t HARDENED = 0x80000000u;
// BIP32 stores the depth in one byte.
inline constexpr std::size_t MAX_DERIVATION_DEPTH = 255;

// One derivation step in text: a decimal index below 2^31 without leading
// zeros, followed by "h", "H" or "'" when hardened. Errors do not quote the
// step, which may stand beside a private key in a descriptor.
[[nodiscard]] Result<std::uint32_t> parse_child_number(std::string_view text);
// The step as this wallet writes it: "84h", "0".
std::string format_child_number(std::uint32_t child);
// Each step preceded by "/": "/84h/0h/0h"; empty for no steps.
std::string format_derivation_steps(std::span<const std::uint32_t> steps);

// A path from a master key: "m", "m/84h/0h/0h".
struct DerivationPath {
    std::vector<std::uint32_t> steps;

    // "m" followed by "/"-separated steps; "h", "H" and "'" all mark hardening.
    // Errors quote the faulty step.
    [[nodiscard]] static Result<DerivationPath> parse(std::string_view text);
    // Canonical text with "h" for hardened steps.
    std::string to_string() const;

    bool operator==(const DerivationPath&) const = default;
};

class ExtendedPubKey;

// A BIP32 extended private key. The key and its chain code are secret and are
// wiped when the object is released; copies are explicit (clone()).
class ExtendedPrivKey {
public:
    // The master key of a BIP32 seed (16 to 64 bytes).
    [[nodiscard]] static Result<ExtendedPrivKey> from_seed(ByteSpan seed, Network network);
    // An "xprv..." or "tprv..." text.
    [[nodiscard]] static Result<ExtendedPrivKey> parse(std::string_view text);
    // The Base58Check text; secret, so it is returned in secret memory.
    SecretBuffer to_string() const;

    ExtendedPrivKey(ExtendedPrivKey&&) noexcept = default;
    ExtendedPrivKey& operator=(ExtendedPrivKey&&) noexcept = default;
    ExtendedPrivKey clone() const;

    [[nodiscard]] Result<ExtendedPrivKey> derive_child(std::uint32_t child) const;
    [[nodiscard]] Result<ExtendedPrivKey> derive_path(std::span<const std::uint32_t> steps) const;
    ExtendedPubKey to_public() const;

    Network network() const { return network_; }
    std::uint8_t depth() const { return depth_; }
    const Fingerprint& parent_fingerprint() const { return parent_fingerprint_; }
    std::uint32_t child_number() const { return child_number_; }
    const SecretArray<32>& chain_code() const { return chain_code_; }
    const PrivateKey& private_key() const { return key_; }
    PublicKey public_key() const { return key_.public_key(); }
    Fingerprint fingerprint() const { return public_key().fingerprint(); }

private:
    ExtendedPrivKey(Network network, PrivateKey key) : network_(network), key_(std::move(key)) {}
    friend struct ExtendedKeyCodec;

    Network network_;
    std::uint8_t depth_ = 0;
    Fingerprint parent_fingerprint_{};
    std::uint32_t child_number_ = 0;
    SecretArray<32> chain_code_;
    PrivateKey key_;
};

// A BIP32 extended public key.
class ExtendedPubKey {
public:
    // An "xpub..." or "tpub..." text.
    [[nodiscard]] static Result<ExtendedPubKey> parse(std::string_view text);
    std::string to_string() const;

    // Only non-hardened children can be derived from a public key.
    [[nodiscard]] Result<ExtendedPubKey> derive_child(std::uint32_t child) const;
    [[nodiscard]] Result<ExtendedPubKey> derive_path(std::span<const std::uint32_t> steps) const;

    Network network() const { return network_; }
    std::uint8_t depth() const { return depth_; }
    const Fingerprint& parent_fingerprint() const { return parent_fingerprint_; }
    std::uint32_t child_number() const { return child_number_; }
    const std::array<std::uint8_t, 32>& chain_code() const { return chain_code_; }
    const PublicKey& public_key() const { return key_; }
    Fingerprint fingerprint() const { return key_.fingerprint(); }

    bool operator==(const ExtendedPubKey&) const = default;

private:
    ExtendedPubKey(Network network, PublicKey key) : network_(network), key_(key) {}
    friend class ExtendedPrivKey;
    friend struct ExtendedKeyCodec;

    Network network_;
    std::uint8_t depth_ = 0;
    Fingerprint parent_fingerprint_{};
    std::uint32_t child_number_ = 0;
    std::array<std::uint8_t, 32> chain_code_{};
    PublicKey key_;
};

}  // namespace orvane::btc
