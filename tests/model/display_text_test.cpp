/*
 * Checks how `format_time` and `shorten_middle` render values in the shell. `format_time` gives a
 * UTC minute in the Russian or English layout, or the word for unknown when the value is out of
 * range. Each case of `format_time` runs once under each UI language. `shorten_middle` cuts long
 * text around an ellipsis, on character boundaries.
 */
#include "model/display_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "language_scope.hpp"
#include "orvane/utf8.hpp"
#include "texts/ui_language.hpp"

namespace orvane {
namespace {

// The seconds are read as signed. For example, `UINT64_MAX` is -1, which gives 23:59 on the last
// day of 1969. `1 << 63` is the most negative value, lies below `FORMAT_TIME_MIN_SECONDS`, and so
// is unknown. Zero is unknown even though the epoch could be shown. 86399 is 23 h 59 min 59 s,
// shown as 23:59.
TEST(FormatTime, InBothLanguages) {
    const struct {
        std::uint64_t seconds;
        std::string russian;
        std::string english;
    } cases[] = {
        {0, "Неизвестно", "Unknown"},
        {59, "01.01.1970 · 00:00 UTC", "1970-01-01 · 00:00 UTC"},  // seconds dropped, not rounded
        {86400, "02.01.1970 · 00:00 UTC", "1970-01-02 · 00:00 UTC"},
        {86399, "01.01.1970 · 23:59 UTC", "1970-01-01 · 23:59 UTC"},
        {951782400, "29.02.2000 · 00:00 UTC", "2000-02-29 · 00:00 UTC"},
        {1231006505, "03.01.2009 · 18:15 UTC", "2009-01-03 · 18:15 UTC"},
        {4102444799, "31.12.2099 · 23:59 UTC", "2099-12-31 · 23:59 UTC"},
        {253402300800, "01.01.10000 · 00:00 UTC", "10000-01-01 · 00:00 UTC"},
        // The last representable moment, and one beyond.
        {FORMAT_TIME_MAX_SECONDS, "31.12.262142 · 23:59 UTC", "262142-12-31 · 23:59 UTC"},
        {FORMAT_TIME_MAX_SECONDS + 1, "Неизвестно", "Unknown"},
        {UINT64_MAX / 2, "Неизвестно", "Unknown"},
        // Above 2^63 the value reads as a negative count of seconds.
        {UINT64_MAX, "31.12.1969 · 23:59 UTC", "1969-12-31 · 23:59 UTC"},
        {static_cast<std::uint64_t>(-62167219200LL), "01.01.0000 · 00:00 UTC", "0000-01-01 · 00:00 UTC"},
        {static_cast<std::uint64_t>(FORMAT_TIME_MIN_SECONDS), "01.01.-262143 · 00:00 UTC", "-262143-01-01 · 00:00 UTC"},
        {static_cast<std::uint64_t>(FORMAT_TIME_MIN_SECONDS - 1), "Неизвестно", "Unknown"},
        {std::uint64_t{1} << 63, "Неизвестно", "Unknown"},
    };
    // Each language scope closes before the next one opens, so both languages are checked against
    // the same case.
    for (const auto& c : cases) {
        {
            test::LanguageScope russian(ui_language_russian);
            EXPECT_EQ(format_time(c.seconds), c.russian) << c.seconds;
        }
        {
            test::LanguageScope english(ui_language_english);
            EXPECT_EQ(format_time(c.seconds), c.english) << c.seconds;
        }
    }
}

// A string of 27 bytes or more keeps a 12-byte head and a 10-byte tail around "…". In the last
// case the 28 bytes have Ж at bytes 17 and 18. The tail would start at byte 18, so it skips to 19
// and keeps only 9 bytes.
TEST(ShortenMiddle, CutsFromTwentySevenBytes) {
    const std::string txid = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";
    const struct {
        std::string text;
        std::string shortened;
    } cases[] = {
        {"", ""},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"},  // 26 bytes
        {"abcdefghijklmnopqrstuvwxyz0", "abcdefghijkl…rstuvwxyz0"},    // 27
        {txid, "4a5e1e4baab8…7afdeda33b"},
        // Never inside a character: the head gives one back, the tail skips one.
        {"abcdefghijkЖmnopqrstuvwxyz", "abcdefghijk…qrstuvwxyz"},
        {"abcdefghijkЖmnopqrstuvwxyЖ", "abcdefghijk…rstuvwxyЖ"},
        {"abcdefghijklmnopqЖrstuvwxyz", "abcdefghijkl…rstuvwxyz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shorten_middle(c.text), c.shortened) << c.text;
        EXPECT_TRUE(is_valid_utf8(shorten_middle(c.text))) << c.text;
    }
    // Counted in code points: 12 + 1 + 10 = 23. In bytes it would be 25, because the ellipsis
    // takes three.
    EXPECT_EQ(decode_utf8(shorten_middle(txid)).size(), 23u);
}

}  // namespace
}  // namespace orvane
