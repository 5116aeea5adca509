/*
 * Turns text the user typed into a satoshi count. parse_amount trims the text, treats a comma as
 * the decimal point and rejects empty input. It then either requires plain digits (satoshi) or
 * hands off to parse_btc, which splits on points, checks each part, scales whole coins by
 * SATS_PER_BTC and adds the fraction padded to eight digits. Each failure comes back as a Result
 * error.
 */
#include "core/amount.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "orvane/utf8.hpp"

namespace orvane {

namespace {

constexpr char ENTER_AMOUNT[] = "Введите сумму";
constexpr char INVALID_BTC[] = "Некорректная сумма BTC";
constexpr char TOO_MANY_DECIMALS[] = "В Bitcoin не более 8 знаков после запятой";
constexpr char TOO_LARGE[] = "Сумма слишком велика";
constexpr char ABOVE_SUPPLY[] = "Сумма превышает общий объём Bitcoin";
constexpr char SATS_NOT_WHOLE[] = "В satoshi допускается только целое число";
constexpr char NUMBER_OVERFLOW[] = "number too large to fit in target type";

// Empty text counts as all digits, so callers check for emptiness themselves.
bool all_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// digits is non-empty and made of ASCII digits only, so overflow is the one
// way the conversion can fail.
[[nodiscard]] Result<std::uint64_t> to_u64(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return fail(NUMBER_OVERFLOW);
    return value;
}

// Every point starts a new part: "1." gives {"1", ""}, "1.2.3" gives three parts, and text without
// a point gives one part, so the result is never empty.
std::vector<std::string_view> split_on_points(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t point = text.find('.', start);
        if (point == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, point - start));
        start = point + 1;
    }
}

[[nodiscard]] Result<std::uint64_t> parse_btc(std::string_view text) {
    const std::vector<std::string_view> parts = split_on_points(text);
    if (parts.size() > 2) return fail(INVALID_BTC);
    const std::string_view whole = parts[0];
    if (whole.empty() || !all_digits(whole)) return fail(INVALID_BTC);
    const bool has_fraction = parts.size() == 2;
    // A fraction longer than eight characters, or one holding a non-digit, is refused; an empty
    // fraction, as in "1.", passes and counts as zero.
    if (has_fraction && (parts[1].size() > 8 || !all_digits(parts[1]))) return fail(TOO_MANY_DECIMALS);

    Result<std::uint64_t> coins = to_u64(whole);
    if (!coins) return coins;
    std::uint64_t fraction = 0;
    if (has_fraction) {
        // Padding scales the fraction to satoshi: "5" becomes "50000000", so "0.5" yields
        // 50,000,000; eight digits cannot overflow 64 bits.
        Result<std::uint64_t> padded = to_u64(pad_fraction_to_8(parts[1]));
        if (!padded) return padded;
        fraction = *padded;
    }
    std::uint64_t sats = 0;
    // Checked arithmetic: too many whole coins to scale, or a sum past 64 bits, fails with
    // TOO_LARGE instead of wrapping.
    if (__builtin_mul_overflow(*coins, SATS_PER_BTC, &sats) || __builtin_add_overflow(sats, fraction, &sats)) {
        return fail(TOO_LARGE);
    }
    if (sats > MAX_BTC_AMOUNT_SATS) return fail(ABOVE_SUPPLY);
    return sats;
}

}  // namespace

std::string pad_fraction_to_8(std::string_view fraction) {
    std::string padded(fraction);
    if (padded.size() < 8) padded.append(8 - padded.size(), '0');
    return padded;
}

Result<std::uint64_t> parse_amount(std::string_view text, bool unit_is_btc) {
    std::string amount(trim_white_space(text));
    // The comma is replaced after trimming, so " 0,5 " is read as "0.5".
    std::ranges::replace(amount, ',', '.');
    if (amount.empty()) return fail(ENTER_AMOUNT);
    if (unit_is_btc) return parse_btc(amount);
    if (!all_digits(amount)) return fail(SATS_NOT_WHOLE);
    // A satoshi amount is bounded here only by fitting in 64 bits, not by MAX_BTC_AMOUNT_SATS.
    return to_u64(amount);
}

}  // namespace orvane
