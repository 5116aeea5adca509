/*
 * Checks Base64 on the RFC 4648 examples, round-trips every length from 0 to 299, and shows that
 * decoding accepts only canonical text, naming the offset of the first bad character where one is
 * at fault.
 */
#include "orvane/btc/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::btc {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Base64, EncodesTheRfc4648ExamplesAndDecodesThemBack) {
    struct Case {
        const char* data;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(bytes_of(c.data)), c.text);
        EXPECT_EQ(base64_decode(c.text).value(), bytes_of(c.data)) << c.text;
    }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    Bytes data;
    for (int i = 0; i < 300; ++i) {
        std::string text = base64_encode(data);
        // Output is four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4
        // = 8.
        EXPECT_EQ(text.size(), (data.size() + 2) / 3 * 4);
        EXPECT_EQ(base64_decode(text).value(), data) << i;
        // The byte is added after the checks, so the first pass covers empty input; i * 37 + 11
        // wraps to one byte.
        data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    // Shows the '+' and '/' alphabet, not a URL-safe one.
    EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, RefusesEveryNonCanonicalText) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"Zg=", "invalid Base64 length"},
        {"Zg", "invalid Base64 length"},
        {"Zm9vY", "invalid Base64 length"},
        {"Zh==", "non-zero trailing bits in Base64"},
        {"Zm9=", "non-zero trailing bits in Base64"},
        {"Z===", "invalid Base64 character at offset 1"},
        {"====", "invalid Base64 character at offset 0"},
        {"Zg==Zm8=", "invalid Base64 character at offset 2"},
        {"Zm=v", "invalid Base64 character at offset 2"},
        {"Zm9 ", "invalid Base64 character at offset 3"},
        {"Zm9v\n", "invalid Base64 length"},
        {"Zm9vYm\nE", "invalid Base64 character at offset 6"},
        {"-_-_", "invalid Base64 character at offset 0"},
        {"Zm9\xC3", "invalid Base64 character at offset 3"},
    };
    for (const auto& c : cases) {
        auto decoded = base64_decode(c.text);
        ASSERT_FALSE(decoded.has_value()) << c.text;
        EXPECT_EQ(decoded.error().text(), c.error) << c.text;
    }
    // The explicit length keeps the four NUL bytes in the input instead of ending the text at the
    // first of them.
    EXPECT_FALSE(base64_decode(std::string_view("Zm9v\0\0\0\0", 8)).has_value());
}

}  // namespace
}  // namespace orvane::btc
