#pragma once

#include <chrono>

#include "orvane/gui/clock.hpp"

namespace orvane::testing {

// A frame clock that runs `rate` times faster than the steady clock, and
// sleeps accordingly shorter.
class ScaledClock final : public gui::Clock {
public:
    explicit ScaledClock(double rate) : rate_(rate) {}
    gui::Instant now() const override {
        auto real = steady_.now().since_start;
        return {std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(real.count()) * rate_))};
    }
    std::chrono::nanoseconds real_time_of(gui::Duration d) const override {
        return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(d.value.count()) / rate_));
    }

private:
    gui::SteadyClock steady_;
    double rate_;
};

}  // namespace orvane::testing
