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

// Keeps track of which calls have their answer and hands each result on.
class Collector {
public:
    Collector(std::uint64_t first_id, std::size_t count, const ResultSink& sink)
        : first_id_(first_id), answered_(count, false), sink_(sink) {}

    bool complete() const { return count_ == answered_.size(); }
    bool none_answered() const { return count_ == 0; }

    Result<void> take(const json::Value& reply) {
        if (reply.as_object() == nullptr) return fail("a reply in a batch is not an object");
        const json::Value* id = reply.find("id");
        const std::uint64_t* number = id != nullptr ? id->as_u64() : nullptr;
        if (number == nullptr || *number < first_id_ || *number - first_id_ >= answered_.size()) {
            return fail("a reply answers no request that was sent");
        }
        const std::size_t index = static_cast<std::size_t>(*number - first_id_);
        if (answered_[index]) return fail("two replies answer the same request");
        if (const json::Value* error = reply.find("error"); error != nullptr && !error->is_null()) {
            if (!trip_.server_error) trip_.server_error = ServerError{server_error_text(*error)};
        } else if (const json::Value* result = reply.find("result"); result != nullptr) {
            // Once the answer as a whole is known to fail, the rest is only read.
            if (!trip_.server_error && !trip_.refused) {
                if (auto taken = sink_(index, *result); !taken) trip_.refused = std::move(taken.error());
            }
        } else {
            return fail("a reply carries neither a result nor an error");
        }
        answered_[index] = true;
        ++count_;
        return {};
    }

    RoundTrip finish() && { return std::move(trip_); }

private:
    std::uint64_t first_id_;
    std::vector<bool> answered_;
    std::size_t count_ = 0;
    const ResultSink& sink_;
    RoundTrip trip_;
};

// One line: a single message, or a batch whose elements are read and handed
// on one at a time.
Result<void> take_line(std::string_view line, Collector& collector, std::size_t& skipped) {
    json::Reader reader(line);
    auto kind = reader.peek();
    if (!kind) return fail(kind.error().context("unreadable reply"));
    if (*kind == json::Kind::array) {
        if (auto opened = reader.begin_array(); !opened) return fail(opened.error().context("unreadable reply"));
        for (;;) {
            auto more = reader.next_element();
            if (!more) return fail(more.error().context("unreadable reply"));
            if (!*more) break;
            auto reply = json::read_value(reader);
            if (!reply) return fail(reply.error().context("unreadable reply"));
            if (is_notification(*reply)) continue;
            if (auto taken = collector.take(*reply); !taken) return taken;
        }
        if (auto finished = reader.finish(); !finished) return fail(finished.error().context("unreadable reply"));
        return {};
    }
    if (*kind != json::Kind::object) return fail("a reply is neither an object nor an array");
    auto message = json::read_value(reader);
    if (!message) return fail(message.error().context("unreadable reply"));
    if (auto finished = reader.finish(); !finished) return fail(finished.error().context("unreadable reply"));
    if (is_notification(*message)) {
        if (++skipped > MAX_SKIPPED_NOTIFICATIONS) return fail("too many notifications from the server");
        return {};
    }
    return collector.take(*message);
}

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

Result<RoundTrip> round_trip(TlsStream& stream, std::uint64_t& next_id, std::span<const Client::Call> calls,
                             const ResultSink& sink, const RoundTripLimits& limits) {
    if (calls.empty()) return RoundTrip{};
    const std::uint64_t first_id = next_id;
    next_id += calls.size();
    if (auto sent = stream.write(request_line(first_id, calls)); !sent) return fail(sent.error());

    Collector collector(first_id, calls.size(), sink);
    std::size_t skipped = 0;
    std::size_t bytes_left = limits.max_bytes;
    auto too_many_bytes = [&] {
        return fail("the answers to one request took more than " + std::to_string(limits.max_bytes) + " bytes");
    };
    while (!collector.complete()) {
        if (bytes_left == 0) return too_many_bytes();
        std::string line;
        if (calls.size() > 1 && collector.none_answered() && limits.max_dropped_bytes > 0) {
            // A batch is answered by one array line; one over the cap can be
            // dropped whole, and the connection used again.
            auto read = stream.read_or_drop_line(limits.deadline, bytes_left - 1, limits.max_dropped_bytes);
            if (!read) return fail(read.error());
            if (const auto* dropped = std::get_if<DroppedLine>(&*read)) {
                if (dropped->first == '[') {
                    RoundTrip trip;
                    trip.dropped_bytes = dropped->bytes;
                    return trip;
                }
                // Answers split over lines: the rest would still come.
                stream.close();
                return too_many_bytes();
            }
            line = std::move(std::get<std::string>(*read));
        } else {
            auto read = stream.read_line(limits.deadline, bytes_left - 1);
            if (!read) return fail(read.error());
            line = std::move(*read);
        }
        bytes_left -= line.size() + 1;
        if (auto taken = take_line(line, collector, skipped); !taken) return fail(taken.error());
    }
    return std::move(collector).finish();
}

}  // namespace orvane::electrum::detail
