/*
 * Tests the ecdsa_sign, ecdsa_verify, parse_der_signature and normalize_der_signature wrappers
 * against libsecp256k1 called directly. The helpers build keys from hex, compute compressed public
 * keys, make distinct digests from an int, and convert between the compact 64-byte form (R then S)
 * and DER. That lets tests inspect R and S and craft altered signatures. The tests cover
 * determinism, low R and low S, how high R is ground away, refusal and normalisation of high S,
 * and refusal of malformed signatures, public keys and private keys.
 */
#include "orvane/btc/ecdsa.hpp"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <algorithm>
#include <string>

#include "orvane/btc/hash.hpp"
#include "orvane/btc/secp.hpp"

namespace orvane::btc {
namespace {

Bytes hex(std::string_view text) { return from_hex(text).value(); }

// Assumes the hex has 32 bytes; a longer input would overrun the key.
SecretArray<32> key_from_hex(std::string_view text) {
    SecretArray<32> key;
    Bytes bytes = hex(text);
    std::copy(bytes.begin(), bytes.end(), key.data());
    return key;
}

Bytes public_key(const SecretArray<32>& key) {
    secp256k1_pubkey pubkey;
    EXPECT_TRUE(secp256k1_ec_pubkey_create(secp_context(), &pubkey, key.data()));
    Bytes out(33);
    std::size_t size = out.size();
    secp256k1_ec_pubkey_serialize(secp_context(), out.data(), &size, &pubkey, SECP256K1_EC_COMPRESSED);
    return out;
}

// Hashes the two low bytes of i in little-endian order. For example, i = 1000 hashes {0xe8, 0x03}.
// Every i from 0 to 65535 gives a different digest.
Hash256 digest_of(int i) { return sha256(Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)}); }

std::array<std::uint8_t, 64> compact_of(const secp256k1_ecdsa_signature& sig) {
    std::array<std::uint8_t, 64> compact{};
    secp256k1_ecdsa_signature_serialize_compact(secp_context(), compact.data(), &sig);
    return compact;
}

Bytes der_of_compact(const std::array<std::uint8_t, 64>& compact) {
    secp256k1_ecdsa_signature sig;
    EXPECT_TRUE(secp256k1_ecdsa_signature_parse_compact(secp_context(), &sig, compact.data()));
    // 72 bytes is the most DER can need for two 32-byte integers. The buffer is cut to the size
    // the library reports.
    Bytes der(72);
    std::size_t size = der.size();
    secp256k1_ecdsa_signature_serialize_der(secp_context(), der.data(), &size, &sig);
    der.resize(size);
    return der;
}

const char* const KEY = "619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9";

TEST(Ecdsa, SignaturesAreDeterministicLowRLowSAndVerify) {
    SecretArray<32> key = key_from_hex(KEY);
    Bytes pubkey = public_key(key);
    for (int i = 0; i < 64; ++i) {
        Hash256 digest = digest_of(i);
        Bytes sig = ecdsa_sign(digest.bytes, key).value();
        // Signing the same digest twice must give identical bytes, because the nonce comes from
        // the key and digest alone.
        EXPECT_EQ(ecdsa_sign(digest.bytes, key).value(), sig);
        EXPECT_LE(sig.size(), 71u);
        auto compact = parse_der_signature(sig).value();
        // A set top bit in R or S would need a 0x00 pad byte in DER. A clear top bit keeps both
        // short, which the size bound above also reflects.
        EXPECT_LT(compact[0], 0x80) << "R must be low";
        EXPECT_LT(compact[32], 0x80) << "S must be low";
        EXPECT_TRUE(ecdsa_verify(sig, digest.bytes, pubkey));
        // Checks that a different digest makes the signature fail.
        EXPECT_FALSE(ecdsa_verify(sig, digest_of(i + 1000).bytes, pubkey));
    }
}

// Where plain RFC 6979 yields a high R, the nonce is redrawn with the counter
// 1, 2, ... as little-endian extra entropy, as Bitcoin Core's signer does, so
// both produce the same bytes.
TEST(Ecdsa, HighRIsGroundWithTheExtraEntropyCounter) {
    SecretArray<32> key = key_from_hex(KEY);
    int ground = 0;
    for (int i = 0; i < 32; ++i) {
        Hash256 digest = digest_of(i);
        secp256k1_ecdsa_signature sig;
        ASSERT_TRUE(secp256k1_ecdsa_sign(secp_context(), &sig, digest.bytes.data(), key.data(),
                                         secp256k1_nonce_function_rfc6979, nullptr));
        std::uint32_t counter = 0;
        // Re-signs with counter 1, 2, ... until R's top bit is clear. This is the reference that
        // ecdsa_sign must match byte for byte.
        while (compact_of(sig)[0] >= 0x80) {
            ++counter;
            std::array<unsigned char, 32> entropy{};
            // The counter fills the first four entropy bytes, least significant first, and the
            // rest stay zero. Counter 1 gives 01 00 00 00 followed by zeros.
            for (int b = 0; b < 4; ++b) entropy[b] = static_cast<unsigned char>(counter >> (8 * b));
            ASSERT_TRUE(secp256k1_ecdsa_sign(secp_context(), &sig, digest.bytes.data(), key.data(),
                                             secp256k1_nonce_function_rfc6979, entropy.data()));
        }
        if (counter > 0) ++ground;
        EXPECT_EQ(parse_der_signature(ecdsa_sign(digest.bytes, key).value()).value(), compact_of(sig)) << i;
    }
    // Without at least one ground digest, the comparison above would only cover the plain RFC 6979
    // path.
    EXPECT_GT(ground, 0) << "the sample should include digests that need grinding";
}

