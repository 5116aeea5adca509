#include "tls_context.hpp"

#include <climits>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace orvane::electrum::detail {

namespace {

// Adds every certificate of the PEM text to the store; answers how many.
[[nodiscard]] Result<int> add_certificates(X509_STORE* store, const std::string& pem) {
    if (pem.size() > static_cast<std::size_t>(INT_MAX)) return fail("trust anchors are too large");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) return fail(take_openssl_errors("cannot read trust anchors"));
    int count = 0;
    for (;;) {
        X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (certificate == nullptr) break;
        const int added = X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
        if (added != 1) return fail(take_openssl_errors("cannot add a trust anchor"));
        ++count;
    }
    // Reaching the end of the text leaves a "no start line" error behind;
    // anything else means a certificate could not be parsed.
    const unsigned long last = ERR_peek_last_error();
    if (last != 0 && !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE)) {
        return fail(take_openssl_errors("").insert(0, "invalid trust anchor: "));
    }
    ERR_clear_error();
    return count;
}

}  // namespace

std::string take_openssl_errors(const std::string& fallback) {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        const char* reason = ERR_reason_error_string(code);
        if (!text.empty()) text += "; ";
        text += reason != nullptr ? reason : buffer;
    }
    return text.empty() ? fallback : text;
}

Result<SslCtxPtr> make_client_context(const TrustAnchors& anchors) {
    ERR_clear_error();
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return fail(take_openssl_errors("cannot create a TLS context"));
    if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
        return fail(take_openssl_errors("cannot require TLS 1.2"));
    }
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    // A fresh store of our own: SSL_CTX_new starts with an empty one, and the
    // default system paths are deliberately never loaded.
    auto count = add_certificates(SSL_CTX_get_cert_store(ctx.get()), anchors.pem);
    if (!count) return fail(count.error());
    if (*count == 0) return fail("no trust anchors: the root store holds no certificate");
    return ctx;
}

}  // namespace orvane::electrum::detail
