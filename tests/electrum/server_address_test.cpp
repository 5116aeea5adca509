#include "orvane/electrum/server_address.hpp"

#include <gtest/gtest.h>

namespace orvane::electrum {
namespace {

TEST(ServerAddress, ParsesHostNamesAndAddresses) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
    };
    // Ports at both ends of the range, 1 and 65535, are accepted, and a bracketed IPv6 host comes
    // back without its brackets.
    const Case cases[] = {
        {"ssl://electrum.example.org:50002", "electrum.example.org", 50002},
        {"ssl://127.0.0.1:1", "127.0.0.1", 1},
        {"ssl://[::1]:65535", "::1", 65535},
        {"ssl://[2001:db8::7]:50002", "2001:db8::7", 50002},
        {"ssl://localhost:443", "localhost", 443},
    };
    for (const Case& c : cases) {
        auto parsed = parse_server_address(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text();
        EXPECT_EQ(parsed->host, c.host) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
}

TEST(ServerAddress, RefusesMalformedAddresses) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // Each reason is matched as a substring of the error text, so the wording around it may vary.
    // The scheme is compared case-sensitively. A port with a sign, a trailing slash or leading
    // zeros is refused even when its number would fit.
    const Case cases[] = {
        {"tcp://host:50001", "does not start with \"ssl://\""},
        {"host:50002", "does not start with \"ssl://\""},
        {"SSL://host:50002", "does not start with \"ssl://\""},
        {"ssl://host", "has no port"},
        {"ssl://:50002", "has no host"},
        {"ssl://host:", "invalid port"},
        {"ssl://host:0", "invalid port"},
        {"ssl://host:65536", "invalid port"},
        {"ssl://host:+5", "invalid port"},
        {"ssl://host:50002/", "invalid port"},
        {"ssl://host:000050002", "invalid port"},
        {"ssl://ho st:50002", "invalid host name"},
        {"ssl://host/x:50002", "invalid host name"},
        {"ssl://[::1:50002", "unclosed"},
        {"ssl://[::1]50002", "has no port"},
        {"ssl://[]:50002", "invalid IPv6"},
        {"ssl://[host]:50002", "invalid IPv6"},
        {"ssl://::1:50002", "invalid host name"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_server_address(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_NE(parsed.error().text().find(c.reason), std::string::npos) << c.text << ": " << parsed.error().text();
    }
    // A 254-character host name is refused; only the failure is checked here, with no reason
    // expected.
    EXPECT_FALSE(parse_server_address("ssl://" + std::string(254, 'a') + ":1"));
}

TEST(ServerAddress, DescribesWithBracketsForIpv6) {
    EXPECT_EQ(describe({"::1", 50002}), "[::1]:50002");
    EXPECT_EQ(describe({"example.org", 7}), "example.org:7");
}

}  // namespace
}  // namespace orvane::electrum
