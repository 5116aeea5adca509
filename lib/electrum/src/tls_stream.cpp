/*
 * Carries Electrum's line-based traffic over TLS. `connect` builds a context that trusts only the
 * given anchors, opens the TCP socket, arms the cancellation watch, binds the expected host
 * identity and runs the handshake against one deadline. `write` pushes all bytes through
 * `SSL_write_ex`. The `read_*` calls cut lines out of `received`, pulling more through `read_more`
 * as needed. Any failure mid-stream sets `broken`, after which every call refuses and `close`
 * skips the TLS shutdown.
 */
#include "orvane/electrum/tls_stream.hpp"

#include <algorithm>
#include <optional>

#include <arpa/inet.h>
#include <poll.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "socket_io.hpp"
#include "tls_context.hpp"

namespace orvane::electrum {

namespace {

// 16 KiB is the largest plaintext a single TLS record carries, so one read takes up to a whole
// record; the buffer lives on the stack in `read_more`.
constexpr std::size_t READ_CHUNK = 16 * 1024;

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

bool is_ip_literal(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Binds the expected identity into the verification: the certificate must name
// the host, as a DNS name or (for a literal address) as an IP address.
[[nodiscard]] Result<void> expect_identity(SSL* ssl, const std::string& host) {
    // A literal address is checked against the certificate's IP entries, and no SNI is sent for
    // it.
    if (is_ip_literal(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
            return fail(detail::take_openssl_errors("cannot set the expected IP address"));
        }
        return {};
    }
    // Only host names go into SNI; an address there is not allowed.
    if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
        return fail(detail::take_openssl_errors("cannot set the server name"));
    }
    // A wildcard may only stand for a whole label, never part of one.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, host.c_str()) != 1) {
        return fail(detail::take_openssl_errors("cannot set the expected host name"));
    }
    return {};
}

}  // namespace

// Members are destroyed in reverse order, so `watch` goes before `cancellation` and `socket`.
struct TlsStream::Impl {
    detail::SslCtxPtr ctx;
    SslPtr ssl;
    detail::Socket socket;
    std::chrono::milliseconds timeout{};
    std::size_t max_line_bytes = 0;
    std::string received;     // bytes read past the last returned line
    std::size_t scanned = 0;  // prefix of `received` known to hold no "\n"
    bool broken = false;
    // Shuts the socket down when the connection's cancellation is raised;
    // last, so that it goes before the socket closes.
    std::shared_ptr<Cancellation> cancellation;
    Cancellation::Watch watch;

    // One step of a TLS operation that could not complete: waits for what
    // OpenSSL asked for, or turns the failure into an error.
    [[nodiscard]] Result<void> wait_after(int status, std::string_view what) {
        return wait_after(status, what, timeout);
    }
    // Answers success only after waiting for the readiness OpenSSL asked for, so the caller
    // retries its call. Every other outcome becomes an error.
    [[nodiscard]] Result<void> wait_after(int status, std::string_view what, std::chrono::milliseconds limit) {
        switch (SSL_get_error(ssl.get(), status)) {
            case SSL_ERROR_WANT_READ: return detail::wait_for_socket(socket.get(), POLLIN, limit, what);
            case SSL_ERROR_WANT_WRITE: return detail::wait_for_socket(socket.get(), POLLOUT, limit, what);
            case SSL_ERROR_ZERO_RETURN: return fail("connection closed by the server");
            case SSL_ERROR_SYSCALL: {
                // Taken first, since the OpenSSL calls below may change errno. With no queued
                // reason and no errno, the peer simply hung up.
                const int saved = errno;
                const std::string queued = detail::take_openssl_errors("");
                if (!queued.empty()) return fail(queued);
                if (saved != 0) return fail(Error::os(saved));
                return fail("connection closed by the server");
            }
            default: return fail(detail::take_openssl_errors("TLS error"));
        }
    }

