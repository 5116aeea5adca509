#include "json_rpc.hpp"

#include <string>

#include "orvane/json/writer.hpp"
#include "orvane/shorten.hpp"

namespace orvane::electrum::detail {

namespace {

// Servers push header notifications after a subscription; more than this
// many between two answers is a server flooding us rather than informing us.
constexpr std::size_t MAX_SKIPPED_NOTIFICATIONS = 1000;

std::string request_line(std::uint64_t first_id, std::span<const Client::Call> calls) {
    std::string line;
    json::Writer writer(line);
    if (calls.size() > 1) writer.begin_array();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        writer.begin_object();
        writer.key("jsonrpc");
        writer.string("2.0");
        writer.key("id");
        writer.u64(first_id + i);
        writer.key("method");
        writer.string(calls[i].method);
        writer.key("params");
        writer.begin_array();
        for (const json::Value& param : calls[i].params) json::write_value(writer, param);
        writer.end_array();
        writer.end_object();
    }
    if (calls.size() > 1) writer.end_array();
    line += '\n';
    return line;
}

bool is_notification(const json::Value& message) {
    const json::Value* id = message.find("id");
    return message.find("method") != nullptr && (id == nullptr || id->is_null());
}

class Collector {
public:
    Collector(std::uint64_t first_id, std::size_t count) : first_id_(first_id), answers_(count) {}

    bool complete() const { return answered_ == answers_.size(); }

    Result<void> take(json::Value reply) {
        if (reply.as_object() == nullptr) return fail("a reply in a batch is not an object");
        const json::Value* id = reply.find("id");
        const std::uint64_t* number = id != nullptr ? id->as_u64() : nullptr;
        if (number == nullptr || *number < first_id_ || *number - first_id_ >= answers_.size()) {
            return fail("a reply answers no request that was sent");
        }
        std::optional<json::Value>& slot = answers_[*number - first_id_];
        if (slot) return fail("two replies answer the same request");
        if (const json::Value* error = reply.find("error"); error != nullptr && !error->is_null()) {
            if (!server_error_) server_error_ = ServerError{server_error_text(*error)};
            slot.emplace();  // answered; the server error is reported instead of any result
        } else if (const json::Value* result = reply.find("result"); result != nullptr) {
            slot = *result;
        } else {
            return fail("a reply carries neither a result nor an error");
        }
        ++answered_;
        return {};
    }

    RoundTrip finish() && {
        RoundTrip trip;
        trip.server_error = std::move(server_error_);
        if (!trip.server_error) {
            for (auto& answer : answers_) trip.results.push_back(std::move(*answer));
        }
        return trip;
    }

private:
    std::uint64_t first_id_;
    std::vector<std::optional<json::Value>> answers_;
    std::size_t answered_ = 0;
    std::optional<ServerError> server_error_;
};

}  // namespace

Error server_error_text(const json::Value& error) {
    std::string text;
    if (const std::string* message = error.as_string()) {
        text = *message;
    } else if (const json::Value* member = error.find("message"); member != nullptr && member->as_string()) {
        text = *member->as_string();
    } else {
        text = json::to_string(error);
    }
    return Error(std::string(SERVER_ERROR_PREFIX) + shorten_for_message(text, MAX_PEER_MESSAGE_BYTES));
}

Result<RoundTrip> round_trip(TlsStream& stream, std::uint64_t& next_id, std::span<const Client::Call> calls) {
    if (calls.empty()) return RoundTrip{};
    const std::uint64_t first_id = next_id;
    next_id += calls.size();
    if (auto sent = stream.write(request_line(first_id, calls)); !sent) return std::unexpected(sent.error());

    Collector collector(first_id, calls.size());
    std::size_t skipped = 0;
    const auto deadline = stream.reply_deadline();
    while (!collector.complete()) {
        auto line = stream.read_line(deadline);
        if (!line) return std::unexpected(line.error());
        auto message = json::parse_value(*line);
        if (!message) return fail(message.error().context("unreadable reply"));
        if (const json::Value::Array* replies = message->as_array()) {
            for (const json::Value& reply : *replies) {
                if (is_notification(reply)) continue;
                if (auto taken = collector.take(reply); !taken) return std::unexpected(taken.error());
            }
        } else if (message->as_object() != nullptr) {
            if (is_notification(*message)) {
                if (++skipped > MAX_SKIPPED_NOTIFICATIONS) return fail("too many notifications from the server");
                continue;
            }
            if (auto taken = collector.take(std::move(*message)); !taken) return std::unexpected(taken.error());
        } else {
            return fail("a reply is neither an object nor an array");
        }
    }
    return std::move(collector).finish();
}

}  // namespace orvane::electrum::detail
