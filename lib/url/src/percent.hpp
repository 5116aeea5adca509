#pragma once

#include <string>
#include <string_view>

// Percent-encoding as the URL parser applies it to each component.
namespace orvane::url::detail {

enum class EncodeSet {
    C0Control,  // opaque paths and opaque hosts
    Fragment,
    Query,         // queries of non-special URLs
    SpecialQuery,  // queries of special URLs
    Path,          // path segments
    Userinfo,
};

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c, or its UTF-8 bytes as "%XX" each when c is in set.
void percent_encode(std::string& out, char32_t c, EncodeSet set);

// Replaces every "%" followed by two hexadecimal digits with that byte; any
// other "%" stays as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace orvane::url::detail