    // Reads what has arrived, or waits for it within the deadline. `mid_line`:
    // part of a line came before, even if none of it is kept.
    [[nodiscard]] Result<void> read_more(std::chrono::steady_clock::time_point deadline, bool mid_line) {
        char chunk[READ_CHUNK];
        std::size_t got = 0;
        ERR_clear_error();
        const int status = SSL_read_ex(ssl.get(), chunk, sizeof chunk, &got);
        if (status == 1) {
            received.append(chunk, got);
            return {};
        }
        // Rounded up so that, say, 0.4 ms left becomes 1 ms and still gets a wait instead of
        // counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            broken = true;
            return fail("the server's reply took longer than " + std::to_string((REPLY_TIMEOUTS * timeout).count()) +
                        " ms");
        }
        // No single wait lasts longer than the stream's timeout. Success here returns with no
        // data, and the caller loops to read again.
        if (auto waited = wait_after(status, "waiting for the server's reply", std::min(timeout, left)); !waited) {
            broken = true;
            // Bytes of a line already came, so the error says the reply was cut off rather than
            // merely missing.
            if (mid_line || !received.empty()) return fail(waited.error().context("the server's reply was cut off"));
            return fail(waited.error());
        }
        return {};
    }

    // The next line, or none when it is longer than `limit` (what was read
    // of it stays in `received`).
    [[nodiscard]] Result<std::optional<std::string>> line_within(std::chrono::steady_clock::time_point deadline,
                                                                 std::size_t limit) {
        // The search resumes at `scanned`, so bytes already searched are not searched again. With
        // "abc" scanned (3) and "d\nx" appended, the newline is found at 4.
        for (;;) {
            const std::size_t newline = received.find('\n', scanned);
            if (newline != std::string::npos) {
                // The line's length equals the newline's index: with limit 10, a newline at 11
                // means an 11-byte line, so none is returned.
                if (newline > limit) return std::optional<std::string>();
                // Whatever follows the newline has not been searched yet.
                scanned = 0;
                if (newline + 1 == received.size()) {
                    // The usual case: the line ends what was read. Handing over
                    // the buffer saves copying a reply of megabytes, and leaves
                    // no buffer of that size behind for the life of the stream.
                    std::string line = std::move(received);
                    received = std::string();
                    line.resize(newline);
                    return line;
                }
                // Bytes after the newline stay in `received` for the next call.
                std::string line = received.substr(0, newline);
                received.erase(0, newline + 1);
                return line;
            }
            scanned = received.size();
            // With no newline among more than `limit` bytes, the line is already too long.
            if (received.size() > limit) return std::optional<std::string>();
            if (auto more = read_more(deadline, false); !more) return fail(more.error());
        }
    }

    // One deadline covers the whole handshake; each wait gets what is left of it.
    [[nodiscard]] Result<void> handshake(const std::string& where) {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + timeout;
        for (;;) {
            ERR_clear_error();
            const int status = SSL_connect(ssl.get());
            if (status == 1) return {};
            const int kind = SSL_get_error(ssl.get(), status);
            if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) {
                // A verification failure is reported first, so a refused certificate is named as
                // such rather than as a generic TLS error.
                const long verify = SSL_get_verify_result(ssl.get());
                if (verify != X509_V_OK) {
                    ERR_clear_error();
                    return fail(std::string("certificate of ") + where +
                                " refused: " + X509_verify_cert_error_string(verify));
                }
                // `kind` is not a want-read or want-write here, so this only turns the status into
                // an error and never waits.
                auto error = wait_after(status, "");
                return fail(error.error().context("TLS handshake with " + where + " failed"));
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() <= 0) {
                return fail("timed out after " + std::to_string(timeout.count()) + " ms in the TLS handshake with " +
                            where);
            }
            const short events = kind == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            if (auto waited = detail::wait_for_socket(socket.get(), events, left, "in the TLS handshake"); !waited) {
                return fail("timed out after " + std::to_string(timeout.count()) + " ms in the TLS handshake with " +
                            where);
            }
        }
    }
};

