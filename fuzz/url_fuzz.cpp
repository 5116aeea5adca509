// URLs as pasted by the user (payment links and their neighbours): what
// parses serialises to a text that parses to the same URL and serialises to
// itself.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/url/url.hpp"
#include "orvane/utf8.hpp"

using namespace orvane;

namespace {

bool same_url(const url::Url& a, const url::Url& b) {
    return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
           a.port == b.port && a.path == b.path && a.query == b.query && a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = url::parse(fuzz::as_text(data, size));
    if (!parsed) return 0;

    FUZZ_CHECK(!parsed->scheme.empty());
    FUZZ_CHECK(url::is_special_scheme(parsed->scheme) == parsed->is_special());
    FUZZ_CHECK(is_valid_utf8(parsed->pathname()));
    if (parsed->query) FUZZ_CHECK(is_valid_utf8(*parsed->query));
    if (parsed->fragment) FUZZ_CHECK(is_valid_utf8(*parsed->fragment));

    const std::string href = parsed->href();
    FUZZ_CHECK(is_valid_utf8(href));
    // Percent-encoding can make the text longer than the parser takes.
    if (href.size() > url::MAX_URL_BYTES) return 0;
    auto again = url::parse(href);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(same_url(*again, *parsed));
    FUZZ_CHECK(again->href() == href);
    return 0;
}
