// Signatures and public keys that hardware wallets put into PSBTs: a strict
// DER signature has one encoding, so normalising a low-S one changes
// nothing, normalising any one is idempotent and keeps R; a public key that
// parses keeps its 33 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/keys.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const btc::ByteSpan bytes(data, size);

    if (auto compact = btc::parse_der_signature(bytes)) {
        FUZZ_CHECK(size <= btc::MAX_DER_SIGNATURE_SIZE);
        auto normal = btc::normalize_der_signature(bytes);
        FUZZ_CHECK(normal.has_value());
        auto normal_compact = btc::parse_der_signature(*normal);
        FUZZ_CHECK(normal_compact.has_value());
        FUZZ_CHECK(std::equal(compact->begin(), compact->begin() + 32, normal_compact->begin()));
        auto twice = btc::normalize_der_signature(*normal);
        FUZZ_CHECK(twice && *twice == *normal);
        if (std::equal(compact->begin() + 32, compact->end(), normal_compact->begin() + 32))
            FUZZ_CHECK(*normal == btc::Bytes(bytes.begin(), bytes.end()));
    }

    if (auto key = btc::PublicKey::parse(bytes)) {
        FUZZ_CHECK(std::equal(key->bytes().begin(), key->bytes().end(), bytes.begin(), bytes.end()));
    }
    return 0;
}
