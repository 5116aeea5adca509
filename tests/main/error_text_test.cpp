#include "main/error_text.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/utf8.hpp"
#include "texts/lower_case.hpp"
#include "turkish_locale.hpp"

namespace orvane {
namespace {

struct Case {
    std::string text;
    std::string shown;
};

TEST(ClassifyErrorText, EachRowCaseInsensitiveFirstMatchWins) {
    const std::string NO_NETWORK(NO_NETWORK_MESSAGE);
    const std::string SLOW(SLOW_NETWORK_MESSAGE);
    const std::string FUNDS(INSUFFICIENT_FUNDS_MESSAGE);
    const std::string MISSING(FILE_NOT_FOUND_MESSAGE);
    const std::vector<Case> cases = {
        {"connect: No connection could be made because the target machine actively refused it.", NO_NETWORK},
        {"connect failed (os error 10061)", NO_NETWORK},
        {"Нет доступа: 127.0.0.1:50002: Connection refused (os error 111)", NO_NETWORK},
        {"CONNECTION REFUSED", NO_NETWORK},
        {"read: TIMED OUT after 5000 ms", SLOW},
        {"handshake Timeout", SLOW},
        // A refusal before a time-out in the same text: the first row wins.
        {"connection refused, then timed out", NO_NETWORK},
        {"Insufficient funds: 1000 sat needed, 10 available", FUNDS},
        {"open: No such file or directory (os error 2)", MISSING},
        {"cannot read the wallet (os error 2)", MISSING},
        {"os error 2", MISSING},
        {"first (os error 20), then (os error 2)", MISSING},
        {"Not a directory (os error 20)", "Not a directory (os error 20)"},
        {"No space left on device (os error 28)", "No space left on device (os error 28)"},
        {"Неверный пароль или повреждённый файл", "Неверный пароль или повреждённый файл"},
        {"Mixed Case Text Stays As It Came", "Mixed Case Text Stays As It Came"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_error_text(c.text), c.shown) << c.text;
}

// A missing `hwi` reads "no such file" too; the bridge's own text names the
// tool, and the wallet-file message would send the user after the wrong file.
TEST(ClassifyErrorText, TheHardwareBridgeNamesAMissingToolItself) {
    const std::string MISSING(FILE_NOT_FOUND_MESSAGE);
    const std::vector<Case> cases = {
        {"Не найден HWI. Положите официальный HWI рядом с приложением.: No such file or directory (os error 2)",
         "Не найден HWI. Положите официальный HWI рядом с приложением.: No such file or directory (os error 2)"},
        {"HWI не удалось запустить: No such file or directory (os error 2)",
         "HWI не удалось запустить: No such file or directory (os error 2)"},
        {"HWI: No such file: /dev/hidraw3", "HWI: No such file: /dev/hidraw3"},
        // Wallet files keep their message, wherever the words stand.
        {"Не удалось открыть файл: No such file or directory (os error 2)", MISSING},
        {"save: the folder of HWI wallets: No such file or directory (os error 2)", MISSING},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_error_text(c.text), c.shown) << c.text;
}

TEST(ClassifyErrorText, UnicodeLowerCasingFindsTheWords) {
    // Capital letters outside ASCII around the words do not hide them, and
    // ill-formed bytes are no reason to give up.
    EXPECT_EQ(classify_error_text("ОШИБКА: TIMED OUT"), std::string(SLOW_NETWORK_MESSAGE));
    EXPECT_EQ(classify_error_text("\xff\xfe INSUFFICIENT FUNDS"), std::string(INSUFFICIENT_FUNDS_MESSAGE));
    EXPECT_EQ(classify_error_text("\xff\xfe plain"), "\xff\xfe plain");
}

// Under a Turkish locale the capital I lowers to a dotless letter in
// locale-aware case mapping; the table must find its words all the same.
TEST(ClassifyErrorText, TheTableHoldsUnderATurkishLocale) {
    testing::TurkishLocaleScope turkish;
    ASSERT_TRUE(turkish.active()) << "the tr_TR.UTF-8 locale could neither be set nor generated (localedef)";
    // The locale really is one that changes the case of I.
    gchar* locale_aware = g_utf8_strdown("I", -1);
    EXPECT_STREQ(locale_aware, "\u0131");
    g_free(locale_aware);

    const std::vector<Case> cases = {
        {"Insufficient funds: 1000 sat needed, 10 available", std::string(INSUFFICIENT_FUNDS_MESSAGE)},
        {"INSUFFICIENT FUNDS", std::string(INSUFFICIENT_FUNDS_MESSAGE)},
        {"No connection could be made because the target machine ACTIVELY REFUSED it", std::string(NO_NETWORK_MESSAGE)},
        {"read: TIMED OUT", std::string(SLOW_NETWORK_MESSAGE)},
        {"open: NO SUCH FILE OR DIRECTORY", std::string(FILE_NOT_FOUND_MESSAGE)},
        {"OS ERROR 2", std::string(FILE_NOT_FOUND_MESSAGE)},
        {"Is a directory (os error 21)", "Is a directory (os error 21)"},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_error_text(c.text), c.shown) << c.text;
    EXPECT_EQ(lower_case("I\u0130"), "ii\u0307");
}

// The lowering is GLib's own in the C locale, character for character, for
// every scalar value of the first two planes, whatever locale the process runs.
TEST(LowerCase, EveryCharacterAsInTheCLocaleUnderATurkishOne) {
    struct Lowered {
        char32_t c;
        std::string lowered;
    };
    std::vector<Lowered> expected;
    for (char32_t c = 1; c < 0x20000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        std::string one;
        append_utf8(one, c);
        gchar* lowered = g_utf8_strdown(one.c_str(), -1);
        expected.push_back({c, lowered});
        g_free(lowered);
    }
    testing::TurkishLocaleScope turkish;
    ASSERT_TRUE(turkish.active()) << "the tr_TR.UTF-8 locale could neither be set nor generated (localedef)";
    for (const Lowered& e : expected) {
        std::string one;
        append_utf8(one, e.c);
        ASSERT_EQ(lower_case(one), e.lowered) << "U+" << std::hex << static_cast<std::uint32_t>(e.c);
    }
    // Sigma takes its final form where no letter follows, as in GLib.
    EXPECT_EQ(lower_case("\u03a3\u03a3 \u03a3"), "\u03c3\u03c2 \u03c2");
}

}  // namespace
}  // namespace orvane
