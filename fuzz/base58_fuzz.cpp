// Base58 and Base58Check texts (addresses, extended keys): a text that decodes
// is the one encoding of its bytes, so encoding them again gives it back.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/base58.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    if (auto bytes = btc::base58_decode(text)) {
        FUZZ_CHECK(btc::base58_encode(*bytes) == text);
        FUZZ_CHECK(bytes->size() <= text.size());
    }
    if (auto payload = btc::base58check_decode(text)) {
        const std::string printed = btc::base58check_encode(*payload);
        FUZZ_CHECK(printed == text);
        auto again = btc::base58check_decode(printed);
        FUZZ_CHECK(again && *again == *payload);
    }

    // The encoder over arbitrary bytes, checked through the decoder, for as
    // many bytes as the decoder's length limit lets through (the conversion
    // is quadratic, so longer inputs would only slow the run).
    if (size > 190) return 0;
    const std::string encoded = btc::base58_encode(btc::ByteSpan(data, size));
    if (auto decoded = btc::base58_decode(encoded)) FUZZ_CHECK(*decoded == btc::Bytes(data, data + size));
    return 0;
}
