/*
 * Runs a loopback TLS server for tests that answers newline-delimited requests through a
 * LineHandler, with settable delays and transport faults. The constructor loads the identity,
 * binds an ephemeral port and starts an acceptor thread. accept_loop polls the listening socket
 * and an eventfd and starts one serve thread per connection, recording its socket in open_fds_.
 * serve runs the handshake, stamps each request line with its arrival time, and replies once the
 * delay after arrival has passed, or injects the set fault after enough replies. stop, also run by
 * the destructor, sets stopping_, shuts open sockets, wakes the acceptor and waiters, and joins
 * every thread before freeing the TLS context.
 */
#include "electrum_server/tls_server.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace orvane::test {

namespace {

// A request line longer than this ends the connection; no client of ours sends one.
constexpr std::size_t MAX_REQUEST_BYTES = 16 * 1024 * 1024;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "test TLS server: %s failed\n", what);
        std::abort();
    }
}

// ctx_ is held untyped; this restores the OpenSSL type.
SSL_CTX* as_ctx(void* ctx) { return static_cast<SSL_CTX*>(ctx); }

// Writing to a socket whose peer has gone raises SIGPIPE, and OpenSSL writes
// inside reads and handshakes too. The server's own threads keep it blocked
// for their whole life; a SIGPIPE sent to such a thread is dropped with it.
void block_sigpipe_in_this_thread() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

SSL_CTX* make_server_context(const ServerIdentity& identity) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    require(ctx != nullptr, "SSL_CTX_new");
    // Protocol versions below TLS 1.2 are refused.
    require(SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1, "protocol version");
    BIO* bio = BIO_new_mem_buf(identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    require(certificate != nullptr && SSL_CTX_use_certificate(ctx, certificate) == 1, "server certificate");
    X509_free(certificate);
    bio = BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    require(key != nullptr && SSL_CTX_use_PrivateKey(ctx, key) == 1, "server key");
    EVP_PKEY_free(key);
    // Lets OpenSSL retry internally on the blocking socket instead of returning a retry result to
    // serve.
    SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
    return ctx;
}

}  // namespace

TlsServer::TlsServer(const ServerIdentity& identity, LineHandler handler) : handler_(std::move(handler)) {
    ctx_ = make_server_context(identity);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listen_fd_ >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back.
    address.sin_port = 0;
    require(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(::listen(listen_fd_, 64) == 0, "listen");
    socklen_t length = sizeof address;
    require(::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
    port_ = ntohs(address.sin_port);
    // stop writes to this eventfd to wake accept_loop out of its poll.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    require(wake_fd_ >= 0, "eventfd");
    acceptor_ = std::thread([this] { accept_loop(); });
}

TlsServer::~TlsServer() { stop(); }

std::string TlsServer::url(std::string_view host) const {
    const bool ipv6 = host.find(':') != std::string_view::npos;
    std::string text = "ssl://";
    text += ipv6 ? "[" + std::string(host) + "]" : std::string(host);
    return text + ":" + std::to_string(port_);
}

void TlsServer::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second call returns here once the acceptor is joined, so the destructor does nothing
        // after an explicit stop.
        if (stopping_ && !acceptor_.joinable()) return;
        stopping_ = true;
        // Shutting the sockets makes blocked reads and writes in serve threads return, so those
        // threads can finish and be joined.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_cv_.notify_all();
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
    }
    if (acceptor_.joinable()) acceptor_.join();
    // Workers are taken out under the lock and joined outside it, because each worker's finish
    // step locks mutex_.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    listen_fd_ = -1;
    wake_fd_ = -1;
    SSL_CTX_free(as_ctx(ctx_));
    ctx_ = nullptr;
}

