#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvane/error.hpp"

namespace orvane::electrum {

// Where an Electrum server listens. The client only speaks TLS, so the one
// accepted form is "ssl://host:port"; an IPv6 literal is written in brackets
// ("ssl://[::1]:50002") and stored here without them.
struct ServerAddress {
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

[[nodiscard]] Result<ServerAddress> parse_server_address(std::string_view text);

// "host:port", with brackets around an IPv6 literal; used in error texts.
std::string describe(const ServerAddress& address);

}  // namespace orvane::electrum
