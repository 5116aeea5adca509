/*
 * Tests private and public key validation, derivation of public keys, hashes, fingerprints and
 * additive tweaks. The scalar helper turns hex into the 32-byte arrays that tweak_add takes. The
 * constants mark the edges of the secp256k1 scalar range: 1, n - 1 and the order n. RECEIVE_KEY
 * ties these tests to the same account the descriptor tests use.
 */
#include "orvane/btc/keys.hpp"

#include <gtest/gtest.h>

namespace orvane::btc {
namespace {

Bytes hex(std::string_view text) { return from_hex(text).value(); }

// Bytes beyond the hex input stay zero; every caller passes 64 hex digits.
std::array<std::uint8_t, 32> scalar(std::string_view text) {
    Bytes bytes = hex(text);
    std::array<std::uint8_t, 32> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

constexpr std::string_view ORDER = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
constexpr std::string_view ORDER_MINUS_ONE = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
constexpr std::string_view ONE = "0000000000000000000000000000000000000000000000000000000000000001";
// The first receive key of the "abandon ... about" BIP84 account.
constexpr std::string_view RECEIVE_KEY = "0330d54fd0dd420a6e5f8d3624f5f3482cae350f79d5f0753bf5beef9c2d91af3c";

// A valid key is exactly 32 bytes with a value from 1 to n - 1. Zero, n and all-0xff fail on
// range; 31 and 33 bytes fail on length.
TEST(PrivateKey, AcceptsOnlyScalarsBelowTheOrder) {
    EXPECT_TRUE(PrivateKey::is_valid(hex(ONE)));
    EXPECT_TRUE(PrivateKey::is_valid(hex(ORDER_MINUS_ONE)));
    EXPECT_FALSE(PrivateKey::is_valid(hex(ORDER)));
    EXPECT_FALSE(PrivateKey::is_valid(Bytes(32, 0)));
    EXPECT_FALSE(PrivateKey::is_valid(Bytes(32, 0xff)));
    EXPECT_FALSE(PrivateKey::is_valid(Bytes(31, 1)));
    EXPECT_FALSE(PrivateKey::is_valid(Bytes(33, 1)));
    EXPECT_EQ(PrivateKey::from_bytes(hex(ORDER)).error().text(), "invalid private key");
}

TEST(PrivateKey, PublicKeyOfOneIsTheGenerator) {
    PrivateKey one = PrivateKey::from_bytes(hex(ONE)).value();
    // 1·G is the generator G itself, shown here in compressed form.
    EXPECT_EQ(one.public_key().to_hex(), "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
}

TEST(PublicKey, ParsesOnlyCompressedPointsOnTheCurve) {
    EXPECT_EQ(PublicKey::parse(hex(RECEIVE_KEY)).value().to_hex(), RECEIVE_KEY);
    struct Case {
        const char* hex;
        const char* error;
    } refused[] = {
        {"", "invalid public key"},
        {"0330d54fd0dd420a6e5f8d3624f5f3482cae350f79d5f0753bf5beef9c2d91af", "invalid public key"},
        {"0330d54fd0dd420a6e5f8d3624f5f3482cae350f79d5f0753bf5beef9c2d91af3c00", "invalid public key"},
        {"0530d54fd0dd420a6e5f8d3624f5f3482cae350f79d5f0753bf5beef9c2d91af3c", "invalid public key"},
        {"020000000000000000000000000000000000000000000000000000000000000007",
         "invalid public key: not a point on the curve"},
        {"0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798483ada7726a3c4655da4fbfc0e1108a8fd17b4"
         "48a68554199c47d08ffb10d4b8",
         "uncompressed public keys are not supported"},
    };
    for (const auto& c : refused) {
        auto key = PublicKey::parse(hex(c.hex));
        ASSERT_FALSE(key.has_value()) << c.hex;
        EXPECT_EQ(key.error().text(), c.error) << c.hex;
    }
}

TEST(PublicKey, HashFingerprintAndWitnessScript) {
    PublicKey key = PublicKey::parse(hex(RECEIVE_KEY)).value();
    // bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu
    EXPECT_EQ(to_hex(p2wpkh_script(key)), "0014c0cebcd6c3d3ca8c75dc5ec62ebe55330ef910e2");
    EXPECT_EQ(to_hex(key.key_hash().bytes), "c0cebcd6c3d3ca8c75dc5ec62ebe55330ef910e2");
    // The fingerprint is the first four bytes of the key hash.
    EXPECT_EQ(fingerprint_to_hex(key.fingerprint()), "c0cebcd6");
}

TEST(Keys, TweaksAgreeBetweenPrivateAndPublicSides) {
    PrivateKey secret =
        PrivateKey::from_bytes(hex("e8fbcd77ff32d8be5dffe7cd951518340cae3a9a6acdbe9eeb7ee4f283f8348e")).value();
    auto tweak = scalar("873dff81c02f525623fd1fe5167eac3a55a049de3d314bb42ee227ffed37d508");
    PrivateKey tweaked = secret.tweak_add(tweak).value();
    // (k + t)·G equals k·G + t·G, so the private and public tweaks must land on the same public
    // key.
    EXPECT_EQ(tweaked.public_key(), secret.public_key().tweak_add(tweak).value());
    EXPECT_NE(tweaked, secret);
    // A tweak equal to n is refused on both sides.
    EXPECT_EQ(secret.tweak_add(scalar(ORDER)).error().text(), "private key tweak out of range");
    EXPECT_EQ(secret.public_key().tweak_add(scalar(ORDER)).error().text(), "public key tweak out of range");
}

TEST(Keys, TweakToZeroOrInfinityIsRefused) {
    PrivateKey one = PrivateKey::from_bytes(hex(ONE)).value();
    auto minus_one = scalar(ORDER_MINUS_ONE);
    // 1 + (n - 1) = n, which is 0 mod n. The private result would be zero and the public one the
    // point at infinity, so both are refused.
    EXPECT_FALSE(one.tweak_add(minus_one).has_value());
    EXPECT_FALSE(one.public_key().tweak_add(minus_one).has_value());
}

TEST(Fingerprint, HexTextOfEightDigits) {
    // Hex digits are accepted in either case and written back in lower case.
    EXPECT_EQ(fingerprint_to_hex(fingerprint_from_hex("73C5da0A").value()), "73c5da0a");
    // The refused inputs are empty, 7 digits, 9 digits, a non-hex digit, a "0x" prefix, and a
    // leading space.
    for (std::string_view bad : {"", "73c5da0", "73c5da0a0", "73c5da0g", "0x73c5da", " 73c5da0"})
        EXPECT_EQ(fingerprint_from_hex(bad).error().text(), "a fingerprint must be 8 hexadecimal digits") << bad;
}

}  // namespace
}  // namespace orvane::btc