TEST(Ecdsa, HighSIsRefusedUntilNormalised) {
    SecretArray<32> key = key_from_hex(KEY);
    Bytes pubkey = public_key(key);
    Hash256 digest = digest_of(7);
    Bytes sig = ecdsa_sign(digest.bytes, key).value();
    auto compact = parse_der_signature(sig).value();

    // S' = n - S is the other valid S for the same R.
    const Bytes order = hex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    int borrow = 0;
    // Subtracts from the least significant byte (index 31) upward, carrying the borrow. This
    // leaves S' = n - S in the second half of compact.
    for (int i = 31; i >= 0; --i) {
        int diff = order[i] - compact[32 + i] - borrow;
        borrow = diff < 0;
        compact[32 + i] = static_cast<std::uint8_t>(diff + (borrow ? 256 : 0));
    }
    Bytes high = der_of_compact(compact);
    // ecdsa_verify refuses the high-S twin even though it satisfies the curve equation.
    EXPECT_FALSE(ecdsa_verify(high, digest.bytes, pubkey));
    Bytes normalized = normalize_der_signature(high).value();
    EXPECT_EQ(normalized, sig);
    EXPECT_TRUE(ecdsa_verify(normalized, digest.bytes, pubkey));
    // A signature that already has low S comes back unchanged.
    EXPECT_EQ(normalize_der_signature(sig).value(), sig);
}

TEST(Ecdsa, RefusesMalformedSignaturesKeysAndPrivateKeys) {
    SecretArray<32> key = key_from_hex(KEY);
    Hash256 digest = digest_of(1);
    Bytes sig = ecdsa_sign(digest.bytes, key).value();
    Bytes pubkey = public_key(key);
    const std::string sig_hex = to_hex(sig);
    const std::string n = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

    struct Case {
        const char* name;
        std::string der;
        const char* error;
    } cases[] = {
        {"empty", "", "invalid DER signature"},
        {"trailing byte", sig_hex + "01", "invalid DER signature"},
        {"long-form length", "3081" + sig_hex.substr(2), "invalid DER signature"},
        {"truncated", sig_hex.substr(0, sig_hex.size() - 2), "invalid DER signature"},
        {"padded R", "3007020200010201 01", "invalid DER signature"},
        {"R equal to the order", "3026022100" + n + "020101", "signature value out of range"},
        {"zero R", "3006020100020101", "signature value out of range"},
        {"oversized", "30" + std::string(2 * 80, '0'), "invalid DER signature"},
    };
    for (auto& c : cases) {
        c.der.erase(std::remove(c.der.begin(), c.der.end(), ' '), c.der.end());
        Bytes der = hex(c.der);
        auto parsed = parse_der_signature(der);
        ASSERT_FALSE(parsed.has_value()) << c.name;
        EXPECT_EQ(parsed.error().text(), c.error) << c.name;
        // A signature that does not parse is also refused by normalisation and by verification.
        EXPECT_FALSE(normalize_der_signature(der).has_value()) << c.name;
        EXPECT_FALSE(ecdsa_verify(der, digest.bytes, pubkey)) << c.name;
    }

    Bytes uncompressed(65, 0);
    EXPECT_FALSE(ecdsa_verify(sig, digest.bytes, uncompressed));
    Bytes not_on_curve = pubkey;
    // A 33-byte key with the 0x04 marker, which a compressed key never has.
    not_on_curve[0] = 0x04;
    EXPECT_FALSE(ecdsa_verify(sig, digest.bytes, not_on_curve));
    EXPECT_FALSE(ecdsa_verify(sig, digest.bytes, ByteSpan(pubkey).first(32)));

    // Zero, n and the all-0xff value lie outside 1..n-1, so ecdsa_sign refuses to sign with them.
    for (const std::string& bad : {std::string(64, '0'), n, std::string(64, 'f')}) {
        auto signed_with_bad = ecdsa_sign(digest.bytes, key_from_hex(bad));
        ASSERT_FALSE(signed_with_bad.has_value()) << bad;
        EXPECT_EQ(signed_with_bad.error().text(), "invalid private key");
    }
}

}  // namespace
}  // namespace orvane::btc
