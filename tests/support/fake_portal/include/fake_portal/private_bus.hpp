#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/error.hpp"
#include "test_process/child_process.hpp"

namespace orvane::testing {

// A D-Bus session bus of a test's own (dbus-daemon), ended by its process id.
class PrivateBus {
public:
    enum class Services : std::uint8_t {
        // No service starts on demand: a call to a name nobody owns fails at
        // once, instead of starting the desktop's real portal.
        none,
        // The standard session configuration, with the installed services.
        installed,
    };

    // `dir` holds the socket and the configuration; `environment_changes`
    // (see environment_with) is the daemon's environment, which the services
    // it starts inherit.
    [[nodiscard]] static Result<std::unique_ptr<PrivateBus>> start(
        const std::filesystem::path& dir, Services services = Services::none,
        const std::vector<std::string>& environment_changes = {});

    const std::string& address() const { return address_; }
    // "DBUS_SESSION_BUS_ADDRESS=<address>", for a child's environment.
    std::string environment_entry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
    // Waits until someone owns `name` on the bus.
    [[nodiscard]] Result<void> wait_for_name(const std::string& name, std::chrono::milliseconds timeout) const;

private:
    PrivateBus(ChildProcess daemon, std::string address) : daemon_(std::move(daemon)), address_(std::move(address)) {}

    ChildProcess daemon_;
    std::string address_;
};

// Sets an environment variable of this process for a scope (unsets it for
// nullopt) and restores the earlier state afterwards. The code under test
// finds the session bus through DBUS_SESSION_BUS_ADDRESS this way.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace orvane::testing