void TlsServer::accept_loop() {
    block_sigpipe_in_this_thread();
    for (;;) {
        pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A wake from stop ends the loop, even with connections still pending.
        if (entries[1].revents != 0) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        if (fault_ == TransportFault::refuse) {
            // Lingering with a zero timeout makes close reset the connection instead of closing it
            // gracefully.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
            continue;
        }
        std::lock_guard lock(mutex_);
        // Checked under the lock stop takes, so no worker is added after stop has collected the
        // ones to join.
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// Sleeps for `delay`, or until stop when `delay` is negative, and returns early on stop; true
// means the server is still running.
bool TlsServer::wait_or_stop(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    if (delay.count() < 0) {
        stopped_cv_.wait(lock, [this] { return stopping_; });
    } else {
        stopped_cv_.wait_for(lock, delay, [this] { return stopping_; });
    }
    return !stopping_;
}

bool TlsServer::send(void* ssl_handle, std::string_view data) {
    SSL* ssl = static_cast<SSL*>(ssl_handle);
    // A nonzero write_piece_ splits the data into pieces of that size with a 2 ms pause between
    // them; zero writes everything at once.
    const std::size_t piece = write_piece_;
    while (!data.empty()) {
        const std::size_t size = piece == 0 ? data.size() : std::min(piece, data.size());
        std::size_t written = 0;
        if (SSL_write_ex(ssl, data.data(), size, &written) != 1) return false;
        bytes_served_ += written;
        data.remove_prefix(written);
        if (piece != 0 && !data.empty() && !wait_or_stop(std::chrono::milliseconds(2))) return false;
    }
    return true;
}

void TlsServer::serve(int fd) {
    block_sigpipe_in_this_thread();
    SSL* ssl = nullptr;
    auto finish = [&] {
        if (ssl != nullptr) SSL_free(ssl);
        std::lock_guard lock(mutex_);
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
        ::close(fd);
    };
    // The connection is accepted but never handshaken, and is held open until stop.
    if (fault_ == TransportFault::stall_handshake) {
        wait_or_stop(std::chrono::milliseconds(-1));
        return finish();
    }
    ssl = SSL_new(as_ctx(ctx_));
    if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
        ERR_clear_error();
        return finish();
    }

    using clock = std::chrono::steady_clock;
    // Request lines as they came in, each with the time it arrived: a
    // reply goes out its delay after its request arrived, as over a distant
    // link, so that requests sent together are answered together.
    struct Arrived {
        std::string line;
        clock::time_point at;
    };
    std::deque<Arrived> arrived;
    std::string received;
    // Reads what comes in until `until` (or, with `one_line`, until a line is
    // there), stamping each line as it arrives; false when the connection
    // ended or the server stops.
    auto pull = [&](clock::time_point until, bool one_line) {
        char chunk[16 * 1024];
        for (;;) {
            if (one_line && !arrived.empty()) return true;
            // Decrypted bytes OpenSSL already holds do not show up in poll, so they are read
            // before polling.
            if (SSL_pending(ssl) == 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
                pollfd entry{fd, POLLIN, 0};
                // Waits at most a second at a time, so stop is noticed while a request is awaited.
                const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000)));
                if (ready < 0 && errno != EINTR) return false;
                if (ready <= 0) {
                    if (!wait_or_stop(std::chrono::milliseconds(0))) return false;
                    if (clock::now() >= until) return true;
                    continue;
                }
            }
            std::size_t got = 0;
            if (SSL_read_ex(ssl, chunk, sizeof chunk, &got) != 1) return false;
            received.append(chunk, got);
            for (std::size_t newline; (newline = received.find('\n')) != std::string::npos;) {
                arrived.push_back({received.substr(0, newline), clock::now()});
                received.erase(0, newline + 1);
            }
            // Only the unfinished tail is counted, so a partial line over the limit ends the
            // connection.
            if (received.size() > MAX_REQUEST_BYTES) return false;
        }
    };
    std::uint64_t answered = 0;  // replies of this connection
    std::optional<clock::time_point> last_reply;
    for (;;) {
        if (!pull(clock::time_point::max(), true)) break;
        // What else was sent with it arrives at the same time.
        if (!pull(clock::now(), false)) break;
        const Arrived request = std::move(arrived.front());
        arrived.pop_front();
        // A request that arrived after the previous reply starts a new flight; requests that came
        // with it share that flight.
        if (!last_reply || request.at > *last_reply) ++flights_;

        std::string reply;
        for (const std::string& line : handler_(request.line)) reply += line + "\n";
        ++round_trips_;
        const auto delay = reply_delay_.load();
        // Waiting through pull keeps reading, so requests that arrive meanwhile get their own
        // stamps. With a 100 ms delay, a request at t is answered at t+100 ms, even if the handler
        // took 30 ms.
        if (delay.count() > 0 && !pull(request.at + delay, false)) break;

        // Faults start only after fault_after_ replies: with fault_after_ at 2, replies one and
        // two are normal and the third faults.
        const TransportFault fault = ++answered > fault_after_ ? fault_.load() : TransportFault::none;
        last_reply = clock::now();
        if (fault == TransportFault::close_mid_reply) {
            // Half the reply goes out, then a TLS close, so the client sees a truncated reply.
            send(ssl, std::string_view(reply).substr(0, reply.size() / 2));
            SSL_shutdown(ssl);
            break;
        }
        if (fault == TransportFault::oversized_reply) {
            // Instead of the real reply, sends oversized_reply_bytes_ filler bytes in 64 KiB
            // blocks, then a newline.
            const std::string block(64 * 1024, 'x');
            std::size_t left = oversized_reply_bytes_;
            bool ok = true;
            while (ok && left > 0) {
                const std::size_t size = std::min(left, block.size());
                ok = send(ssl, std::string_view(block).substr(0, size));
                left -= size;
            }
            if (!ok || !send(ssl, "\n")) break;
            last_reply = clock::now();
            continue;
        }
        // An empty handler result sends nothing for this request.
        if (!reply.empty() && !send(ssl, reply)) break;
        last_reply = clock::now();
    }
    ERR_clear_error();
    finish();
}

}  // namespace orvane::test
