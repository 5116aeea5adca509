#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "orvane/cancellation.hpp"
#include "orvane/electrum/server_address.hpp"
#include "orvane/electrum/trust_anchors.hpp"
#include "orvane/error.hpp"

namespace orvane::electrum {

inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{5000};
// A whole reply must arrive within this many timeouts, however steadily its
// bytes trickle in.
inline constexpr int REPLY_TIMEOUTS = 4;
// A reply line longer than this is refused rather than buffered.
inline constexpr std::size_t MAX_LINE_BYTES = 8 * 1024 * 1024;
// All the answers to one request (a batch), whether they come as one line or
// as many, may take no more than one line may: what a server sends is
// bounded by what was asked, not by how it splits its answer.
inline constexpr std::size_t MAX_BATCH_REPLY_BYTES = MAX_LINE_BYTES;
// Of batch answers over that cap, each read to its end and dropped so that
// the connection stays usable for the same request in smaller parts, a
// connection drops no more than this in all: an honest server sends an
// answer over the cap only when a batch met transactions far larger than
// the ones before it.
inline constexpr std::size_t MAX_DROPPED_REPLY_BYTES = 64 * 1024 * 1024;

struct TransportOptions {
    // Bounds the TCP connect, the TLS handshake and each wait for the socket
    // during a read or a write.
    std::chrono::milliseconds timeout = DEFAULT_TIMEOUT;
    TrustAnchors trust_anchors = TrustAnchors::builtin();
    std::size_t max_line_bytes = MAX_LINE_BYTES;
    std::size_t max_batch_reply_bytes = MAX_BATCH_REPLY_BYTES;
    std::size_t max_dropped_reply_bytes = MAX_DROPPED_REPLY_BYTES;
    // When raised, the connection being made fails at once and one made
    // already is shut down: a read or write blocked on it returns, and every
    // later one fails. None: the time-outs alone end a wait.
    std::shared_ptr<Cancellation> cancellation;
};

// A line too long to be taken, read to its end and dropped.
struct DroppedLine {
    char first = 0;         // its first character
    std::size_t bytes = 0;  // its length
};

// A verified TLS 1.2+ connection carrying newline-delimited messages. After
// any failed read or write the stream is broken and every later call fails.
class TlsStream {
public:
    // Resolves the host, connects, and completes a handshake in which the
    // server's chain must verify against the trust anchors and its certificate
    // must name the host (a DNS name, or an IP address when the host is one).
    [[nodiscard]] static Result<TlsStream> connect(const ServerAddress& address, const TransportOptions& options);

    TlsStream(TlsStream&&) noexcept;
    TlsStream& operator=(TlsStream&&) noexcept;
    ~TlsStream();

    // Sends all of the data (one or more complete lines).
    [[nodiscard]] Result<void> write(std::string_view data);
    // The next line from the server, without its "\n", within REPLY_TIMEOUTS
    // timeouts from now.
    [[nodiscard]] Result<std::string> read_line();
    // The same, by a deadline of the caller's (one reply_deadline() for all
    // the lines of one exchange).
    [[nodiscard]] Result<std::string> read_line(std::chrono::steady_clock::time_point deadline);
    // The same, refusing a line longer than `max_bytes` (or than the stream's
    // own cap, whichever is smaller).
    [[nodiscard]] Result<std::string> read_line(std::chrono::steady_clock::time_point deadline, std::size_t max_bytes);
    // The same, but a line longer than `max_bytes` is read on to its end and
    // dropped, leaving the stream in step, as long as it is no longer than
    // `max_dropped_bytes` (a longer one breaks the stream).
    [[nodiscard]] Result<std::variant<std::string, DroppedLine>> read_or_drop_line(
        std::chrono::steady_clock::time_point deadline, std::size_t max_bytes, std::size_t max_dropped_bytes);
    std::chrono::steady_clock::time_point reply_deadline() const;
    // Sends a TLS close notification when it can and closes the socket.
    void close();
    bool is_open() const;

private:
    struct Impl;
    explicit TlsStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::electrum
