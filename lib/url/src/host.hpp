#pragma once

#include <string>
#include <string_view>

#include "orvane/error.hpp"

namespace orvane::url::detail {

// Parses the host of an authority and returns it serialised: "[...]" for an
// IPv6 address, dotted decimal for an IPv4 address, the lower-cased domain, or,
// for a non-special scheme (opaque), the host percent-encoded as it was written.
[[nodiscard]] Result<std::string> parse_host(std::u32string_view input, bool opaque);

}  // namespace orvane::url::detail
