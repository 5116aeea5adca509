/*
 * Implements the Electrum client's calls as JSON-RPC requests passed through exchange. Each call
 * builds a list of Calls and a check that validates each result by index and stores it at its
 * call's place. exchange enforces the caller's deadline and the byte caps and runs one round trip
 * through detail::round_trip. A server's own error answer is returned as is; every other failure
 * becomes ALL_ATTEMPTS_ERRORED, with its cause kept in last_failure_. Single calls wrap the batch
 * ones and return their first element. The remaining dropped-bytes allowance persists across calls
 * on one connection.
 */
#include "orvane/electrum/client.hpp"

#include <algorithm>
#include <iterator>

#include "json_rpc.hpp"
#include "orvane/btc/hash.hpp"
#include "reply_checks.hpp"

namespace orvane::electrum {

namespace {

using Call = Client::Call;

json::Value text(std::string_view value) { return json::Value(std::string(value)); }
json::Value number(std::uint64_t value) { return json::Value(value); }
// The txid is sent as display hex, the reversed byte order that servers expect.
json::Value txid_param(const btc::Hash256& txid) { return json::Value(txid.to_display_hex()); }

// A check that keeps each checked result in `out` at its call's place:
// answers arrive in any order.
template <class T, class Check>
auto collect(std::vector<T>& out, std::size_t calls, Check check) {
    // out is sized before any answer arrives, so storing by index stays in range whatever the
    // arrival order. The check holds out by reference, so out must outlive it, which each caller
    // ensures by keeping out local.
    out.resize(calls);
    return [&out, check](std::size_t index, json::Reader& result) -> Result<void> {
        auto value = check(result);
        if (!value) return fail(value.error());
        out[index] = std::move(*value);
        return {};
    };
}

}  // namespace

std::string script_hash_hex(const btc::Script& script) { return btc::sha256(script).to_display_hex(); }

// An unreadable address or a failed connect is returned with its own error, not as
// ALL_ATTEMPTS_ERRORED.
Result<Client> Client::connect(std::string_view url, const TransportOptions& options) {
    auto address = parse_server_address(url);
    if (!address) return fail(address.error());
    auto stream = TlsStream::connect(*address, options);
    if (!stream) return fail(stream.error());
    return Client(std::move(*stream), options.max_batch_reply_bytes, options.max_dropped_reply_bytes);
}

Result<void> Client::exchange(std::span<const Call> calls, const ResultCheck& check, std::size_t per_line) {
    // Records the detailed cause and returns only the generic text that callers match on.
    auto all_failed = [this](Error cause) {
        last_failure_ = std::move(cause);
        return fail(std::string(ALL_ATTEMPTS_ERRORED));
    };
    constexpr std::string_view OUT_OF_TIME = "the time allowed for the whole operation is over";
    using clock = std::chrono::steady_clock;
    // Tested before anything is written, so a request made after the deadline is never sent.
    if (deadline_ && clock::now() >= *deadline_) return all_failed(Error(std::string(OUT_OF_TIME)));
    // Reset on every request, so the flag describes only the latest one.
    answer_over_cap_ = false;
    // Each request line's answers may take what one request's may.
    const std::size_t lines = per_line == 0 || calls.empty() ? 1 : (calls.size() + per_line - 1) / per_line;
    // Saturates at SIZE_MAX instead of letting the multiplication wrap to a small cap.
    const std::size_t max_bytes = max_batch_reply_bytes_ > SIZE_MAX / lines ? SIZE_MAX : max_batch_reply_bytes_ * lines;
    detail::RoundTripLimits limits{stream_.reply_deadline(), max_bytes, max_dropped_reply_bytes_};
    // The earlier of the stream's reply deadline and the caller's deadline applies. overall
    // records that the caller's deadline is the binding one.
    const bool overall = deadline_ && *deadline_ < limits.deadline;
    if (overall) limits.deadline = *deadline_;

    // Wraps the caller's check so that each failure names the method whose reply was invalid.
    auto sink = [&](std::size_t index, json::Reader& result) -> Result<void> {
        if (auto checked = check(index, result); !checked)
            return fail(std::move(checked.error()).context("invalid reply to " + calls[index].method));
        return {};
    };
    auto trip = detail::round_trip(stream_, next_id_, calls, per_line, sink, limits);
    if (!trip) {
        // Labelled as out of time only when the caller's deadline was the binding one and has
        // actually passed.
        if (overall && clock::now() >= *deadline_)
            return all_failed(std::move(trip.error()).context(std::string(OUT_OF_TIME)));
        return all_failed(std::move(trip.error()));
    }
    // Dropped answers use up the connection's allowance; min keeps the subtraction from going
    // below zero. For example, 64 MiB left minus 10 MiB dropped leaves 54 MiB. The flag tells the
    // caller to retry in smaller batches.
    if (trip->dropped_bytes) {
        max_dropped_reply_bytes_ -= std::min(max_dropped_reply_bytes_, *trip->dropped_bytes);
        answer_over_cap_ = true;
        return all_failed(
            Error("the answers to one request took more than " + std::to_string(max_batch_reply_bytes_) + " bytes"));
    }
    // A server error is checked after the dropped-bytes case and returned with the server's
    // message, without touching last_failure_.
    if (trip->server_error) return fail(std::move(trip->server_error->error));
    if (trip->refused) return all_failed(std::move(*trip->refused));
    return {};
}

Result<ServerVersion> Client::server_version(std::string_view client_name, std::string_view protocol) {
    std::vector<ServerVersion> out;
    const Call calls[] = {{"server.version", {text(client_name), text(protocol)}}};
    if (auto done = exchange(calls, collect(out, std::size(calls), detail::check_version)); !done)
        return fail(done.error());
    // front() is valid here because the exchange succeeded and collect sized out to the one call.
    return std::move(out.front());
}

Result<btc::Bytes> Client::block_header(std::uint32_t height) {
    const std::uint32_t heights[] = {height};
    auto headers = batch_block_header(heights);
    if (!headers) return fail(headers.error());
    return std::move(headers->front());
}

Result<std::vector<btc::Bytes>> Client::batch_block_header(std::span<const std::uint32_t> heights) {
    std::vector<Call> calls;
    // Empty heights give no calls; the result is then an empty vector, provided the round trip
    // succeeds.
    for (std::uint32_t height : heights) calls.push_back({"blockchain.block.header", {number(height)}});
    std::vector<btc::Bytes> out;
    if (auto done = exchange(calls, collect(out, std::size(calls), detail::check_header)); !done)
        return fail(done.error());
    return out;
}

Result<TipHeader> Client::headers_subscribe() {
    std::vector<TipHeader> out;
    const Call calls[] = {{"blockchain.headers.subscribe", {}}};
    if (auto done = exchange(calls, collect(out, std::size(calls), detail::check_tip)); !done)
        return fail(done.error());
    return std::move(out.front());
}

Result<std::vector<HistoryEntry>> Client::script_get_history(const btc::Script& script) {
    auto histories = batch_script_get_history(std::span(&script, 1));
    if (!histories) return fail(histories.error());
    return std::move(histories->front());
}

Result<std::vector<std::vector<HistoryEntry>>> Client::batch_script_get_history(std::span<const btc::Script> scripts,
                                                                                std::size_t per_line) {
    std::vector<Call> calls;
    for (const btc::Script& script : scripts) {
        calls.push_back({"blockchain.scripthash.get_history", {text(script_hash_hex(script))}});
    }
    std::vector<std::vector<HistoryEntry>> out;
    if (auto done = exchange(calls, collect(out, std::size(calls), detail::check_history), per_line); !done)
        return fail(done.error());
    return out;
}

Result<std::vector<ScriptStatus>> Client::batch_script_subscribe(std::span<const btc::Script> scripts,
                                                                 std::size_t per_line) {
    std::vector<Call> calls;
    for (const btc::Script& script : scripts)
        calls.push_back({"blockchain.scripthash.subscribe", {text(script_hash_hex(script))}});
    std::vector<ScriptStatus> out;
    if (auto done = exchange(calls, collect(out, std::size(calls), detail::check_status), per_line); !done)
        return fail(done.error());
    return out;
}

Result<btc::Bytes> Client::transaction_get(const btc::Hash256& txid) {
    auto transactions = batch_transaction_get(std::span(&txid, 1));
    if (!transactions) return fail(transactions.error());
    return std::move(transactions->front());
}

Result<std::vector<btc::Bytes>> Client::batch_transaction_get(std::span<const btc::Hash256> txids) {
    std::vector<Call> calls;
    for (const btc::Hash256& txid : txids) calls.push_back({"blockchain.transaction.get", {txid_param(txid)}});
    std::vector<btc::Bytes> out;
    if (auto done = exchange(calls, collect(out, std::size(calls), detail::check_transaction)); !done) {
        return fail(done.error());
    }
    return out;
}

Result<MerkleBranch> Client::transaction_get_merkle(const btc::Hash256& txid, std::uint32_t height) {
    std::vector<MerkleBranch> out;
    const Call calls[] = {{"blockchain.transaction.get_merkle", {txid_param(txid), number(height)}}};
    // The asked height is passed along, so the branch is checked against it.
    auto check = [height](json::Reader& result) { return detail::check_merkle(result, height); };
    if (auto done = exchange(calls, collect(out, std::size(calls), check)); !done) return fail(done.error());
    return std::move(out.front());
}

Result<PositionedTxid> Client::transaction_id_from_pos(std::uint32_t height, std::uint32_t pos) {
    std::vector<PositionedTxid> out;
    // The true flag asks the server to include the merkle branch with the txid.
    const Call calls[] = {{"blockchain.transaction.id_from_pos", {number(height), number(pos), json::Value(true)}}};
    if (auto done = exchange(calls, collect(out, std::size(calls), detail::check_id_from_pos)); !done)
        return fail(done.error());
    return std::move(out.front());
}

Result<std::pair<std::vector<MerkleBranch>, std::vector<btc::Bytes>>> Client::batch_merkle_and_headers(
    std::span<const std::pair<btc::Hash256, std::uint32_t>> proofs, std::span<const std::uint32_t> heights) {
    std::vector<Call> calls;
    for (const auto& [txid, height] : proofs)
        calls.push_back({"blockchain.transaction.get_merkle", {txid_param(txid), number(height)}});
    for (std::uint32_t height : heights) calls.push_back({"blockchain.block.header", {number(height)}});
    std::pair<std::vector<MerkleBranch>, std::vector<btc::Bytes>> out;
    out.first.resize(proofs.size());
    out.second.resize(heights.size());
    // Results are split by index: indices below proofs.size() are merkle branches, and the rest
    // are headers. For example, with 2 proofs and 3 heights, index 3 fills header slot 1.
    auto check = [&](std::size_t index, json::Reader& result) -> Result<void> {
        if (index < proofs.size()) {
            auto branch = detail::check_merkle(result, proofs[index].second);
            if (!branch) return fail(branch.error());
            out.first[index] = std::move(*branch);
        } else {
            auto header = detail::check_header(result);
            if (!header) return fail(header.error());
            out.second[index - proofs.size()] = std::move(*header);
        }
        return {};
    };
    // No per_line is passed, so all the calls go out as one request line.
    if (auto done = exchange(calls, check); !done) return fail(done.error());
    return out;
}

Result<btc::Hash256> Client::transaction_broadcast(btc::ByteSpan raw) {
    std::vector<btc::Hash256> out;
    const Call calls[] = {{"blockchain.transaction.broadcast", {text(btc::to_hex(raw))}}};
    if (auto done = exchange(calls, collect(out, std::size(calls), detail::check_txid)); !done)
        return fail(done.error());
    return out.front();
}

Result<double> Client::estimate_fee(std::uint32_t blocks) {
    const std::uint32_t targets[] = {blocks};
    auto rates = batch_estimate_fee(targets);
    if (!rates) return fail(rates.error());
    // A server's -1 (no estimate) passes through unchanged.
    return rates->front();
}

Result<std::vector<double>> Client::batch_estimate_fee(std::span<const std::uint32_t> targets) {
    std::vector<Call> calls;
    for (std::uint32_t target : targets) calls.push_back({"blockchain.estimatefee", {number(target)}});
    std::vector<double> out;
    if (auto done = exchange(calls, collect(out, std::size(calls), detail::check_fee)); !done)
        return fail(done.error());
    return out;
}

}  // namespace orvane::electrum
