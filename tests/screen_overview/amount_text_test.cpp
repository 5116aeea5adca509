// Amounts as the screens write them, and the History search the Overview's
// recent rows share.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "screens/amount_text.hpp"
#include "screens/history_rows.hpp"

namespace orvane {
namespace {

// One bitcoin is 100'000'000 satoshis, so the whole part is sats divided by that and the fraction
// is always eight digits. The uint64 maximum, 18446744073709551615, splits into 184467440737 and
// 09551615, which shows no overflow or rounding.
TEST(FormatBtc, WholeBitcoinsAPointAndEightDigits) {
    struct Case {
        std::uint64_t sats;
        std::string shown;
    };
    const Case cases[] = {
        {0, "0.00000000"},
        {1, "0.00000001"},
        {150'000, "0.00150000"},
        {99'999'999, "0.99999999"},
        {100'000'000, "1.00000000"},
        {123'456'789, "1.23456789"},
        {2'100'000'000'000'000, "21000000.00000000"},
        {std::numeric_limits<std::uint64_t>::max(), "184467440737.09551615"},
    };
    for (const Case& c : cases) EXPECT_EQ(btc_amount_text(c.sats), c.shown) << c.sats;
}

// The second argument masks the amount. For the int64 minimum the full magnitude
// 92233720368.54775808 is still shown, one satoshi more than the maximum. Zero gets a plus sign.
// When masked, the sign stays and the digits become the six-bullet row mask.
TEST(SignedBtcText, MinusSignForPaymentsPlusOtherwiseAndTheRowMask) {
    struct Case {
        std::int64_t net;
        bool visible;
        std::string shown;
    };
    const Case cases[] = {
        {-150'000, true, "\u22120.00150000 BTC"},
        {150'000, true, "+0.00150000 BTC"},
        {0, true, "+0.00000000 BTC"},
        {-1, true, "\u22120.00000001 BTC"},
        {std::numeric_limits<std::int64_t>::min(), true, "\u221292233720368.54775808 BTC"},
        {std::numeric_limits<std::int64_t>::max(), true, "+92233720368.54775807 BTC"},
        {-150'000, false, "\u2212\u2022\u2022\u2022\u2022\u2022\u2022 BTC"},
        {0, false, "+\u2022\u2022\u2022\u2022\u2022\u2022 BTC"},
    };
    for (const Case& c : cases) EXPECT_EQ(signed_amount_text(c.net, !c.visible), c.shown) << c.net;
    // Passing !true means unmasked. The minus sign must be U+2212, so no ASCII '-' may appear
    // anywhere in the text.
    EXPECT_EQ(signed_amount_text(-5, !true).find('-'), std::string::npos) << "never the ASCII hyphen";
}

TEST(Masks, EightFourAndSixBullets) {
    EXPECT_EQ(TOTAL_MASK, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_EQ(LINE_MASK, "\u2022\u2022\u2022\u2022");
    EXPECT_EQ(ROW_MASK, "\u2022\u2022\u2022\u2022\u2022\u2022");
}

// The search is trimmed of spaces, tabs and newlines, then must be a case-sensitive substring of
// the id. So an all-whitespace search passes every id, an inner space ("a b") is kept and fails,
// and a search one character longer than the id fails.
TEST(TxidSearch, TrimmedCaseSensitivePartOfTheId) {
    const std::string id = "00ab" + std::string(56, 'c') + "ef01";
    struct Case {
        std::string search;
        bool passes;
    };
    const Case cases[] = {
        {"", true},         {"   ", true}, {"\t\n", true}, {"ab", true},    {"  ab  ", true},
        {"\tef01\n", true}, {"AB", false}, {"a b", false}, {"ef02", false}, {id + "0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(passes_history_search(c.search, id), c.passes) << "'" << c.search << "'";
}

}  // namespace
}  // namespace orvane
