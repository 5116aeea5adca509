#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Full Unicode lower-casing of UTF-8 text (GLib's case tables, so "ДАРК"
// becomes "дарк" and one character may become several), the same whatever
// the process locale: "I" is "i" under a Turkish locale too. Ill-formed
// bytes are replaced by U+FFFD first; NUL characters are kept where they
// stand.
std::string lower_case(std::string_view text);

}  // namespace orvane
