/*
 * Duration wraps a nanosecond count, and Instant counts nanoseconds since its SteadyClock was
 * built.
 */
#include "orvane/gui/clock.hpp"

namespace orvane::gui {

std::uint64_t Duration::whole_secs() const { return static_cast<std::uint64_t>(value.count() / 1'000'000'000); }

std::uint32_t Duration::subsec_nanos() const { return static_cast<std::uint32_t>(value.count() % 1'000'000'000); }

float Duration::as_secs_f32() const {
    return static_cast<float>(whole_secs()) + static_cast<float>(subsec_nanos()) / 1e9f;
}

bool Duration::more_than_secs(std::uint64_t n) const {
    // Example: for 2.5 s with n 2 this is true; for exactly 2 s it is false.
    return whole_secs() > n || (whole_secs() == n && subsec_nanos() != 0);
}

Duration Instant::since(Instant earlier) const {
    // An earlier instant that is not earlier gives a zero duration rather than a negative one.
    if (earlier.since_start >= since_start) return {};
    return {since_start - earlier.since_start};
}

SteadyClock::SteadyClock() : start_(std::chrono::steady_clock::now()) {}

Instant SteadyClock::now() const {
    return {std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)};
}

}  // namespace orvane::gui
