// Form-encoded queries of payment links: every pair is valid UTF-8, the
// output stays within its bound, and the pairs written back fully
// percent-encoded read back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "orvane/url/form.hpp"
#include "orvane/utf8.hpp"

using namespace orvane;

namespace {

std::string percent_encode_all(std::string_view text) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += '%';
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pairs = url::parse_form_urlencoded(fuzz::as_text(data, size));

    std::size_t total = 0;
    std::string written;
    for (const auto& [name, value] : pairs) {
        FUZZ_CHECK(is_valid_utf8(name));
        FUZZ_CHECK(is_valid_utf8(value));
        total += name.size() + value.size();
        if (!written.empty()) written += '&';
        written += percent_encode_all(name) + '=' + percent_encode_all(value);
    }
    FUZZ_CHECK(total <= 3 * size);
    FUZZ_CHECK(url::parse_form_urlencoded(written) == pairs);
    return 0;
}
