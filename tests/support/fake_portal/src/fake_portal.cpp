/*
 * Starts the fake portal script as a child process on a private bus and reads back the calls it
 * recorded. start passes the record path and each answer as arguments and gives the child the bus
 * address. It then waits for the script's "ready" line before handing over the process. calls
 * later parses the JSON file at that path into PortalCall values. recorded_bytes and
 * recorded_filters build the JSON shapes the script records, so tests can compare recorded options
 * against them.
 */
#include "fake_portal/fake_portal.hpp"

#include <fstream>
#include <sstream>

namespace orvane::testing {
namespace {

constexpr auto START_TIMEOUT = std::chrono::seconds(30);

[[nodiscard]] Result<std::string> string_member(const json::Value& object, std::string_view key) {
    const json::Value* member = object.find(key);
    // A missing key and a key whose value is not a string both fail, and the error names the key.
    if (member == nullptr || member->as_string() == nullptr) return fail("record without " + std::string(key));
    return *member->as_string();
}

[[nodiscard]] Result<PortalCall> read_call(const json::Value& record) {
    PortalCall call;
    // The four string fields are filled in one loop through pointers into call; the first missing
    // or non-string field fails the whole record.
    for (auto [key, target] : {std::pair{"method", &call.method}, std::pair{"sender", &call.sender},
                               std::pair{"parent_window", &call.parent_window}, std::pair{"title", &call.title}}) {
        auto text = string_member(record, key);
        if (!text) return fail(text.error());
        *target = std::move(*text);
    }
    const json::Value* closed = record.find("closed");
    // A missing or non-boolean "closed" counts as false rather than as an error.
    call.closed = closed != nullptr && closed->as_bool() != nullptr && *closed->as_bool();
    const json::Value* options = record.find("options");
    if (options == nullptr || options->as_object() == nullptr) return fail("record without options");
    // Each option needs a string "type" and a "value" of any JSON kind; options keep the order in
    // which the parsed object yields them.
    for (const auto& [name, option] : *options->as_object()) {
        auto type = string_member(option, "type");
        const json::Value* value = option.find("value");
        if (!type || value == nullptr) return fail("option " + name + " without type or value");
        call.options.emplace_back(name, PortalOption{std::move(*type), *value});
    }
    return call;
}

}  // namespace

json::Value recorded_bytes(std::string_view text) {
    json::Value::Array bytes;
    // Going through unsigned char keeps bytes above 127 positive, so "ab" gives [97, 98, 0].
    for (unsigned char c : text) bytes.emplace_back(std::uint64_t{c});
    bytes.emplace_back(std::uint64_t{0});
    return json::Value(bytes);
}

json::Value recorded_filters(std::string_view name, const std::vector<std::string>& globs) {
    json::Value::Array patterns;
    for (const auto& glob : globs) {
        // Each glob becomes the pair [0, glob], the (us) struct as a list; the filter is then
        // [name, patterns], wrapped in a list of one.
        patterns.emplace_back(json::Value::Array{json::Value(std::uint64_t{0}), json::Value(glob)});
    }
    json::Value filter(json::Value::Array{json::Value(std::string(name)), json::Value(patterns)});
    return json::Value(json::Value::Array{filter});
}

// Linear search that returns the first option with that name, or nullptr; the pointer stays valid
// only while options is unchanged.
const PortalOption* PortalCall::option(std::string_view name) const {
    for (const auto& [key, value] : options) {
        if (key == name) return &value;
    }
    return nullptr;
}

Result<std::unique_ptr<FakePortal>> FakePortal::start(const PrivateBus& bus, const std::vector<std::string>& answers,
                                                      const std::filesystem::path& dir) {
    std::filesystem::path record = dir / "portal-calls.json";
    std::vector<std::string> argv = {"/usr/bin/python3", ORVANE_FAKE_PORTAL_SCRIPT, "--record", record.string()};
    for (const auto& answer : answers) {
        argv.push_back("--answer");
        argv.push_back(answer);
    }
    // Only the bus entry is added to the child's environment, so the script connects to the
    // private bus and not the desktop's.
    auto process = ChildProcess::start(argv, {{bus.environment_entry()}, true, {}});
    if (!process) return fail(process.error());
    auto ready = process->read_line(START_TIMEOUT);
    if (!ready) return fail(ready.error().context("the fake portal did not start"));
    // The script's first output line must be exactly "ready"; no line within START_TIMEOUT, or any
    // other line, fails start.
    if (*ready != "ready") return fail("the fake portal said " + *ready);
    return std::unique_ptr<FakePortal>(new FakePortal(std::move(*process), std::move(record)));
}

Result<std::vector<PortalCall>> FakePortal::calls() const {
    std::ifstream in(record_, std::ios::binary);
    // A record file that is absent or cannot be opened means no calls yet, not an error.
    if (!in) return std::vector<PortalCall>{};
    std::stringstream text;
    text << in.rdbuf();
    auto document = json::parse_value(text.str());
    if (!document) return fail(document.error());
    if (document->as_array() == nullptr) return fail("the call record is not a list");
    std::vector<PortalCall> calls;
    // One malformed record fails the whole read instead of being skipped.
    for (const json::Value& record : *document->as_array()) {
        auto call = read_call(record);
        if (!call) return fail(call.error());
        calls.push_back(std::move(*call));
    }
    return calls;
}

}  // namespace orvane::testing
