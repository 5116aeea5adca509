/*
 * Returns one process-wide secp256k1 context for signing and verifying, built on the first call
 * and randomized with a 32-byte seed from libsodium that is wiped right after use.
 */
#include "orvane/btc/secp.hpp"

#include <secp256k1.h>
#include <sodium.h>

#include <array>

#include "orvane/secret.hpp"

namespace orvane::btc {

const secp256k1_context* secp_context() {
    // Static local initialization runs this lambda exactly once, even when first calls race.
    static const secp256k1_context* context = [] {
        secp256k1_context* created = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
        orvane::ensure_sodium();
        std::array<unsigned char, 32> seed{};
        randombytes_buf(seed.data(), seed.size());
        // Blinding protects signing against side channels; a failure only loses that.
        [[maybe_unused]] int randomized = secp256k1_context_randomize(created, seed.data());
        sodium_memzero(seed.data(), seed.size());
        return created;
    }();
    return context;
}

}  // namespace orvane::btc
