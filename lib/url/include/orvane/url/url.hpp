#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvane/error.hpp"

// A URL parser after the WHATWG URL Standard's basic URL parser, without a base
// URL, for what payment links and their neighbours can be: any scheme with an
// opaque path ("bitcoin:ADDRESS?amount=1") or an authority ("sc://host/path"),
// and the special schemes http, https, ws, wss and ftp. Limits: no base URL
// (so no relative references), no "file" URLs, and domains of special URLs
// must be ASCII (no IDNA mapping, no "xn--" labels); each is refused with its
// own error text rather than parsed differently. Input is UTF-8; ill-formed
// sequences are read as U+FFFD.
namespace orvane::url {

// Longest input accepted, in bytes, before any stripping.
inline constexpr std::size_t MAX_URL_BYTES = 64 * 1024;

struct Url {
    std::string scheme;  // ASCII lower case, without ":"
    std::string username;
    std::string password;
    // Serialised host; none for URLs without an authority. May be empty
    // ("sc:///path").
    std::optional<std::string> host;
    // None also when the port written is the scheme's default one.
    std::optional<std::uint16_t> port;
    // An opaque path (a scheme followed directly by something other than "/")
    // or the list of path segments.
    std::variant<std::string, std::vector<std::string>> path;
    std::optional<std::string> query;     // percent-encoded, without "?"
    std::optional<std::string> fragment;  // percent-encoded, without "#"

    bool is_special() const;
    bool has_opaque_path() const { return std::holds_alternative<std::string>(path); }
    // The opaque path, or every segment preceded by "/".
    std::string pathname() const;
    // The whole URL serialised; parsing it again gives the same URL.
    std::string href() const;
};

[[nodiscard]] Result<Url> parse(std::string_view input);

bool is_special_scheme(std::string_view scheme);

}  // namespace orvane::url
