/*
 * Sends a list of JSON-RPC calls over a TLS stream and gathers the answers, which may come in any
 * order, by matching each answer's id. round_trip reserves consecutive ids from next_id, writes
 * every request line built by request_line in one write, and then reads reply lines until each
 * call is answered. Each line goes through take_line, which turns it into Message records with
 * read_message. Each record then goes to a Collector, which tracks which ids are answered and
 * passes each result's raw text to the sink. A byte budget, a notification counter and the
 * Collector's answered flags live for one round trip only.
 */
#include "json_rpc.hpp"

#include <algorithm>
#include <string>

#include "orvane/json/record.hpp"
#include "orvane/json/writer.hpp"
#include "orvane/shorten.hpp"

namespace orvane::electrum::detail {

namespace {

// Servers push header notifications after a subscription; more than this
// many between two answers is a server flooding us rather than informing us.
constexpr std::size_t MAX_SKIPPED_NOTIFICATIONS = 1000;

// Builds one request line: a bare object for a single call, or an array for several, with ids
// counting up from first_id, so first_id 7 and three calls give ids 7, 8 and 9.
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
    // The newline ends the request, because replies are also read one line at a time.
    line += '\n';
    return line;
}

// What a message says, read as a record without building a tree of its
// result: the result's text is kept and read by the caller's typed check
// once the id has said which call it answers, whatever the order of the keys.
struct Message {
    bool has_method = false;
    // Starts true so that a missing id counts as absent. A present id that is not null clears it
    // even when it yields no number.
    bool id_absent_or_null = true;
    std::optional<std::uint64_t> id;   // a whole number that fits 64 bits
    std::optional<json::Value> error;  // a non-null error, kept whole for its text
    std::optional<std::string_view> result;

    bool is_notification() const { return has_method && id_absent_or_null; }
};

// A null id is consumed and leaves the id absent. A string, or a number such as -1 or 1.5, marks
// the id as present but leaves `id` empty, so the Collector refuses that message as answering no
// request.
[[nodiscard]] Result<void> read_id(json::Reader& r, Message& message) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::null) return r.read_null();
    message.id_absent_or_null = false;
    if (*kind != json::Kind::number) return r.skip_value();
    auto id = json::read_value(r);
    if (!id) return fail(id.error());
    if (const std::uint64_t* number = id->as_u64()) message.id = *number;
    return {};
}

Result<Message> read_message(json::Reader& r) {
    Message message;
    auto read = json::read_struct(
        r, "JSON-RPC message",
        json::field("id", json::Need::optional, [&message](json::Reader& reader) { return read_id(reader, message); }),
        json::field("method", json::Need::optional,
                    [&message](json::Reader& reader) {
                        message.has_method = true;
                        return reader.skip_value();
                    }),
        json::field("error", json::Need::optional,
                    [&message](json::Reader& reader) -> Result<void> {
                        auto error = json::read_value(reader);
                        if (!error) return fail(error.error());
                        // An explicit null error counts as no error, so `"error": null` beside a
                        // result is read as a result.
                        if (error->is_null()) {
                            message.error.reset();
                        } else {
                            message.error = std::move(*error);
                        }
                        return {};
                    }),
        json::field("result", json::Need::optional, [&message](json::Reader& reader) -> Result<void> {
            // The result is kept as raw text and is not parsed here; the sink reads it only after
            // the id has chosen the call.
            auto text = reader.read_raw_value();
            if (!text) return fail(text.error());
            message.result = *text;
            return {};
        }));
    if (!read) return fail(read.error());
    return message;
}

// Keeps track of which calls have their answer and hands each result on.
class Collector {
public:
    // The sink is held by reference and must outlive the Collector; answered_ has one false flag
    // per call.
    Collector(std::uint64_t first_id, std::size_t count, const ResultSink& sink)
        : first_id_(first_id), answered_(count, false), sink_(sink) {}

    bool complete() const { return count_ == answered_.size(); }
    bool none_answered() const { return count_ == 0; }

