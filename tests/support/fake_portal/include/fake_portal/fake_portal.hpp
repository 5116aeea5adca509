#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_portal/private_bus.hpp"
#include "orvane/error.hpp"
#include "orvane/json/value.hpp"
#include "test_process/child_process.hpp"

namespace orvane::testing {

// One option of a recorded call: its D-Bus signature and its value as JSON
// (byte arrays as lists of numbers, structs as lists).
struct PortalOption {
    std::string type;
    json::Value value;
};

// One OpenFile or SaveFile call as the fake portal received it.
struct PortalCall {
    std::string method;
    std::string sender;
    std::string parent_window;
    std::string title;
    std::vector<std::pair<std::string, PortalOption>> options;
    bool closed = false;  // the caller called the request's Close

    const PortalOption* option(std::string_view name) const;
};

// How the fake portal records a NUL-terminated byte string (current_folder):
// the bytes of `text` and the NUL, as a list of numbers.
json::Value recorded_bytes(std::string_view text);
// How it records a filter list (a(sa(us))) of one filter with glob patterns.
json::Value recorded_filters(std::string_view name, const std::vector<std::string>& globs);

// The fake file-chooser portal (fake_portal.py) serving on a private bus. Each
// call gets the next of `answers` (the last one repeats); see the script for
// the answers it knows ("pick:/path", "cancel", "close", "never",
// "late:MS:/path", "twice:/path", ...).
class FakePortal {
public:
    [[nodiscard]] static Result<std::unique_ptr<FakePortal>> start(const PrivateBus& bus,
                                                                   const std::vector<std::string>& answers,
                                                                   const std::filesystem::path& dir);

    // Every call so far, in order.
    [[nodiscard]] Result<std::vector<PortalCall>> calls() const;
    // Ends the service, as a portal that crashes would.
    void stop() { process_.stop(); }

private:
    FakePortal(ChildProcess process, std::filesystem::path record)
        : process_(std::move(process)), record_(std::move(record)) {}

    ChildProcess process_;
    std::filesystem::path record_;
};

}  // namespace orvane::testing
