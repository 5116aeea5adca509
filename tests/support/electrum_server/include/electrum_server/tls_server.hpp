#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "electrum_server/test_pki.hpp"

namespace orvane::test {

// Answers one request line with the lines to send back (without "\n"), in
// order; an empty list sends nothing. Called on connection threads, one call
// at a time per connection but concurrently across connections.
using LineHandler = std::function<std::vector<std::string>(const std::string& request)>;

// Transport-level misbehaviour, applied to every connection from the moment
// it is set.
enum class TransportFault {
    none,
    refuse,           // accept, then reset the connection before TLS
    stall_handshake,  // accept, never answer the TLS handshake
    close_mid_reply,  // send the first half of a reply line, then close
    oversized_reply,  // answer with one line of `oversized_reply_bytes` bytes
};

// A TLS server on 127.0.0.1 with an ephemeral port and one thread per
// connection. The destructor stops it and joins every thread.
class TlsServer {
public:
    TlsServer(const ServerIdentity& identity, LineHandler handler);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "ssl://<host>:<port>"; the certificate of a good identity names
    // "localhost", "127.0.0.1" and "::1".
    std::string url(std::string_view host = "127.0.0.1") const;

    void set_fault(TransportFault fault) { fault_ = fault; }
    // Reply faults then spare the first `replies` replies of each connection,
    // so that they strike a later request of an operation (0: none spared).
    void set_fault_after(std::uint64_t replies) { fault_after_ = replies; }
    // Each reply is held back until this long after its request arrived (the
    // wait ends early when the server stops).
    void set_reply_delay(std::chrono::milliseconds delay) { reply_delay_ = delay; }
    void set_oversized_reply_bytes(std::size_t bytes) { oversized_reply_bytes_ = bytes; }
    // Sends replies in pieces of this many bytes with a short pause between
    // them, so that a reader sees lines arrive in parts (0: one write).
    void set_write_piece(std::size_t bytes) { write_piece_ = bytes; }

    std::uint64_t connections() const { return connections_; }
    std::uint64_t round_trips() const { return round_trips_; }  // request lines answered
    // Request lines that arrived after the previous reply of their connection
    // had gone out (or first on it): the times a client waited for an
    // answer. Lines a client sends together, before reading, count once.
    std::uint64_t flights() const { return flights_; }
    std::uint64_t bytes_served() const { return bytes_served_; }

    // Stops accepting, cuts every open connection and joins all threads.
    void stop();

private:
    void accept_loop();
    void serve(int fd);
    bool wait_or_stop(std::chrono::milliseconds delay);  // false when stopped
    bool send(void* ssl, std::string_view data);

    LineHandler handler_;
    void* ctx_ = nullptr;  // SSL_CTX
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    std::uint16_t port_ = 0;

    std::atomic<TransportFault> fault_{TransportFault::none};
    std::atomic<std::uint64_t> fault_after_{0};
    std::atomic<std::chrono::milliseconds> reply_delay_{std::chrono::milliseconds(0)};
    std::atomic<std::size_t> oversized_reply_bytes_{9 * 1024 * 1024};
    std::atomic<std::size_t> write_piece_{0};
    std::atomic<std::uint64_t> connections_{0};
    std::atomic<std::uint64_t> round_trips_{0};
    std::atomic<std::uint64_t> flights_{0};
    std::atomic<std::uint64_t> bytes_served_{0};

    std::mutex mutex_;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace orvane::test
