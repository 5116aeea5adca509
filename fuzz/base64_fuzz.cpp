// Base64 texts (PSBTs from signing tools): strict decoding accepts exactly
// one text for each byte string, so what decodes encodes back to the input.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/base64.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    if (auto bytes = btc::base64_decode(text)) {
        FUZZ_CHECK(btc::base64_encode(*bytes) == text);
    }
    const std::string encoded = btc::base64_encode(btc::ByteSpan(data, size));
    auto decoded = btc::base64_decode(encoded);
    FUZZ_CHECK(decoded && *decoded == btc::Bytes(data, data + size));
    return 0;
}