TlsStream::TlsStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsStream::TlsStream(TlsStream&&) noexcept = default;
// The stream held before is closed (sending its shutdown) before the other one's state is taken
// over.
TlsStream& TlsStream::operator=(TlsStream&& other) noexcept {
    if (this != &other) {
        close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}
TlsStream::~TlsStream() { close(); }

// A zero or negative timeout would leave every deadline expired before the first wait.
Result<TlsStream> TlsStream::connect(const ServerAddress& address, const TransportOptions& options) {
    const std::string where = describe(address);
    if (options.timeout.count() <= 0) return fail("the time-out must be positive");

    Cancellation* cancellation = options.cancellation.get();
    // Whatever a raised cancellation made fail is reported as cancelled.
    auto cancelled_or = [cancellation](Error error) {
        return cancellation != nullptr && cancellation->cancelled() ? detail::cancelled_error() : std::move(error);
    };
    if (cancellation != nullptr && cancellation->cancelled()) return fail(detail::cancelled_error());
    auto ctx = detail::make_client_context(options.trust_anchors);
    if (!ctx) return fail(ctx.error());
    auto socket = detail::tcp_connect(address, options.timeout, cancellation);
    if (!socket) return fail(cancelled_or(socket.error()));

    auto impl = std::make_unique<Impl>();
    impl->ctx = std::move(*ctx);
    impl->socket = std::move(*socket);
    impl->cancellation = options.cancellation;
    // Armed before the handshake, so a raise during it cuts the handshake's waits short.
    impl->watch = detail::shut_down_on_cancel(cancellation, impl->socket.get());
    impl->timeout = options.timeout;
    impl->max_line_bytes = options.max_line_bytes;
    impl->ssl.reset(SSL_new(impl->ctx.get()));
    if (!impl->ssl) return fail(detail::take_openssl_errors("cannot create a TLS session"));
    if (SSL_set_fd(impl->ssl.get(), impl->socket.get()) != 1) {
        return fail(detail::take_openssl_errors("cannot attach the socket"));
    }
    if (auto identity = expect_identity(impl->ssl.get(), address.host); !identity) {
        return fail(identity.error());
    }
    // The handshake writes to the socket too.
    detail::SigpipeGuard guard;
    if (auto done = impl->handshake(where); !done) return fail(cancelled_or(done.error()));
    // Shut down just as the handshake completed: nothing more gets through.
    if (cancellation != nullptr && cancellation->cancelled()) return fail(detail::cancelled_error());
    return TlsStream(std::move(impl));
}

// Loops until every byte is taken, waiting whenever OpenSSL asks to. Any failure marks the stream
// broken.
Result<void> TlsStream::write(std::string_view data) {
    if (!is_open() || impl_->broken) return fail("the connection is closed");
    detail::SigpipeGuard guard;
    while (!data.empty()) {
        ERR_clear_error();
        std::size_t written = 0;
        const int status = SSL_write_ex(impl_->ssl.get(), data.data(), data.size(), &written);
        if (status == 1) {
            data.remove_prefix(written);
            continue;
        }
        if (auto waited = impl_->wait_after(status, "sending to the server"); !waited) {
            impl_->broken = true;
            return fail(waited.error().context("cannot send to the server"));
        }
    }
    return {};
}

// A moved-from stream has no `impl_` and falls back to the default timeout.
std::chrono::steady_clock::time_point TlsStream::reply_deadline() const {
    return std::chrono::steady_clock::now() + REPLY_TIMEOUTS * (impl_ ? impl_->timeout : DEFAULT_TIMEOUT);
}

Result<std::string> TlsStream::read_line() { return read_line(reply_deadline()); }

Result<std::string> TlsStream::read_line(std::chrono::steady_clock::time_point deadline) {
    // A zero limit without `impl_` is never used: the next overload refuses a closed stream.
    return read_line(deadline, impl_ ? impl_->max_line_bytes : 0);
}

Result<std::string> TlsStream::read_line(std::chrono::steady_clock::time_point deadline, std::size_t max_bytes) {
    if (!is_open() || impl_->broken) return fail("the connection is closed");
    detail::SigpipeGuard guard;  // a failing read may still send an alert
    // The caller can only tighten the stream's own limit, never raise it.
    const std::size_t limit = std::min(max_bytes, impl_->max_line_bytes);
    auto line = impl_->line_within(deadline, limit);
    if (!line) return fail(line.error());
    if (*line) return std::move(**line);
    // The rest of the oversized line is still unread, so later lines could not be framed; the
    // stream is given up.
    impl_->broken = true;
    impl_->received.clear();
    return fail("reply too large: a line of more than " + std::to_string(limit) + " bytes");
}

// Instead of breaking the stream, skips the oversized line up to `max_dropped_bytes` and reports
// its first byte and length. `received` is non-empty here: `line_within` only gives none when it
// holds more than `limit` bytes or a newline past `limit`.
Result<std::variant<std::string, DroppedLine>> TlsStream::read_or_drop_line(
    std::chrono::steady_clock::time_point deadline, std::size_t max_bytes, std::size_t max_dropped_bytes) {
    if (!is_open() || impl_->broken) return fail("the connection is closed");
    detail::SigpipeGuard guard;
    Impl& self = *impl_;
    const std::size_t limit = std::min(max_bytes, self.max_line_bytes);
    auto line = self.line_within(deadline, limit);
    if (!line) return fail(line.error());
    if (*line) return std::move(**line);
    // Read on to the end of the line, keeping none of it.
    DroppedLine dropped{self.received.front(), 0};
    self.scanned = 0;
    for (;;) {
        const std::size_t newline = self.received.find('\n');
        // The newline itself is not counted. With 12 bytes and no newline, then "ab\n", the total
        // comes to 12 + 2 = 14.
        dropped.bytes += newline != std::string::npos ? newline : self.received.size();
        if (dropped.bytes > max_dropped_bytes) {
            self.broken = true;
            self.received.clear();
            return fail("reply too large: a line of more than " + std::to_string(max_dropped_bytes) + " bytes");
        }
        if (newline != std::string::npos) {
            self.received.erase(0, newline + 1);
            return dropped;
        }
        self.received.clear();
        // `mid_line` is true, so a failed read reports the reply as cut off even though nothing is
        // kept.
        if (auto more = self.read_more(deadline, true); !more) return fail(more.error());
    }
}

// Sends the close alert once without waiting for the peer's; a broken stream skips it. Freeing
// `impl_` then disarms the watch before the socket goes.
void TlsStream::close() {
    if (!impl_) return;
    if (impl_->ssl && !impl_->broken) {
        // One attempt only: a peer that does not answer must not hold us up.
        detail::SigpipeGuard guard;
        SSL_shutdown(impl_->ssl.get());
        // Errors from the shutdown must not be left for the next operation on this thread to
        // report.
        ERR_clear_error();
    }
    impl_.reset();
}

// Only a moved-from or closed stream lacks `impl_`.
bool TlsStream::is_open() const { return impl_ != nullptr; }

}  // namespace orvane::electrum
