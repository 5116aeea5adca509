/*
 * Splits form-encoded text into decoded name/value pairs. Each '&'-separated piece is cut at its
 * first '=', and both halves go through decode_component; empty pieces, as in "a=1&&b" or after a
 * trailing '&', add nothing.
 */
#include "orvane/url/form.hpp"

#include <algorithm>

#include "orvane/utf8.hpp"
#include "percent.hpp"

namespace orvane::url {

namespace {

std::string decode_component(std::string_view raw) {
    std::string spaced(raw);
    // '+' becomes a space before percent-decoding, so "%2B" survives as a literal '+'.
    std::ranges::replace(spaced, '+', ' ');
    return utf8_lossy(detail::percent_decode(spaced));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // The <= lets a final piece end at text.size(); empty text yields one empty piece and no
    // pairs.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            pairs.emplace_back(decode_component(piece), std::string());
        } else {
            pairs.emplace_back(decode_component(piece.substr(0, equals)), decode_component(piece.substr(equals + 1)));
        }
    }
    return pairs;
}

}  // namespace orvane::url
