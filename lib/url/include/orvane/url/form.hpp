#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::url {

// The name/value pairs of an application/x-www-form-urlencoded text (a URL's
// query, for instance), in their order: split on "&", empty pieces skipped,
// the first "=" separates name from value (no "=" means an empty value), "+"
// is a space, then percent-decoding. Names and values are valid UTF-8: every
// ill-formed byte sequence becomes U+FFFD. Never fails; the output is at most
// three times the size of the input.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text);

}  // namespace orvane::url
