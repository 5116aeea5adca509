#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// The span of calendar dates format_time writes: years -262143 to 262142,
// as UNIX seconds (262142-12-31 23:59:59 UTC is the last).
inline constexpr std::int64_t FORMAT_TIME_MIN_SECONDS = -8'334'601'228'800;
inline constexpr std::int64_t FORMAT_TIME_MAX_SECONDS = 8'210'266'876'799;

// A UNIX time as a date and time in UTC for the current UI language:
// "02.01.1970 · 00:00 UTC" in Russian, "1970-01-02 · 00:00 UTC" in English
// (seconds dropped). 0 and times outside the calendar span are
// tr("Неизвестно"). The value is read as a signed 64-bit count, as stored.
std::string format_time(std::uint64_t unix_seconds);

// A long identifier cut in the middle: texts of 27 bytes and more become their
// first 12 bytes, "…" and their last 10 bytes (never inside a UTF-8
// character); shorter ones come back unchanged.
std::string shorten_middle(std::string_view text);

}  // namespace orvane
