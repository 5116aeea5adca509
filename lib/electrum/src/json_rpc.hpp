#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "orvane/electrum/client.hpp"
#include "orvane/electrum/tls_stream.hpp"
#include "orvane/json/value.hpp"

namespace orvane::electrum::detail {

// A JSON-RPC error answered by the server, apart from transport failures.
struct ServerError {
    Error error;  // "Electrum server error: ..."
};

// Either the results of every call, in call order, or the reason for failing.
struct RoundTrip {
    std::vector<json::Value> results;
    std::optional<ServerError> server_error;
};

// Sends the calls in one write (one object, or an array for several) with
// fresh ids and reads lines until each call has its answer. Notifications
// are skipped (a bounded number of them). A transport or format failure is
// the error; an "error" answer for any call is reported as server_error.
Result<RoundTrip> round_trip(TlsStream& stream, std::uint64_t& next_id, std::span<const Client::Call> calls);

// "Electrum server error: " and the server's error value, shortened when huge.
Error server_error_text(const json::Value& error);

}  // namespace orvane::electrum::detail
