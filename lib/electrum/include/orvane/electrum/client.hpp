#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/btc/bytes.hpp"
#include "orvane/electrum/tls_stream.hpp"
#include "orvane/error.hpp"
#include "orvane/json/value.hpp"

namespace orvane::electrum {

// The text of a request that failed (time-out, broken connection, unreadable
// or invalid answer). The client makes no second attempt, and the cause is
// not part of the text; last_failure() keeps it for diagnostics.
inline constexpr std::string_view ALL_ATTEMPTS_ERRORED = "Made one or multiple attempts, all errored:\n";
// Prefix of an error answered by the server; the server's message follows.
inline constexpr std::string_view SERVER_ERROR_PREFIX = "Electrum server error: ";

struct ServerVersion {
    std::string software;
    std::string protocol;
};

struct TipHeader {
    std::uint32_t height = 0;
    btc::Bytes header;  // 80 bytes
};

struct HistoryEntry {
    btc::Hash256 txid;
    // > 0 confirmed at that height; 0 in the mempool; -1 in the mempool with an
    // unconfirmed input.
    std::int32_t height = 0;
    std::optional<std::uint64_t> fee;  // satoshi, for mempool entries that carry it
};

// What a server says of a script's history when subscribed to it: nothing
// (the history is empty), or its digest, the SHA-256 of "txid:height:" for
// each entry in the server's order (the bytes as the hex reads). A status of
// any other form is kept as unreadable: it tells nothing, so the history has
// to be asked for, as it would have to be without statuses.
struct ScriptStatus {
    bool readable = true;
    std::optional<btc::Hash256> digest;  // none: no history
};

struct MerkleBranch {
    std::uint32_t block_height = 0;
    std::vector<btc::Hash256> merkle;  // stored byte order, leaf level first
    std::uint32_t pos = 0;
};

// The transaction at a position of a block and its merkle branch.
struct PositionedTxid {
    btc::Hash256 txid;
    std::vector<btc::Hash256> merkle;  // stored byte order, leaf level first
};

// An Electrum protocol client (JSON-RPC 2.0 over one verified TLS connection).
// Every call is one round trip; the batch_ calls send all their requests in
// one write (in request lines of `per_line` requests where they take it, 0
// meaning one line) and match the answers by id. Replies are checked (types, hex
// lengths, heights) before they are returned; notifications are skipped.
class Client {
public:
    // Connects to "ssl://host:port".
    [[nodiscard]] static Result<Client> connect(std::string_view url, const TransportOptions& options = {});

    Client(Client&&) noexcept = default;
    Client& operator=(Client&&) noexcept = default;

    [[nodiscard]] Result<ServerVersion> server_version(std::string_view client_name, std::string_view protocol = "1.4");
    [[nodiscard]] Result<btc::Bytes> block_header(std::uint32_t height);
    [[nodiscard]] Result<std::vector<btc::Bytes>> batch_block_header(std::span<const std::uint32_t> heights);
    [[nodiscard]] Result<TipHeader> headers_subscribe();
    // The history of an output script (its Electrum script hash is computed here).
    [[nodiscard]] Result<std::vector<HistoryEntry>> script_get_history(const btc::Script& script);
    [[nodiscard]] Result<std::vector<std::vector<HistoryEntry>>> batch_script_get_history(
        std::span<const btc::Script> scripts, std::size_t per_line = 0);
    // Subscribes to the scripts and returns their statuses. The server may
    // push notifications of the scripts later; they are read and dropped.
    [[nodiscard]] Result<std::vector<ScriptStatus>> batch_script_subscribe(std::span<const btc::Script> scripts,
                                                                           std::size_t per_line = 0);
    // The raw transaction as the server sends it; the caller checks its txid.
    [[nodiscard]] Result<btc::Bytes> transaction_get(const btc::Hash256& txid);
    [[nodiscard]] Result<std::vector<btc::Bytes>> batch_transaction_get(std::span<const btc::Hash256> txids);
    [[nodiscard]] Result<MerkleBranch> transaction_get_merkle(const btc::Hash256& txid, std::uint32_t height);
    // The txid at position `pos` of the block at `height`, with its merkle
    // branch.
    [[nodiscard]] Result<PositionedTxid> transaction_id_from_pos(std::uint32_t height, std::uint32_t pos);
    // Merkle branches of confirmed transactions (txid, height) and block
    // headers at heights, all in one round trip.
    [[nodiscard]] Result<std::pair<std::vector<MerkleBranch>, std::vector<btc::Bytes>>> batch_merkle_and_headers(
        std::span<const std::pair<btc::Hash256, std::uint32_t>> proofs, std::span<const std::uint32_t> heights);
    // The txid the server computed.
    [[nodiscard]] Result<btc::Hash256> transaction_broadcast(btc::ByteSpan raw);
    // BTC per 1000 vB; -1 when the server has no estimate.
    [[nodiscard]] Result<double> estimate_fee(std::uint32_t blocks);
    [[nodiscard]] Result<std::vector<double>> batch_estimate_fee(std::span<const std::uint32_t> targets);

    // The detailed cause of the last request that failed with ALL_ATTEMPTS_ERRORED.
    const std::optional<Error>& last_failure() const { return last_failure_; }
    // True when the last request failed only because the answers to its
    // batch took more bytes than one request may: they were dropped, and the
    // connection can be asked the same in smaller batches.
    bool answer_over_cap() const { return answer_over_cap_; }
    void close() { stream_.close(); }

    // A time by which every later request must have its answers, whatever
    // the time-out of each one would still allow (none: only the time-outs).
    // A request made after it fails without being sent.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

    struct Call {
        std::string method;
        json::Value::Array params;
    };

private:
    Client(TlsStream stream, std::size_t max_batch_reply_bytes, std::size_t max_dropped_reply_bytes)
        : stream_(std::move(stream)),
          max_batch_reply_bytes_(max_batch_reply_bytes),
          max_dropped_reply_bytes_(max_dropped_reply_bytes) {}

    // Checks (and keeps) the result of the call with the given index.
    using ResultCheck = std::function<Result<void>(std::size_t index, json::Reader& result)>;

    // One round trip whose results all pass the check, each checked as it
    // arrives. Every failure that is not the server's own error answer
    // becomes ALL_ATTEMPTS_ERRORED, with its cause kept in last_failure_.
    // Each request line (of `per_line` calls; 0: one line) may bring the
    // bytes one request may.
    [[nodiscard]] Result<void> exchange(std::span<const Call> calls, const ResultCheck& check,
                                        std::size_t per_line = 0);

    TlsStream stream_;
    std::size_t max_batch_reply_bytes_;
    std::size_t max_dropped_reply_bytes_;  // what is left of it
    bool answer_over_cap_ = false;
    std::uint64_t next_id_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::optional<Error> last_failure_;
};

// The Electrum script hash: SHA-256 of the script, reversed, as hex.
std::string script_hash_hex(const btc::Script& script);

}  // namespace orvane::electrum
