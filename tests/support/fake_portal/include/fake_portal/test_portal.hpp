#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_portal/fake_portal.hpp"
#include "fake_portal/private_bus.hpp"
#include "temp_dir.hpp"

namespace orvane::testing {

// For a test of the program's own code: a private session bus with the fake
// portal on it, which the code under test finds through
// DBUS_SESSION_BUS_ADDRESS while this object lives. The bus and the portal
// are system programs: meanwhile PATH names the system's folders, whatever a
// test narrowed it to before.
class TestPortal {
public:
    // Starts the bus and, unless `answers` is empty, the portal on it giving
    // those answers (see FakePortal); a failure fails the test.
    void start(const std::vector<std::string>& answers) {
        path_.emplace("PATH", "/usr/bin:/bin");
        auto bus = PrivateBus::start(dir_.path());
        ASSERT_TRUE(bus) << bus.error().text();
        bus_ = std::move(*bus);
        if (!answers.empty()) {
            auto portal = FakePortal::start(*bus_, answers, dir_.path());
            ASSERT_TRUE(portal) << portal.error().text();
            portal_ = std::move(*portal);
        }
        address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    }

    // Every call the portal received, in order; a failure to read them fails
    // the test (and gives none).
    std::vector<PortalCall> calls() const {
        auto calls = portal_->calls();
        EXPECT_TRUE(calls) << calls.error().text();
        return calls ? *calls : std::vector<PortalCall>{};
    }

    // Ends the portal, as one that crashes would; the bus stays.
    void stop_portal() { portal_->stop(); }
    // Ends the bus itself.
    void stop_bus() { bus_.reset(); }
    const PrivateBus& bus() const { return *bus_; }

private:
    TempDir dir_;
    std::optional<ScopedVariable> path_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<FakePortal> portal_;
    std::optional<ScopedVariable> address_;
};

}  // namespace orvane::testing
