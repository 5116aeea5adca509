#pragma once

#include <chrono>
#include <string>

#include "orvane/error.hpp"
#include "test_process/child_process.hpp"

namespace orvane::testing {

// An X server of a test's own, on the display it picked itself (-displayfd),
// so that tests running side by side never share one.
class Xvfb {
public:
    // `log` receives its standard error.
    [[nodiscard]] static Result<Xvfb> start(const std::string& log, const std::string& screen = "1400x960x24",
                                            std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // ":N"
    const std::string& display() const { return display_; }
    pid_t pid() const { return process_.pid(); }

private:
    Xvfb(ChildProcess process, std::string display) : process_(std::move(process)), display_(std::move(display)) {}

    ChildProcess process_;
    std::string display_;
};

}  // namespace orvane::testing
