#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "orvane/electrum/client.hpp"
#include "orvane/electrum/tls_stream.hpp"
#include "orvane/json/reader.hpp"
#include "orvane/json/value.hpp"

namespace orvane::electrum::detail {

// A JSON-RPC error answered by the server, apart from transport failures.
struct ServerError {
    Error error;  // "Electrum server error: ..."
};

// Takes the result of the call with the given index, a reader at the start
// of its text, as soon as its message has been read, so that nothing but the
// caller's typed records outlives one answer.
using ResultSink = std::function<Result<void>(std::size_t index, json::Reader& result)>;

// How a round trip went, when the transport and the format held: the first
// error answer of the server (in arrival order), else the first result the
// sink refused. Neither: every result was taken.
struct RoundTrip {
    std::optional<ServerError> server_error;
    std::optional<Error> refused;
    // Set when the answer to a batch, one line, was longer than the round
    // trip may take: it was read to its end and dropped, nothing of it was
    // handed on, and the connection is ready for the next request.
    std::optional<std::size_t> dropped_bytes;
};

// What one round trip may cost: the time by which every answer must be in,
// and the bytes of all its lines together (notifications included).
struct RoundTripLimits {
    std::chrono::steady_clock::time_point deadline;
    std::size_t max_bytes = 0;
    // How much of a batch answer over `max_bytes` may be read and dropped
    // (0: such an answer breaks the connection).
    std::size_t max_dropped_bytes = 0;
};

// Sends the calls in one write with fresh ids, `per_line` of them a request
// line (0: all in one; one object, or an array for several), so that several
// batches are in flight at once, and reads lines until each call has its
// answer, in whatever order the lines come, handing each result to the sink
// as it arrives (the elements of a batch line one by one).
// Notifications are skipped (a bounded number of them). After an error answer
// or a refused result the rest of the answers is still read, so the
// connection stays in step, but no longer handed on. A batch answered by one
// line over the byte cap is dropped within `max_dropped_bytes`; any other
// answer over it fails the round trip and closes the connection; only a
// round trip of one request line drops.
[[nodiscard]] Result<RoundTrip> round_trip(TlsStream& stream, std::uint64_t& next_id,
                                           std::span<const Client::Call> calls, std::size_t per_line,
                                           const ResultSink& sink, const RoundTripLimits& limits);

// "Electrum server error: " and the server's error value, shortened when huge.
Error server_error_text(const json::Value& error);

}  // namespace orvane::electrum::detail
