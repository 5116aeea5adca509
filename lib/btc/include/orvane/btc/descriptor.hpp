#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bytes.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/network.hpp"
#include "orvane/error.hpp"
#include "orvane/secret.hpp"

namespace orvane::btc {

// The BIP 380 checksum (8 characters) of a descriptor text without its "#"
// part. Fails on a character outside the descriptor character set.
[[nodiscard]] Result<std::string> descriptor_checksum(std::string_view body);
// The text without its "#checksum", after checking that checksum; a text
// without "#" is returned as it is. A "#" must be followed by exactly the 8
// characters of the right checksum.
[[nodiscard]] Result<std::string_view> strip_descriptor_checksum(std::string_view text);

// Where a key comes from: the master key's fingerprint and the path from it.
struct KeyOrigin {
    Fingerprint fingerprint{};
    DerivationPath path;

    bool operator==(const KeyOrigin&) const = default;
};

// A key of a descriptor at one index, with what a PSBT records about it.
struct DerivedKey {
    PublicKey key;
    Fingerprint master_fingerprint;
    DerivationPath path;  // full path from the master key
};

// A single-key native SegWit descriptor, the only kind this wallet uses:
//   wpkh([fingerprint/path]KEY/steps/*)#checksum
// where KEY is an extended public or private key, the origin in brackets is
// optional, the steps are optional and the last step is an unhardened
// wildcard. Hardened steps need a private KEY. Other script types, multipath
// steps ("<0;1>"), hardened wildcards and descriptors without a wildcard are
// refused.
//
// A private descriptor is secret: parse it from secret memory and print it
// with private_string(). Its public form derives the hardened steps below the
// private key, so it carries the origin instead:
//   wpkh(xprv.../84h/0h/0h/0/*)  ->  wpkh([fp/84h/0h/0h]xpub.../0/*)
class Descriptor {
public:
    // With or without "#checksum"; a wrong checksum is refused.
    [[nodiscard]] static Result<Descriptor> parse(std::string_view text);

    Descriptor(Descriptor&&) noexcept = default;
    Descriptor& operator=(Descriptor&&) noexcept = default;

    bool has_private_key() const { return private_base_.has_value(); }
    // From the key's version bytes (the test networks share theirs: testnet).
    Network network() const { return public_key_.network(); }

    // The canonical text of the public form with its checksum ("h" marks
    // hardened steps). Never contains private keys.
    std::string public_string() const;
    // The canonical text as parsed, private key included, with its checksum.
    SecretBuffer private_string() const;
    // The public form as a descriptor of its own, with no private material.
    Descriptor to_public() const;

    // The output script, key and private key at a wildcard index (below 2^31).
    [[nodiscard]] Result<Script> script_at(std::uint32_t index) const;
    [[nodiscard]] Result<DerivedKey> derive(std::uint32_t index) const;
    [[nodiscard]] Result<PrivateKey> private_key_at(std::uint32_t index) const;

    // SHA-256 of the output script at index 0, in stored order.
    const Hash256& id() const { return id_; }

private:
    Descriptor(ExtendedPubKey public_key, ExtendedPubKey public_base)
        : public_key_(std::move(public_key)), public_base_(std::move(public_base)) {}

    // As written, when the key is private.
    std::optional<KeyOrigin> private_origin_;
    std::optional<ExtendedPrivKey> private_key_;
    std::vector<std::uint32_t> private_steps_;
    // The public form.
    std::optional<KeyOrigin> public_origin_;
    ExtendedPubKey public_key_;
    std::vector<std::uint32_t> public_steps_;
    // The keys after the fixed steps, parents of every wildcard child, with
    // the master fingerprint and the path to them.
    ExtendedPubKey public_base_;
    std::optional<ExtendedPrivKey> private_base_;
    Fingerprint master_fingerprint_{};
    std::vector<std::uint32_t> base_path_;
    Hash256 id_;
};

}  // namespace orvane::btc
