#include "orvane/btc/hash.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>

namespace orvane::btc {
namespace {

// The hash primitives only fail when the crypto library itself is broken
// (out of memory inside OpenSSL); nothing sensible can continue after that.
[[noreturn]] void crypto_failure(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// Fetched once: handed the library's built-in descriptor instead, every
// digest would look the implementation up again, which costs more than
// hashing a transaction (a wallet computes tens of thousands of ids when it
// opens).
const EVP_MD* sha256_md() {
    static EVP_MD* const md = [] {
        EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (fetched == nullptr) crypto_failure("SHA-256 unavailable");
        return fetched;
    }();
    return md;
}

void digest(const EVP_MD* md, ByteSpan data, std::uint8_t* out) {
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) crypto_failure("digest failed");
}

}  // namespace

Hash256 sha256(ByteSpan data) {
    Hash256 out;
    digest(sha256_md(), data, out.bytes.data());
    return out;
}

Hash256 sha256d(ByteSpan data) {
    Hash256 first = sha256(data);
    return sha256(first.bytes);
}

std::array<std::uint8_t, 20> ripemd160(ByteSpan data) {
    std::array<std::uint8_t, 20> out{};
    digest(EVP_ripemd160(), data, out.data());
    return out;
}

Hash160 hash160(ByteSpan data) {
    Hash256 inner = sha256(data);
    return Hash160{ripemd160(inner.bytes)};
}

SecretArray<64> hmac_sha512(ByteSpan key, ByteSpan data) {
    StackWipe wipe;
    SecretArray<64> out;
    unsigned int length = 0;
    if (HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length) ==
        nullptr)
        crypto_failure("HMAC-SHA512 failed");
    return out;
}

SecretArray<64> pbkdf2_hmac_sha512(ByteSpan password, ByteSpan salt, std::uint32_t iterations) {
    StackWipe wipe;
    SecretArray<64> out;
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                          salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(), 64,
                          out.data()) != 1)
        crypto_failure("PBKDF2 failed");
    return out;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), sha256_md(), nullptr) != 1)
        crypto_failure("SHA-256 init failed");
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

Sha256& Sha256::update(ByteSpan data) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
    return *this;
}

Sha256& Sha256::update(std::string_view text) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), text.data(), text.size());
    return *this;
}

Hash256 Sha256::finish() {
    Hash256 out;
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.bytes.data(), &length);
    return out;
}

}  // namespace orvane::btc
