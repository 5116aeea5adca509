/*
 * Holds compressed secp256k1 public keys as their 33 serialised bytes and private keys as 32
 * secret bytes. A key is turned into libsecp256k1's parsed point form only for the length of each
 * curve operation, through load and store. Public keys are checked to lie on the curve when
 * parsed, and private keys to be in range when built. Later operations such as public_key depend
 * on those checks. The file also supplies key hashes, fingerprints, fingerprint hex and the P2WPKH
 * output script.
 */
#include "orvane/btc/keys.hpp"

#include <secp256k1.h>

#include <algorithm>

#include "orvane/btc/hash.hpp"
#include "orvane/btc/secp.hpp"

namespace orvane::btc {
namespace {

// libsecp256k1's own parsed form; it holds no secret, only a curve point.
[[nodiscard]] Result<secp256k1_pubkey> load(const std::array<std::uint8_t, PublicKey::SIZE>& bytes) {
    secp256k1_pubkey point;
    if (secp256k1_ec_pubkey_parse(secp_context(), &point, bytes.data(), bytes.size()) != 1)
        return fail("invalid public key");
    return point;
}

// Always writes the 33-byte compressed form, however the point was first parsed.
std::array<std::uint8_t, PublicKey::SIZE> store(const secp256k1_pubkey& point) {
    std::array<std::uint8_t, PublicKey::SIZE> out{};
    std::size_t length = out.size();
    secp256k1_ec_pubkey_serialize(secp_context(), out.data(), &length, &point, SECP256K1_EC_COMPRESSED);
    return out;
}

}  // namespace

std::string fingerprint_to_hex(const Fingerprint& fingerprint) { return to_hex(fingerprint); }

Result<Fingerprint> fingerprint_from_hex(std::string_view text) {
    Fingerprint out{};
    if (!decode_hex(text, out)) return fail("a fingerprint must be 8 hexadecimal digits");
    return out;
}

Result<PublicKey> PublicKey::parse(ByteSpan bytes) {
    // A 65-byte key starting 0x04 is the uncompressed form and gets its own message. Anything else
    // must be 33 bytes starting 0x02 or 0x03.
    if (bytes.size() == 65 && bytes[0] == 0x04) return fail("uncompressed public keys are not supported");
    if (bytes.size() != SIZE || (bytes[0] != 0x02 && bytes[0] != 0x03)) return fail("invalid public key");
    PublicKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
    // Length and prefix alone do not prove a point, so load confirms the key decodes to a point on
    // the curve.
    if (!load(key.bytes_)) return fail("invalid public key: not a point on the curve");
    return key;
}

// Adds tweak times the generator to the point. It fails when the tweak is not below the group
// order or the sum is the point at infinity.
Result<PublicKey> PublicKey::tweak_add(std::span<const std::uint8_t, 32> tweak) const {
    auto point = load(bytes_);
    if (!point) return fail(point.error());
    if (secp256k1_ec_pubkey_tweak_add(secp_context(), &*point, tweak.data()) != 1)
        return fail("public key tweak out of range");
    PublicKey out;
    out.bytes_ = store(*point);
    return out;
}

Hash160 PublicKey::key_hash() const { return hash160(bytes_); }

// The fingerprint is the leading bytes of the HASH160 of the compressed key.
Fingerprint PublicKey::fingerprint() const {
    Hash160 hash = key_hash();
    Fingerprint out{};
    std::copy_n(hash.bytes.begin(), out.size(), out.begin());
    return out;
}

// The length test runs first, so the library is only handed exactly SIZE bytes.
bool PrivateKey::is_valid(ByteSpan bytes) {
    StackWipe wipe;
    return bytes.size() == SIZE && secp256k1_ec_seckey_verify(secp_context(), bytes.data()) == 1;
}

Result<PrivateKey> PrivateKey::from_bytes(ByteSpan bytes) {
    if (!is_valid(bytes)) return fail("invalid private key");
    PrivateKey key;
    std::copy(bytes.begin(), bytes.end(), key.secret_.data());
    return key;
}

PrivateKey PrivateKey::clone() const {
    PrivateKey copy;
    copy.secret_ = secret_.clone();
    return copy;
}

PublicKey PrivateKey::public_key() const {
    StackWipe wipe;
    secp256k1_pubkey point;
    // Cannot fail: the key was checked to be in range when it was made.
    [[maybe_unused]] int created = secp256k1_ec_pubkey_create(secp_context(), &point, secret_.data());
    PublicKey out;
    out.bytes_ = store(point);
    return out;
}

// The tweak is applied to a clone, so this key is unchanged whether the tweak succeeds or fails.
Result<PrivateKey> PrivateKey::tweak_add(std::span<const std::uint8_t, 32> tweak) const {
    StackWipe wipe;
    PrivateKey out = clone();
    if (secp256k1_ec_seckey_tweak_add(secp_context(), out.secret_.data(), tweak.data()) != 1)
        return fail("private key tweak out of range");
    return out;
}

Script p2wpkh_script(const PublicKey& key) { return p2wpkh_script(key.key_hash()); }

// The result is always 22 bytes: two header bytes, then the 20-byte key hash.
Script p2wpkh_script(const Hash160& key_hash) {
    Script script;
    script.reserve(22);
    script.push_back(0x00);  // OP_0: witness version 0
    script.push_back(0x14);  // push of the 20-byte key hash
    script.insert(script.end(), key_hash.bytes.begin(), key_hash.bytes.end());
    return script;
}

}  // namespace orvane::btc
