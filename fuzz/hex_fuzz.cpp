// Hexadecimal text as it comes from server replies and wallet files: what
// parses must print back as the same digits in lower case.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/bytes.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    if (auto bytes = btc::from_hex(text)) {
        FUZZ_CHECK(bytes->size() * 2 == text.size());
        const std::string printed = btc::to_hex(*bytes);
        FUZZ_CHECK(printed == fuzz::lower_ascii(text));
        auto again = btc::from_hex(printed);
        FUZZ_CHECK(again && *again == *bytes);
    }

    if (auto hash = btc::Hash256::from_display_hex(text)) {
        FUZZ_CHECK(text.size() == 64);
        const std::string printed = hash->to_display_hex();
        FUZZ_CHECK(printed == fuzz::lower_ascii(text));
        auto again = btc::Hash256::from_display_hex(printed);
        FUZZ_CHECK(again && *again == *hash);
    }
    return 0;
}
