/*
 * Turns a finished hwi process into a reply the commands may read, or into an error text. run_hwi
 * checks the exit status and the capture bound, then reads the output once through reply_entry for
 * an "error" key. reply_entry parses the whole text as one JSON value and keeps only a string or
 * boolean under the requested key.
 */
#include "core/hwi_reply.hpp"

#include <functional>
#include <set>

#include "orvane/json/reader.hpp"
#include "orvane/json/record.hpp"
#include "orvane/shorten.hpp"

namespace orvane {
namespace {

constexpr const char* HWI_FAILED = "HWI завершился с ошибкой. Проверьте подключение и состояние устройства.";
constexpr const char* HWI_INVALID_RESPONSE = "HWI вернул некорректный ответ";

// Any other kind of value, such as a number or null, is skipped and leaves both fields of the
// entry unset.
[[nodiscard]] Result<void> read_entry_value(json::Reader& r, ReplyEntry& entry) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::string) {
        auto text = r.read_string();
        if (!text) return fail(text.error());
        entry.string = std::string(*text);
        return {};
    }
    if (*kind == json::Kind::boolean) {
        auto value = r.read_bool();
        if (!value) return fail(value.error());
        entry.boolean = *value;
        return {};
    }
    return r.skip_value();
}

}  // namespace

Result<std::optional<ReplyEntry>> reply_entry(std::string_view json, std::string_view key) {
    return json::parse_document(json, [key](json::Reader& r) -> Result<std::optional<ReplyEntry>> {
        auto kind = r.peek();
        if (!kind) return fail(kind.error());
        if (*kind != json::Kind::object) {
            // A value that is not an object is still read through, so that the document is
            // consumed as one value; a bare array gives no entry and no error.
            if (auto skipped = r.skip_value(); !skipped) return fail(skipped.error());
            return std::optional<ReplyEntry>();
        }
        ReplyEntry entry;
        std::set<std::string, std::less<>> seen;
        auto read = json::read_map(r, "a map", [&](std::string_view name, json::Reader& value) -> Result<void> {
            // Every key is recorded, not only `key`, so a key named twice anywhere in the object
            // fails the whole reply.
            if (!seen.emplace(name).second) {
                return fail(value.error("duplicate field `" + shorten_for_message(name) + "`"));
            }
            if (name == key) return read_entry_value(value, entry);
            return value.skip_value();
        });
        if (!read) return fail(read.error());
        return std::optional<ReplyEntry>(std::move(entry));
    });
}

Result<HwiReply> run_hwi(const FinishedProcess& process) {
    if (!process.success()) return fail(HWI_FAILED);
    // A reply cut at the capture bound is not the tool's whole answer, so it
    // is refused like any other reply that is not one JSON value.
    if (process.standard_output.overflowed) return fail(HWI_INVALID_RESPONSE);
    const std::string& output = process.standard_output.bytes;
    auto error = reply_entry(output, "error");
    if (!error) return fail(std::move(error.error()).context(HWI_INVALID_RESPONSE));
    // An "error" holding something other than a string, such as false or null, is not taken for a
    // refusal.
    if (*error && (*error)->string)
        return fail("HWI: " + shorten_for_message(*(*error)->string, MAX_PEER_MESSAGE_BYTES));
    return HwiReply{output};
}

}  // namespace orvane
