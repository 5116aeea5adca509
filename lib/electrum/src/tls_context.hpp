#pragma once

#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "orvane/electrum/trust_anchors.hpp"
#include "orvane/error.hpp"

namespace orvane::electrum::detail {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A client context for TLS 1.2 and later that verifies the peer against the
// given anchors and nothing else (the system's store is never consulted).
[[nodiscard]] Result<SslCtxPtr> make_client_context(const TrustAnchors& anchors);

// The reasons queued by OpenSSL in this thread, joined by "; " (and cleared),
// or `fallback` when none is queued.
std::string take_openssl_errors(const std::string& fallback);

}  // namespace orvane::electrum::detail
