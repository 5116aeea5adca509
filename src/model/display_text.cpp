/*
 * Turns stored UNIX times into calendar text and shortens long identifiers for display.
 * format_time checks the range, splits the seconds into whole days and a time of day, and converts
 * the day count to a date with civil_from_days. It pads the year with year_text and picks the
 * day-first or year-first layout from the UI language. shorten_middle keeps a head and a tail of
 * the text, moving each cut off UTF-8 continuation bytes so that no character is split.
 */
#include "model/display_text.hpp"

#include <cstdio>
#include <cstdlib>

#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

namespace orvane {
namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

// Proleptic Gregorian date of a day number counted from 1970-01-01, by
// whole 400-year eras (146097 days each) so that it holds for any sign.
CivilDate civil_from_days(std::int64_t days) {
    days += 719468;  // from 0000-03-01, so that leap days end a year
    // Floor division for negative day counts: a shifted count of -1 gives era -1, not 0, so
    // day_of_era stays within 0..146096 and the unsigned cast below is sound.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;  // 0 = March
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // The era's years begin in March, so January and February belong to the following calendar
    // year.
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// At least four digits, with a sign before negative years.
std::string year_text(std::int64_t year) {
    char buffer[24];
    // %04lld pads the magnitude to four digits: year 5 prints as "0005" and year -5 as "-0005".
    std::snprintf(buffer, sizeof buffer, "%s%04lld", year < 0 ? "-" : "", static_cast<long long>(std::llabs(year)));
    return buffer;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string format_time(std::uint64_t unix_seconds) {
    // The unsigned input is read back as a signed count, so a stored negative time reaches the
    // range check as negative.
    const auto seconds = static_cast<std::int64_t>(unix_seconds);
    if (seconds == 0 || seconds < FORMAT_TIME_MIN_SECONDS || seconds > FORMAT_TIME_MAX_SECONDS) return tr("Неизвестно");
    constexpr std::int64_t SECONDS_PER_DAY = 86400;
    std::int64_t days = seconds / SECONDS_PER_DAY;
    std::int64_t time_of_day = seconds % SECONDS_PER_DAY;
    // C++ division truncates toward zero: -1 second gives days 0 and time_of_day -1, corrected
    // here to day -1 and 86399, i.e. 1969-12-31 23:59.
    if (time_of_day < 0) {
        time_of_day += SECONDS_PER_DAY;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    const auto hour = static_cast<unsigned>(time_of_day / 3600);
    const auto minute = static_cast<unsigned>(time_of_day % 3600 / 60);
    const std::string year = year_text(date.year);
    char buffer[64];
    if (ui_language_is_english()) {
        std::snprintf(buffer, sizeof buffer, "%s-%02u-%02u · %02u:%02u UTC", year.c_str(), date.month, date.day, hour,
                      minute);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02u.%02u.%s · %02u:%02u UTC", date.day, date.month, year.c_str(), hour,
                      minute);
    }
    return buffer;
}

std::string shorten_middle(std::string_view text) {
    constexpr std::size_t SHORTEN_FROM_BYTES = 27;
    constexpr std::size_t HEAD_BYTES = 12;
    constexpr std::size_t TAIL_BYTES = 10;
    if (text.size() < SHORTEN_FROM_BYTES) return std::string(text);
    std::size_t head = HEAD_BYTES;
    while (head > 0 && is_continuation_byte(text[head])) --head;
    std::size_t tail = text.size() - TAIL_BYTES;
    while (tail < text.size() && is_continuation_byte(text[tail])) ++tail;
    std::string out(text.substr(0, head));
    out += "…";
    out += text.substr(tail);
    return out;
}

}  // namespace orvane
