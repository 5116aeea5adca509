/*
 * Tests parse_payment_uri, which turns link text into a PaymentUri (the address text and an
 * optional amount in satoshis) or an error whose text is compared. Outcome folds both results into
 * one variant, so a single table can hold inputs with their expected values or messages and
 * compare each with one EXPECT_EQ. The table covers accepted forms, the URL parser's refusals,
 * other schemes, req- fields, repeated amounts and the amount's own refusals.
 * ReceiveScreenLinksReadBack writes thousands of amounts the way the receive screen does and reads
 * them back. HostileTextsGiveAValueOrOneOfTheTexts checks that huge, malformed or random input
 * gives either a value or one of a known set of messages.
 */
#include "core/payment_uri.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/amount.hpp"

namespace orvane {
namespace {

// The address is used as plain text; the table shows the parser returns paths unchecked, so its
// form plays no part in acceptance.
constexpr char ADDR[] = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";
constexpr char EXPECTED_BITCOIN[] = "Ожидается bitcoin: URI";
constexpr char UNSUPPORTED_REQUIRED[] = "Неподдерживаемое обязательное поле: ";
constexpr char AMOUNT_TWICE[] = "Сумма указана дважды";
// The URL parser's message for input with no scheme, passed through verbatim.
constexpr char NO_SCHEME[] = "relative URL without a base";

using Outcome = std::variant<PaymentUri, std::string>;

// Only the error's text is kept, so failures are compared by message alone.
Outcome outcome(const Result<PaymentUri>& result) {
    if (result) return *result;
    return result.error().text();
}

PaymentUri to(std::string address, std::optional<std::uint64_t> amount = std::nullopt) {
    return PaymentUri{std::move(address), amount};
}

// link("") gives just the scheme and the address; `rest` normally starts with "?" or "#".
std::string link(const std::string& rest) { return "bitcoin:" + std::string(ADDR) + rest; }

// A link as the receive screen writes it: whole coins, a point, 8 digits.
std::string receive_link(const std::string& address, std::uint64_t sats) {
    // Example: 150'000 sats gives a remainder of 150000, which is padded to "00150000", with 0
    // whole coins, so "amount=0.00150000"; the last check pins exactly this.
    std::string fraction = std::to_string(sats % SATS_PER_BTC);
    fraction.insert(0, 8 - fraction.size(), '0');
    return "bitcoin:" + address + "?amount=" + std::to_string(sats / SATS_PER_BTC) + "." + fraction;
}

}  // namespace

// gtest prints values of this type in failure messages.
void PrintTo(const PaymentUri& uri, std::ostream* os) {
    *os << "{'" << uri.address << "', " << (uri.amount ? std::to_string(*uri.amount) : "none") << "}";
}

namespace {

TEST(ParsePaymentUri, Table) {
    // Each case expects either a PaymentUri or a message, so a case fails whether it succeeds with
    // the wrong value or fails with the wrong text.
    const struct {
        std::string text;
        Outcome expected;
    } cases[] = {
        // Accepted links.
        {link("?amount=0.5&label=Shop"), to(ADDR, 50'000'000)},
        {link(""), to(ADDR)},
        {link("?label=Shop&message=Thanks"), to(ADDR)},
        {"bitcoin:", to("")},
        {"bitcoin:?amount=1", to("", SATS_PER_BTC)},
        {"  " + link("?amount=1") + " \n", to(ADDR, SATS_PER_BTC)},
        {"\xE3\x80\x80\xC2\xA0" + link("?amount=1") + "\xE2\x80\xA8", to(ADDR, SATS_PER_BTC)},
        {"BITCOIN:" + std::string(ADDR), to(ADDR)},
        {"BitCoin:BC1QAR0SRRR7XFKVY5L643LYDNW9RE59GTZZWF5MDQ", to("BC1QAR0SRRR7XFKVY5L643LYDNW9RE59GTZZWF5MDQ")},
        {link("?amount=0,5"), to(ADDR, 50'000'000)},
        {link("?amount=21000000"), to(ADDR, 2'100'000'000'000'000)},
        {link("?amount=0"), to(ADDR, 0)},
        {link("?amount=1."), to(ADDR, SATS_PER_BTC)},
        {link("?req=1&amount=2"), to(ADDR, 2 * SATS_PER_BTC)},
        {link("?Amount=1&AMOUNT=2"), to(ADDR)},
        {link("?Amount=1&amount=2"), to(ADDR, 2 * SATS_PER_BTC)},
        {link("?REQ-x=1"), to(ADDR)},
        {link("?amount=1&&label=a=b"), to(ADDR, SATS_PER_BTC)},
        {link("?label=%FF%FE&amount=1"), to(ADDR, SATS_PER_BTC)},
        // The query is form-encoded: keys and values are percent-decoded, "+"
        // is a space and the amount's own trimming then removes it.
        {link("?%61mo%75nt=1"), to(ADDR, SATS_PER_BTC)},
        {link("?amount=+1+"), to(ADDR, SATS_PER_BTC)},
        {link("?amount=%201%E3%80%80"), to(ADDR, SATS_PER_BTC)},
        {link("?amount= 1"), to(ADDR, SATS_PER_BTC)},
        {link("?amount=1%2C5"), to(ADDR, 150'000'000)},
        // The fragment is not part of the query.
        {link("?amount=1#amount=2"), to(ADDR, SATS_PER_BTC)},
        {link("#?amount=2"), to(ADDR)},
        // Tabs and newlines vanish anywhere, outer controls go.
        {"bitcoin:bc1qar0s\nrrr7xfkvy5l643lydnw9re59gtzzwf5mdq?amount=0.\t5", to(ADDR, 50'000'000)},
        {std::string("\x01") + link("?amount=1") + std::string(1, '\0'), to(ADDR, SATS_PER_BTC)},
        // The path comes back as the URL parser returns it, unchecked.
        {"bitcoin:bc1q\xD1\x84", to("bc1q%D1%84")},
        {"bitcoin:" + std::string(ADDR) + " ?amount=1", to(std::string(ADDR) + "%20", SATS_PER_BTC)},
        {"bitcoin:a b", to("a b")},
        {"bitcoin://" + std::string(ADDR) + "?amount=1", to("", SATS_PER_BTC)},
        {"bitcoin:/x/../y", to("/y")},

        // Not a URL.
        {"", NO_SCHEME},
        {"   ", NO_SCHEME},
        {ADDR, NO_SCHEME},
        {std::string(ADDR) + "?amount=1", NO_SCHEME},
        {"bitcoin", NO_SCHEME},
        {":" + std::string(ADDR), NO_SCHEME},
        {"bitcoin://a b/", "invalid host character"},
        {"bitcoin://h:x/", "invalid port number"},
        {"bitcoin:" + std::string(64 * 1024, 'a'), "URL too long (more than 65536 bytes)"},
        // Another scheme.
        {"bitcoincash:qq?amount=1", EXPECTED_BITCOIN},
        {"litecoin:" + std::string(ADDR), EXPECTED_BITCOIN},
        {"http://example.com/?amount=1", EXPECTED_BITCOIN},
        {"bitcoin+x:" + std::string(ADDR), EXPECTED_BITCOIN},
        {"btc:" + std::string(ADDR), EXPECTED_BITCOIN},
        // Required fields.
        {link("?req-foo=1"), UNSUPPORTED_REQUIRED + std::string("req-foo")},
        {link("?req-=1"), UNSUPPORTED_REQUIRED + std::string("req-")},
        {link("?amount=1&req-x"), UNSUPPORTED_REQUIRED + std::string("req-x")},
        {link("?req-x=1&amount=1&amount=2"), UNSUPPORTED_REQUIRED + std::string("req-x")},
        {link("?req%2Dpay+now=1"), UNSUPPORTED_REQUIRED + std::string("req-pay now")},
        // A hostile key is quoted by its first 100 bytes only.
        {link("?req-" + std::string(60'000, 'k') + "=1"),
         UNSUPPORTED_REQUIRED + std::string("req-") + std::string(96, 'k') + "..."},
        // The amount twice: checked before the second value is read.
        {link("?amount=1&amount=1"), AMOUNT_TWICE},
        {link("?amount=1&label=x&amount=2"), AMOUNT_TWICE},
        {link("?amount=1&amount=x"), AMOUNT_TWICE},
        {link("?amount=1&amount"), AMOUNT_TWICE},
        {link("?amount=1&amount=1&req-x=1"), AMOUNT_TWICE},
        // The amount's own refusals, unchanged.
        {link("?amount=x&amount=1"), "Некорректная сумма BTC"},
        {link("?amount="), "Введите сумму"},
        {link("?amount"), "Введите сумму"},
        {link("?amount=%2B1"), "Некорректная сумма BTC"},
        {link("?amount=-1"), "Некорректная сумма BTC"},
        {link("?amount=%FF"), "Некорректная сумма BTC"},
        {link("?amount=0.123456789"), "В Bitcoin не более 8 знаков после запятой"},
        {link("?amount=99999999999999999999"), "number too large to fit in target type"},
        {link("?amount=184467440737.1"), "Сумма слишком велика"},
        {link("?amount=21000000.00000001"), "Сумма превышает общий объём Bitcoin"},
    };
    for (const auto& c : cases) {
        // Only the first 200 bytes are printed, since some inputs are tens of thousands of bytes
        // long.
        EXPECT_EQ(outcome(parse_payment_uri(c.text)), c.expected) << c.text.substr(0, 200);
    }
}

TEST(ParsePaymentUri, ReceiveScreenLinksReadBack) {
    const std::vector<std::string> addresses = {
        ADDR,
        "bc1p5d7rjq7g6rdk2yhzks9smlaqtedr4dekq08ge8ztwac72sfr9rusxg3297",
        "BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4",
        "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2",
        "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy",
    };
    // Edge amounts: single digits, the carries at 10 and 100, one under and one over a whole coin,
    // and the top of the range.
    std::vector<std::uint64_t> amounts = {
        1,
        9,
        10,
        99,
        100,
        12'345,
        99'999'999,
        SATS_PER_BTC,
        SATS_PER_BTC + 1,
        150'000,
        2 * SATS_PER_BTC - 1,
        MAX_BTC_AMOUNT_SATS - 1,
        MAX_BTC_AMOUNT_SATS,
    };
    // Adds 10^k, 10^k − 1 and 10^k + 1 until 10^k exceeds MAX_BTC_AMOUNT_SATS; for power 1, the 0
    // is replaced by 1, so every amount stays at least one sat.
    for (std::uint64_t power = 1; power <= MAX_BTC_AMOUNT_SATS; power *= 10) {
        amounts.push_back(power);
        amounts.push_back(power - 1 == 0 ? 1 : power - 1);
        amounts.push_back(power + 1);
    }
    // A fixed seed keeps the random amounts the same on every run.
    std::mt19937_64 random(21'000'000);
    std::uniform_int_distribution<std::uint64_t> any_amount(1, MAX_BTC_AMOUNT_SATS);
    std::uniform_int_distribution<int> digits(1, 16);
    for (int i = 0; i < 5000; ++i) {
        amounts.push_back(any_amount(random));
        // Uniform draws are almost all huge; also draw across orders of magnitude.
        std::uint64_t small = 1;
        // `small` becomes 10^d for d from 1 to 16, so the draw below lies in 1..10^d; the min
        // keeps the 16-digit draws within the maximum.
        for (int d = digits(random); d > 0; --d) small *= 10;
        amounts.push_back(std::min(MAX_BTC_AMOUNT_SATS, random() % small + 1));
    }
    for (const std::string& address : addresses) {
        for (const std::uint64_t sats : amounts) {
            const std::string text = receive_link(address, sats);
            const Result<PaymentUri> uri = parse_payment_uri(text);
            // ASSERT stops at the first bad case, so thousands of similar failures are not
            // printed.
            ASSERT_TRUE(uri.has_value()) << text << ": " << uri.error().text();
            ASSERT_EQ(uri->address, address) << text;
            ASSERT_EQ(uri->amount, sats) << text;
        }
        // Without an amount the copied link is the scheme and the address.
        EXPECT_EQ(outcome(parse_payment_uri("bitcoin:" + address)), Outcome(to(address)));
    }
    // Pins the writer's own format against a literal, so the round trip cannot pass with both
    // sides wrong in the same way.
    EXPECT_EQ(receive_link(ADDR, 150'000), link("?amount=0.00150000"));
}

TEST(ParsePaymentUri, HostileTextsGiveAValueOrOneOfTheTexts) {
    const std::set<std::string> known = {
        // The link's own refusals.
        EXPECTED_BITCOIN,
        AMOUNT_TWICE,
        // The amount's.
        "Введите сумму",
        "Некорректная сумма BTC",
        "В Bitcoin не более 8 знаков после запятой",
        "Сумма слишком велика",
        "Сумма превышает общий объём Bitcoin",
        "number too large to fit in target type",
        // The URL parser's.
        NO_SCHEME,
        "URL too long (more than 65536 bytes)",
        "empty host",
        "invalid host character",
        "invalid domain character",
        "invalid port number",
        "port number out of range",
        "invalid IPv4 address",
        "invalid IPv6 address",
        "internationalized domain names are not supported",
        "file URLs are not supported",
    };
    // Any success passes; a failure must be a known message or start with the unsupported-field
    // prefix, since that message ends with the offending key.
    const auto check = [&](const std::string& text) {
        const Result<PaymentUri> result = parse_payment_uri(text);
        if (result) return;
        const std::string message = result.error().text();
        EXPECT_TRUE(known.contains(message) || message.starts_with(UNSUPPORTED_REQUIRED)) << message;
    };

    // Each of these inputs is far beyond the URL parser's 65536-byte limit.
    const std::size_t MiB = 1 << 20;
    check(std::string(MiB, 'a'));
    check("bitcoin:" + std::string(MiB, '\xFF'));
    check(link("?") + std::string(MiB, '&'));
    // White space around a link does not count against the URL size limit.
    std::string spaces;
    while (spaces.size() < MiB) spaces += "\xE3\x80\x80\xE2\x80\xA8\xC2\xA0 ";
    EXPECT_EQ(outcome(parse_payment_uri(spaces + link("?amount=1") + spaces)), Outcome(to(ADDR, SATS_PER_BTC)));
    // Up to the limit, a query full of pairs is read to the end.
    std::string many = link("?");
    while (many.size() + 2 * 8 <= 64 * 1024) many += "label=x&";
    // Each "label=x&" adds 8 bytes, and the loop stops while 16 bytes are still free, so adding
    // "amount=1" keeps the text at most 65536 bytes.
    EXPECT_EQ(outcome(parse_payment_uri(many + "amount=1")), Outcome(to(ADDR, SATS_PER_BTC)));

    // Each byte string is tried before the scheme, in the path, after the amount and as a key.
    for (const std::string bad : {"\xE3\x80", "\xC2", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF"}) {
        check(bad + link(""));
        check(link(bad));
        check(link("?amount=1" + bad));
        check(link("?" + bad + "=1"));
    }

    std::mt19937_64 random(1111);
    const std::vector<std::string> pieces = {
        "bitcoin:", "BITCOIN:",
        "//",       "/",
        "?",        "#",
        "&",        "=",
        "amount",   "req-",
        "0.5",      "1,",
        "%",        "%2",
        "%41",      "%FF",
        "+",        " ",
        "\t",       "\xE3\x80\x80",
        "\xC2\xA0", "\xE2\x80\xA8",
        "\xFF",     "\xC2",
        "[",        "]",
        ":",        "@",
        "\\",       ".",
        "..",       "x",
        ADDR,       std::string(1, '\0'),
        "http:",    "file:",
    };
    // 20000 inputs; every fourth is made of raw random bytes, the others are joined from pieces of
    // URL syntax.
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // From 0 to 11 pieces, so the empty text is tried as well.
        const int length = static_cast<int>(random() % 12);
        for (int p = 0; p < length; ++p) {
            if (i % 4 == 0) {
                text.push_back(static_cast<char>(random() % 256));
            } else {
                text += pieces[random() % pieces.size()];
            }
        }
        check(text);
    }
}

}  // namespace
}  // namespace orvane
