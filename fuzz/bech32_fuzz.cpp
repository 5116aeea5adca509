// Bech32/Bech32m strings and SegWit addresses: what decodes re-encodes, in
// lower case, to the same text, and decodes again to the same values.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/bech32.hpp"

using namespace orvane;

// A decode that succeeds must also have kept to the length limit, and every value it returns is a
// 5-bit group, below 32.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    if (auto decoded = btc::bech32_decode(text)) {
        FUZZ_CHECK(text.size() <= btc::BECH32_MAX_LENGTH);
        for (std::uint8_t value : decoded->data) FUZZ_CHECK(value < 32);
        // Encoding with the decoded variant has to rebuild the same checksum, so an accepted
        // upper-case text comes back in lower case.
        auto encoded = btc::bech32_encode(decoded->hrp, decoded->data, decoded->variant);
        FUZZ_CHECK(encoded && *encoded == fuzz::lower_ascii(text));

        // Where the 5-bit groups convert to whole bytes, regrouping those bytes must give back
        // exactly the same groups.
        if (auto bytes = btc::bytes_from_5bit(decoded->data)) {
            FUZZ_CHECK(btc::bytes_to_5bit(*bytes) == decoded->data);
        }
    }

    if (auto address = btc::segwit_address_decode(text)) {
        const btc::WitnessProgram& witness = address->witness;
        // The witness program the address decoder returns must also pass the separate check of its
        // version and program.
        FUZZ_CHECK(btc::check_witness_program(witness.version, witness.program).has_value());
        auto encoded = btc::segwit_address_encode(address->hrp, witness.version, witness.program);
        FUZZ_CHECK(encoded && *encoded == fuzz::lower_ascii(text));
        auto again = btc::segwit_address_decode(*encoded);
        FUZZ_CHECK(again && again->hrp == address->hrp && again->witness == witness);
    }
    return 0;
}
