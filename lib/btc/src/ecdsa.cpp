/*
 * Wraps libsecp256k1 ECDSA to sign 32-byte digests and to check and convert DER signatures.
 * ecdsa_sign retries with a counter as extra nonce entropy until R is low. It then verifies its
 * own signature against the key's public key before returning the DER bytes. Every parsing path
 * goes through parse_der, which also refuses signatures whose R or S became zero. ecdsa_verify,
 * the 64-byte compact export and low-S normalisation all build on parse_der.
 */
#include "orvane/btc/ecdsa.hpp"

#include <secp256k1.h>

#include <algorithm>

#include "orvane/btc/secp.hpp"

namespace orvane::btc {
namespace {

// The compact form is R then S, 32 bytes each, so compact[0] is the top byte of R.
bool has_low_r(const secp256k1_ecdsa_signature& sig) {
    std::array<unsigned char, 64> compact{};
    secp256k1_ecdsa_signature_serialize_compact(secp_context(), compact.data(), &sig);
    // R below 2^255 needs no leading zero in DER, which saves a byte.
    return compact[0] < 0x80;
}

// Starts at the largest DER size and trims to the length the library reports.
Bytes serialize_der(const secp256k1_ecdsa_signature& sig) {
    Bytes der(MAX_DER_SIGNATURE_SIZE);
    std::size_t length = der.size();
    secp256k1_ecdsa_signature_serialize_der(secp_context(), der.data(), &length, &sig);
    der.resize(length);
    return der;
}

[[nodiscard]] Result<secp256k1_ecdsa_signature> parse_der(ByteSpan der_signature) {
    secp256k1_ecdsa_signature sig;
    // The size cap is checked before the bytes reach the library parser.
    if (der_signature.empty() || der_signature.size() > MAX_DER_SIGNATURE_SIZE ||
        !secp256k1_ecdsa_signature_parse_der(secp_context(), &sig, der_signature.data(), der_signature.size()))
        return fail("invalid DER signature");
    // The parser maps R or S outside the group order to zero instead of failing.
    std::array<unsigned char, 64> compact{};
    secp256k1_ecdsa_signature_serialize_compact(secp_context(), compact.data(), &sig);
    auto zero = [](auto first, auto last) { return std::all_of(first, last, [](unsigned char b) { return b == 0; }); };
    // The first 32 compact bytes are R and the last 32 are S; either being all zero fails.
    if (zero(compact.begin(), compact.begin() + 32) || zero(compact.begin() + 32, compact.end()))
        return fail("signature value out of range");
    return sig;
}

}  // namespace

Result<Bytes> ecdsa_sign(Digest32 digest, const SecretArray<32>& private_key) {
    // The curve library leaves the key and the nonce in its dead frames.
    StackWipe wipe;
    const secp256k1_context* ctx = secp_context();
    // The key's range is checked first, so an invalid key gets its own error instead of a general
    // signing failure.
    if (!secp256k1_ec_seckey_verify(ctx, private_key.data())) return fail("invalid private key");

    secp256k1_ecdsa_signature sig;
    std::array<unsigned char, 32> extra_entropy{};
    std::uint32_t counter = 0;
    // A null entropy pointer gives the deterministic nonce alone; later attempts pass
    // extra_entropy instead.
    const unsigned char* entropy = nullptr;  // the first attempt is plain RFC 6979
    while (true) {
        if (!secp256k1_ecdsa_sign(ctx, &sig, digest.data(), private_key.data(), secp256k1_nonce_function_rfc6979,
                                  entropy))
            return fail("signing failed");
        if (has_low_r(sig)) break;
        // Each retry writes counter into the first four entropy bytes, least significant first;
        // for example the second retry sets byte 0 to 2, and the other bytes stay zero. Each new
        // entropy value gives a new nonce, and roughly half of all nonces give a low R, so few
        // rounds are needed.
        ++counter;
        for (int i = 0; i < 4; ++i) extra_entropy[i] = static_cast<unsigned char>(counter >> (8 * i));
        entropy = extra_entropy.data();
    }

    // Checking the signature against the key's own public key catches a faulty signature before it
    // is returned.
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_create(ctx, &pubkey, private_key.data()) ||
        !secp256k1_ecdsa_verify(ctx, &sig, digest.data(), &pubkey))
        return fail("signature self-check failed");
    return serialize_der(sig);
}

bool ecdsa_verify(ByteSpan der_signature, Digest32 digest, ByteSpan public_key) {
    // Only 33-byte keys are accepted, and every failure along the way yields false rather than an
    // error.
    if (public_key.size() != 33) return false;
    auto sig = parse_der(der_signature);
    if (!sig) return false;
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(secp_context(), &pubkey, public_key.data(), public_key.size())) return false;
    return secp256k1_ecdsa_verify(secp_context(), &*sig, digest.data(), &pubkey) == 1;
}

Result<std::array<std::uint8_t, 64>> parse_der_signature(ByteSpan der_signature) {
    auto sig = parse_der(der_signature);
    if (!sig) return fail(std::move(sig.error()));
    std::array<std::uint8_t, 64> compact{};
    secp256k1_ecdsa_signature_serialize_compact(secp_context(), compact.data(), &*sig);
    return compact;
}

// Normalisation replaces a high S with its low counterpart and leaves a low S as it is. The result
// is then written back as DER.
Result<Bytes> normalize_der_signature(ByteSpan der_signature) {
    auto sig = parse_der(der_signature);
    if (!sig) return fail(std::move(sig.error()));
    secp256k1_ecdsa_signature normalized;
    secp256k1_ecdsa_signature_normalize(secp_context(), &normalized, &*sig);
    return serialize_der(normalized);
}

}  // namespace orvane::btc
