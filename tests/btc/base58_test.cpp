/*
 * Checks Base58 on known hex and text pairs in both directions, and that decoding refuses a
 * changed character, letters outside the alphabet, too little data for a checksum and overlong
 * text.
 */
#include "orvane/btc/base58.hpp"

#include <gtest/gtest.h>

namespace orvane::btc {
namespace {

TEST(Base58, KnownEncodingsRoundTrip) {
    struct Case {
        const char* hex;
        const char* text;
    } cases[] = {
        {"", ""},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"00000000", "1111"},
        {"000111d38e5fc9071ffcd20b4a763cc9ae4f252bb4e48fd66a835e252ada93ff480d6dd43dc62a641155a5",
         "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"},
    };
    for (const auto& c : cases) {
        Bytes bytes = from_hex(c.hex).value();
        EXPECT_EQ(base58_encode(bytes), c.text);
        EXPECT_EQ(base58_decode(c.text).value(), bytes) << c.text;
    }
}

TEST(Base58, CheckDetectsCorruptionAndBadCharacters) {
    std::string text = base58check_encode(from_hex("00f54a5851e9372b87810a8e60cdd2e7cfd80b6e31").value());
    EXPECT_EQ(text, "1PMycacnJaSqwwJqjawXBErnLsZ7RkXUAs");
    EXPECT_TRUE(base58check_decode(text).has_value());
    // Swapping between 'a' and 'b', both Base58 letters, keeps the text decodable, so only the
    // checksum can fail.
    text[5] = text[5] == 'a' ? 'b' : 'a';
    EXPECT_EQ(base58check_decode(text).error().text(), "invalid base58 checksum");
    EXPECT_FALSE(base58_decode("0OIl").has_value());
    EXPECT_FALSE(base58check_decode("1").has_value());
    EXPECT_FALSE(base58_decode(std::string(1000, '2')).has_value());
}

}  // namespace
}  // namespace orvane::btc
