#pragma once

#include <chrono>
#include <cstdint>

namespace orvane::gui {

// A span of monotonic time, kept as whole seconds and nanoseconds so that
// rules such as "more than N seconds" can be decided exactly.
struct Duration {
    std::chrono::nanoseconds value{0};

    std::uint64_t whole_secs() const;
    std::uint32_t subsec_nanos() const;
    // Whole seconds plus nanoseconds / 1e9, computed in single precision.
    float as_secs_f32() const;
    // Whole seconds above n, or exactly n with a non-zero fraction.
    bool more_than_secs(std::uint64_t n) const;
    // At least n whole seconds (the fraction does not count).
    bool at_least_secs(std::uint64_t n) const { return whole_secs() >= n; }
    friend auto operator<=>(const Duration&, const Duration&) = default;
};

// A reading of the monotonic frame clock.
struct Instant {
    std::chrono::nanoseconds since_start{0};

    // The time from `earlier` to this instant; zero when `earlier` is later.
    Duration since(Instant earlier) const;
    Instant operator+(std::chrono::nanoseconds d) const { return {since_start + d}; }
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

// The source of frame time. The window uses the steady clock; tests drive a fake one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    // The real time to sleep while `d` of this clock passes (a clock for
    // tests may run faster than the wall).
    virtual std::chrono::nanoseconds real_time_of(Duration d) const { return d.value; }
};

class SteadyClock final : public Clock {
public:
    SteadyClock();
    Instant now() const override;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace orvane::gui
