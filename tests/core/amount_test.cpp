/*
 * Checks parse_amount, which turns a typed amount in BTC or in satoshi into a satoshi count or
 * into one of a fixed set of error texts. Each case goes through outcome, which folds the Result
 * into a variant, so one EXPECT_EQ compares either a value or a message and prints whichever it
 * got. The main table fixes the accepted forms and which refusal wins when several apply, and so
 * the order of the parser's checks. Smaller tests cover fraction scaling, pad_fraction_to_8,
 * megabyte-long inputs and 20000 random texts that may fail only with a known message.
 */
#include "core/amount.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <variant>

namespace orvane {
namespace {

// The refusal texts parse_amount gives, compared byte for byte with what it returns.
constexpr char ENTER_AMOUNT[] = "Введите сумму";
constexpr char INVALID_BTC[] = "Некорректная сумма BTC";
constexpr char TOO_MANY_DECIMALS[] = "В Bitcoin не более 8 знаков после запятой";
// A value that overflows 64 bits only once it is scaled to satoshi: 184467440737.1 gives
// 18446744073700000000 + 10000000, which is over 18446744073709551615.
constexpr char TOO_LARGE[] = "Сумма слишком велика";
// A value that fits 64 bits but is over 21000000 BTC. 184467440737.09551615 is exactly the 64-bit
// maximum, so it lands here and not in TOO_LARGE.
constexpr char ABOVE_SUPPLY[] = "Сумма превышает общий объём Bitcoin";
constexpr char SATS_NOT_WHOLE[] = "В satoshi допускается только целое число";
// The text of a whole part too long for a 64-bit integer before any scaling, as
// 99999999999999999999 is in BTC. A satoshi amount past 18446744073709551615 gets it too.
constexpr char OVERFLOW[] = "number too large to fit in target type";

// Names for the unit_is_btc argument of parse_amount, so each table row reads as its unit.
constexpr bool BTC = true;
constexpr bool SATS = false;

// What parsing gives: satoshi, or the error text.
using Outcome = std::variant<std::uint64_t, std::string>;

// Folds a Result into Outcome: the satoshi on success, the error's text otherwise. A row's
// expected value can then be either kind, and a mismatch prints both.
Outcome outcome(const Result<std::uint64_t>& result) {
    if (result) return *result;
    return result.error().text();
}

// One table row: the text typed, the unit it is typed in, and the outcome it must give.
struct Case {
    std::string text;
    bool unit_is_btc;
    Outcome expected;
};

TEST(ParseAmount, Table) {
    // Rows are grouped by the rule they fix. White space at either end, ASCII or multi-byte, is
    // trimmed in both units, and text that is nothing but white space asks for an amount. In BTC a
    // point or a comma starts the fraction and may end the text, so "1," reads as 100000000. A
    // leading point, a sign, an exponent, a grouping space or a non-ASCII digit makes the whole
    // part invalid. Traced: 00012.34500000 gives 12 × 100000000 + 34500000 = 1234500000.
    const Case cases[] = {
        // Either unit: nothing but white space.
        {"", BTC, ENTER_AMOUNT},
        {"", SATS, ENTER_AMOUNT},
        {" \t\n ", BTC, ENTER_AMOUNT},
        {"\xE3\x80\x80\xC2\xA0\xE2\x80\xA8", SATS, ENTER_AMOUNT},

        // BTC: accepted forms.
        {" 0,00000001 ", BTC, std::uint64_t{1}},
        {"1", BTC, std::uint64_t{100'000'000}},
        {"1.", BTC, std::uint64_t{100'000'000}},
        {"1,", BTC, std::uint64_t{100'000'000}},
        {"0.1", BTC, std::uint64_t{10'000'000}},
        {"0", BTC, std::uint64_t{0}},
        {"0.0", BTC, std::uint64_t{0}},
        {"0,0", BTC, std::uint64_t{0}},
        {"00012.34500000", BTC, std::uint64_t{1'234'500'000}},
        {"0.0015", BTC, std::uint64_t{150'000}},
        {"20999999.99999999", BTC, std::uint64_t{2'099'999'999'999'999}},
        {"21000000", BTC, std::uint64_t{2'100'000'000'000'000}},
        {"21000000.00000000", BTC, std::uint64_t{2'100'000'000'000'000}},
        {"\xE3\x80\x80"
         "0.5"
         "\xE2\x80\xA8",
         BTC, std::uint64_t{50'000'000}},
        {"\xC2\xA0"
         "2"
         "\xC2\x85",
         BTC, std::uint64_t{200'000'000}},
        {"\xE2\x80\x89"
         "3"
         "\xE2\x81\x9F"
         "\xE1\x9A\x80",
         BTC, std::uint64_t{300'000'000}},

        // BTC: the whole part.
        {".5", BTC, INVALID_BTC},
        {",5", BTC, INVALID_BTC},
        {".", BTC, INVALID_BTC},
        {"+1", BTC, INVALID_BTC},
        {"-1", BTC, INVALID_BTC},
        {"1e3", BTC, INVALID_BTC},
        {"1 000", BTC, INVALID_BTC},
        {"0x10", BTC, INVALID_BTC},
        {"1.2.3", BTC, INVALID_BTC},
        {"1,2,3", BTC, INVALID_BTC},
        {"1..", BTC, INVALID_BTC},
        {"1.5,", BTC, INVALID_BTC},
        {"\xD9\xA1", BTC, INVALID_BTC},      // Arabic-Indic one is not an ASCII digit
        {"\xEF\xBC\x91", BTC, INVALID_BTC},  // fullwidth one
        {"\xE2\x80\x8B"
         "1",
         BTC, INVALID_BTC},  // zero-width space is not white space
        {"\xEF\xBB\xBF"
         "1",
         BTC, INVALID_BTC},  // neither is a byte-order mark
        // The refusal of a second point comes before any look at the fraction.
        {"1.123456789.1", BTC, INVALID_BTC},
        {"x.123456789", BTC, INVALID_BTC},

        // BTC: the fraction.
        {"0.123456789", BTC, TOO_MANY_DECIMALS},
        {"0,000000001", BTC, TOO_MANY_DECIMALS},
        {"1.a", BTC, TOO_MANY_DECIMALS},
        {"1.5a", BTC, TOO_MANY_DECIMALS},
        {"1.-5", BTC, TOO_MANY_DECIMALS},
        {"1. 5", BTC, TOO_MANY_DECIMALS},
        {"1.\xFF", BTC, TOO_MANY_DECIMALS},
        // The fraction is checked before the whole part is converted.
        {"99999999999999999999.123456789", BTC, TOO_MANY_DECIMALS},

        // BTC: size.
        {"99999999999999999999", BTC, OVERFLOW},
        {"18446744073709551616", BTC, OVERFLOW},
        {"18446744073709551616.5", BTC, OVERFLOW},
        {"184467440737.1", BTC, TOO_LARGE},
        {"184467440738", BTC, TOO_LARGE},
        {"18446744073709551615", BTC, TOO_LARGE},
        {"184467440737.09551615", BTC, ABOVE_SUPPLY},  // exactly the 64-bit maximum
        {"21000000.00000001", BTC, ABOVE_SUPPLY},
        {"21000001", BTC, ABOVE_SUPPLY},
        {"184467440737", BTC, ABOVE_SUPPLY},

        // Satoshi.
        {"1000", SATS, std::uint64_t{1000}},
        {"0", SATS, std::uint64_t{0}},
        {" 007 ", SATS, std::uint64_t{7}},
        {"18446744073709551615", SATS, UINT64_MAX},
        {"18446744073709551616", SATS, OVERFLOW},
        {"99999999999999999999999", SATS, OVERFLOW},
        {"1.5", SATS, SATS_NOT_WHOLE},
        {"1,5", SATS, SATS_NOT_WHOLE},
        {"1.", SATS, SATS_NOT_WHOLE},
        {",", SATS, SATS_NOT_WHOLE},
        {"+5", SATS, SATS_NOT_WHOLE},
        {"-5", SATS, SATS_NOT_WHOLE},
        {"1 000", SATS, SATS_NOT_WHOLE},
        {"1e3", SATS, SATS_NOT_WHOLE},
        {"\xFF", SATS, SATS_NOT_WHOLE},
        // The digit check comes first, so a huge number with a point is "not whole".
        {"99999999999999999999.0", SATS, SATS_NOT_WHOLE},
    };
    // Each row is checked on its own. The message names the text and its unit, so a failing row
    // can be found.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(parse_amount(c.text, c.unit_is_btc)), c.expected)
            << "'" << c.text << "' in " << (c.unit_is_btc ? "BTC" : "satoshi");
    }
}

// The fraction after "5." is padded on the right to eight digits and then counted as satoshi. So
// "123" becomes 12300000, and 5.123 gives 5 × SATS_PER_BTC + 12300000. An empty fraction adds
// nothing, and "10" means ten million, not ten.
TEST(ParseAmount, EveryFractionLengthIsScaledToSatoshi) {
    const struct {
        const char* fraction;
        std::uint64_t sats;
    } cases[] = {
        {"", 0},
        {"1", 10'000'000},
        {"12", 12'000'000},
        {"123", 12'300'000},
        {"1234", 12'340'000},
        {"12345", 12'345'000},
        {"123456", 12'345'600},
        {"1234567", 12'345'670},
        {"12345678", 12'345'678},
        {"00000001", 1},
        {"10", 10'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_amount(std::string("5.") + c.fraction, BTC), 5 * SATS_PER_BTC + c.sats) << c.fraction;
    }
}

// Right-padding with zeros to eight digits turns a fraction into satoshi: 0015 becomes 00150000,
// the 150000 of the 0.0015 row. A fraction of eight digits is left as it is.
TEST(ParseAmount, PadFractionTo8) {
    EXPECT_EQ(pad_fraction_to_8(""), "00000000");
    EXPECT_EQ(pad_fraction_to_8("5"), "50000000");
    EXPECT_EQ(pad_fraction_to_8("0015"), "00150000");
    EXPECT_EQ(pad_fraction_to_8("12345678"), "12345678");
}

// Whatever the input, a failure must carry one of the seven known texts. check runs a text in both
// units and tests only that.
TEST(ParseAmount, HostileTextsGiveAValueOrOneOfTheTexts) {
    const std::set<std::string> known = {ENTER_AMOUNT, INVALID_BTC,    TOO_MANY_DECIMALS, TOO_LARGE,
                                         ABOVE_SUPPLY, SATS_NOT_WHOLE, OVERFLOW};
    const auto check = [&](const std::string& text) {
        for (const bool unit : {BTC, SATS}) {
            const Result<std::uint64_t> result = parse_amount(text, unit);
            if (!result) {
                EXPECT_TRUE(known.contains(result.error().text())) << result.error().text();
            }
        }
    };

    const std::size_t MiB = 1 << 20;
    // A mebibyte of leading zeros is still read as the digits after it; the number of zeros does
    // not cause an overflow.
    EXPECT_EQ(parse_amount(std::string(MiB, '0') + "1", SATS), 1u);
    EXPECT_EQ(parse_amount(std::string(MiB, '0') + "1." + "5", BTC), 150'000'000u);
    // A mebibyte of nines fails with the overflow text in both units, and not in some other way.
    EXPECT_EQ(outcome(parse_amount(std::string(MiB, '9'), SATS)), Outcome(OVERFLOW));
    EXPECT_EQ(outcome(parse_amount(std::string(MiB, '9'), BTC)), Outcome(OVERFLOW));
    // A fraction of nine or more digits is refused for its length, even when every digit is zero.
    EXPECT_EQ(outcome(parse_amount("1." + std::string(MiB, '0'), BTC)), Outcome(TOO_MANY_DECIMALS));
    // A run of points is refused for its second point.
    EXPECT_EQ(outcome(parse_amount(std::string(MiB, '.'), BTC)), Outcome(INVALID_BTC));
    EXPECT_EQ(outcome(parse_amount(std::string(MiB, ' '), BTC)), Outcome(ENTER_AMOUNT));
    // Multi-byte white space repeated past a mebibyte on both sides of a 1 is trimmed, which
    // leaves one BTC.
    std::string spaces;
    while (spaces.size() < MiB) spaces += "\xE3\x80\x80\xE2\x80\xA8\xC2\xA0";
    EXPECT_EQ(parse_amount(spaces + "1" + spaces, BTC), SATS_PER_BTC);

    // Every truncation of multi-byte white space is content, never white space.
    for (const std::string bad : {"\xE3\x80", "\xE3", "\xC2", "\xE2\x80", "\x80", "\xFF\xFE", "\xF0\x9F\x92"}) {
        EXPECT_EQ(outcome(parse_amount(bad + "1", BTC)), Outcome(INVALID_BTC)) << bad;
        EXPECT_EQ(outcome(parse_amount("1" + bad, SATS)), Outcome(SATS_NOT_WHOLE)) << bad;
        check(bad);
    }

    // A fixed seed, so every run tests the same texts.
    std::mt19937_64 random(20240601);
    // Digits, both point marks, signs and white space, plus bytes of multi-byte white space and
    // stray bytes. Texts drawn from it are often close to real amounts.
    const std::string alphabet = std::string("0123456789.,+- \t") + "\xE3\x80\x80\xC2\xA0\xFF\x80";
    // Texts of 0 to 23 bytes: even rounds draw from the alphabet, odd rounds take any byte.
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 24, ' ');
        for (char& c : text) {
            c = (i % 2 == 0) ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
        }
        check(text);
    }
}

}  // namespace
}  // namespace orvane