    [[nodiscard]] Result<void> take(const Message& reply) {
        // The range is checked before subtracting, so the subtraction cannot wrap. With first_id 7
        // and three calls, id 10 gives 10 - 7 = 3 >= 3 and is refused.
        if (!reply.id || *reply.id < first_id_ || *reply.id - first_id_ >= answered_.size()) {
            return fail("a reply answers no request that was sent");
        }
        const std::size_t index = static_cast<std::size_t>(*reply.id - first_id_);
        if (answered_[index]) return fail("two replies answer the same request");
        // Only the first server error in arrival order is kept, and the call still counts as
        // answered.
        if (reply.error) {
            if (!trip_.server_error) trip_.server_error = ServerError{server_error_text(*reply.error)};
        } else if (reply.result) {
            // Once the answer as a whole is known to fail, the rest is only read.
            if (!trip_.server_error && !trip_.refused) {
                json::Reader result(*reply.result);
                // Only the first refusal is kept; after it, or after a server error, later results
                // are marked answered but never reach the sink.
                if (auto taken = sink_(index, result); !taken) trip_.refused = std::move(taken.error());
            }
        } else {
            return fail("a reply carries neither a result nor an error");
        }
        // Flags and count change only on a first valid answer, so complete() becomes true exactly
        // when every index has been answered once.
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
[[nodiscard]] Result<void> take_line(std::string_view line, Collector& collector, std::size_t& skipped) {
    // Wraps reader and parse failures with "unreadable reply" context; structural refusals below
    // are returned without it.
    auto unreadable = [](Error error) { return fail(std::move(error).context("unreadable reply")); };
    json::Reader reader(line);
    auto kind = reader.peek();
    if (!kind) return unreadable(kind.error());
    if (*kind == json::Kind::array) {
        if (auto opened = reader.begin_array(); !opened) return unreadable(opened.error());
        for (;;) {
            auto more = reader.next_element();
            if (!more) return unreadable(more.error());
            if (!*more) break;
            auto element = reader.peek();
            if (!element) return unreadable(element.error());
            if (*element != json::Kind::object) {
                // The element is skipped before failing, so the line's reader stays consistent.
                if (auto skipped_element = reader.skip_value(); !skipped_element)
                    return unreadable(skipped_element.error());
                return fail("a reply in a batch is not an object");
            }
            auto reply = read_message(reader);
            if (!reply) return unreadable(reply.error());
            // Notifications inside a batch are skipped without adding to `skipped`.
            if (reply->is_notification()) continue;
            if (auto taken = collector.take(*reply); !taken) return taken;
        }
        // After the array closes, the line must pass the reader's finish check.
        if (auto finished = reader.finish(); !finished) return unreadable(finished.error());
        return {};
    }
    if (*kind != json::Kind::object) return fail("a reply is neither an object nor an array");
    auto message = read_message(reader);
    if (!message) return unreadable(message.error());
    if (auto finished = reader.finish(); !finished) return unreadable(finished.error());
    if (message->is_notification()) {
        // The counter is raised before comparing, so the 1001st notification of one round trip
        // fails it.
        if (++skipped > MAX_SKIPPED_NOTIFICATIONS) return fail("too many notifications from the server");
        return {};
    }
    return collector.take(*message);
}

}  // namespace

// A string error is used as is. An object with a string "message" uses that message. Anything else
// is written out as JSON text. The result is shortened and given the prefix.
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
                             std::size_t per_line, const ResultSink& sink, const RoundTripLimits& limits) {
    if (calls.empty()) return RoundTrip{};
    // Ids are reserved before sending, so a failed write still never lets a later round trip reuse
    // them.
    const std::uint64_t first_id = next_id;
    next_id += calls.size();
    if (per_line == 0) per_line = calls.size();
    std::string request;
    std::size_t lines = 0;
    // With five calls and per_line 2, the lines carry ids first, first+2 and first+4 with 2, 2 and
    // 1 calls, and `lines` ends at 3.
    for (std::size_t at = 0; at < calls.size(); at += per_line, ++lines)
        request += request_line(first_id + at, calls.subspan(at, std::min(per_line, calls.size() - at)));
    if (auto sent = stream.write(request); !sent) return fail(sent.error());

    Collector collector(first_id, calls.size(), sink);
    std::size_t skipped = 0;
    std::size_t bytes_left = limits.max_bytes;
    auto too_many_bytes = [&] {
        return fail("the answers to one request took more than " + std::to_string(limits.max_bytes) + " bytes");
    };
    while (!collector.complete()) {
        // The budget is spent while answers are still missing.
        if (bytes_left == 0) return too_many_bytes();
        std::string line;
        // Dropping is tried only for one request line of several calls (an array answer), before
        // anything is answered, and only when dropping is allowed.
        if (lines == 1 && calls.size() > 1 && collector.none_answered() && limits.max_dropped_bytes > 0) {
            // A batch is answered by one array line; one over the cap can be
            // dropped whole, and the connection used again.
            auto read = stream.read_or_drop_line(limits.deadline, bytes_left - 1, limits.max_dropped_bytes);
            if (!read) return fail(read.error());
            if (const auto* dropped = std::get_if<DroppedLine>(&*read)) {
                // An array line is a whole batch answer; the round trip ends with only
                // dropped_bytes set, and no answer is handed on.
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
        // The line and its newline are charged, e.g. a 99-byte line costs 100 from the budget.
        bytes_left -= line.size() + 1;
        if (auto taken = take_line(line, collector, skipped); !taken) return fail(taken.error());
    }
    return std::move(collector).finish();
}

}  // namespace orvane::electrum::detail
