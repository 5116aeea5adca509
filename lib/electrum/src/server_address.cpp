#include "orvane/electrum/server_address.hpp"

#include <charconv>

#include "orvane/hex.hpp"
#include "orvane/shorten.hpp"

namespace orvane::electrum {

namespace {

constexpr std::string_view SCHEME = "ssl://";
constexpr std::size_t MAX_HOST_LENGTH = 253;

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool is_ipv6_char(char c) { return is_hex_digit(c) || c == ':' || c == '.'; }

}  // namespace

Result<ServerAddress> parse_server_address(std::string_view text) {
    // The input is shortened before quoting, so a huge address cannot bloat the error messages
    // below.
    const std::string quoted = "\"" + shorten_for_message(text) + "\"";
    if (!text.starts_with(SCHEME)) return fail("server address " + quoted + " does not start with \"ssl://\"");
    std::string_view rest = text.substr(SCHEME.size());

    std::string_view host;
    std::string_view port_text;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return fail("server address " + quoted + " has an unclosed \"[\"");
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.starts_with(':')) return fail("server address " + quoted + " has no port");
        port_text = rest.substr(1);
        if (host.empty() || host.find(':') == std::string_view::npos) {
            return fail("server address " + quoted + " has an invalid IPv6 address");
        }
        for (char c : host) {
            if (!is_ipv6_char(c)) return fail("server address " + quoted + " has an invalid IPv6 address");
        }
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) return fail("server address " + quoted + " has no port");
        host = rest.substr(0, colon);
        port_text = rest.substr(colon + 1);
        if (host.empty()) return fail("server address " + quoted + " has no host");
        for (char c : host) {
            if (!is_host_char(c)) return fail("server address " + quoted + " has an invalid host name");
        }
    }
    if (host.size() > MAX_HOST_LENGTH) return fail("server address " + quoted + " has a host name that is too long");

    unsigned value = 0;
    const char* end = port_text.data() + port_text.size();
    const auto [stop, ec] = std::from_chars(port_text.data(), end, value);
    // This refuses signs, spaces, an empty port and more than five digits. "00080" passes and
    // becomes 80, while "65536" and "0" are refused by the range test.
    const bool digits_only = !port_text.empty() && port_text.size() <= 5 &&
                             port_text.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits_only || ec != std::errc() || stop != end || value == 0 || value > 65535) {
        return fail("server address " + quoted + " has an invalid port");
    }
    return ServerAddress{std::string(host), static_cast<std::uint16_t>(value)};
}

std::string describe(const ServerAddress& address) {
    // A host containing a colon is put back in brackets, so that the port separator stays
    // unambiguous.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    std::string text = ipv6 ? "[" + address.host + "]" : address.host;
    return text + ":" + std::to_string(address.port);
}

}  // namespace orvane::electrum
