// The payment link and QR pieces of the receive screen, on their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/amount.hpp"
#include "core/payment_uri.hpp"
#include "screens/amount_text.hpp"
#include "screens/payment_link.hpp"
#include "screens/payment_qr.hpp"

namespace orvane {
namespace {

constexpr std::string_view ADDRESS = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

TEST(BtcAmountText, WholeCoinsAPointAndExactlyEightDigits) {
    struct Case {
        std::uint64_t sats;
        std::string_view text;
    };
    // Whole coins come from dividing by 100,000,000 and the remainder is padded to eight digits:
    // 150,000 gives "0.00150000", and UINT64_MAX is printed in full with no cap at 21 million.
    for (const Case& c : {Case{0, "0.00000000"}, Case{1, "0.00000001"}, Case{150'000, "0.00150000"},
                          Case{100'000'000, "1.00000000"}, Case{123'456'789, "1.23456789"},
                          Case{MAX_BTC_AMOUNT_SATS, "21000000.00000000"}, Case{UINT64_MAX, "184467440737.09551615"}}) {
        EXPECT_EQ(btc_amount_text(c.sats), c.text) << c.sats;
    }
}

TEST(PaymentLink, EveryLinkTheScreenCopiesReadsBackToTheSameAddressAndAmount) {
    // Empty, blank and zero entries are accepted, a comma works as the decimal point, and exactly
    // 21000000 is allowed.
    for (std::string_view typed : {"", " ", "0", "0,0", "0.0015", "1", "0.00000001", "20999999.99999999", "21000000"}) {
        SCOPED_TRACE(std::string(typed));
        auto request = read_request_amount(typed);
        ASSERT_TRUE(request.has_value());
        std::string copied = link_with_scheme(payment_link_text(ADDRESS, request));
        auto parsed = parse_payment_uri(copied);
        ASSERT_TRUE(parsed.has_value()) << copied << ": " << parsed.error().text();
        EXPECT_EQ(parsed->address, ADDRESS);
        // Zero or no amount gives a link without one, so only positive amounts are expected back
        // after parsing.
        std::optional<std::uint64_t> expected = request->value_or(0) > 0 ? *request : std::nullopt;
        EXPECT_EQ(parsed->amount, expected) << copied;
    }
}

TEST(PaymentLink, ARefusedAmountKeepsOnlyTheParsersOwnMessageAndTheBareAddress) {
    // Refused: nine decimals, two points, one satoshi over 21 million, a sign and an exponent.
    for (std::string_view typed : {"abc", "0.000000001", "1.2.3", "21000000.00000001", "-1", "1e3"}) {
        SCOPED_TRACE(std::string(typed));
        auto request = read_request_amount(typed);
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(request.error().chain().size(), 1u);
        EXPECT_EQ(request.error().message(), parse_amount(typed, true).error().message());
        // A refused amount leaves the link as the bare address.
        EXPECT_EQ(payment_link_text(ADDRESS, request), ADDRESS);
    }
}

TEST(PaymentQr, ModulesGrowWithTheTextAndTheirSizeFollowsTheSquare) {
    auto bare = build_payment_qr(ADDRESS);
    ASSERT_TRUE(bare.has_value());
    // A 29-module side is QR version 3.
    EXPECT_EQ(bare->size, 29);
    auto link = build_payment_qr("bitcoin:" + std::string(ADDRESS) + "?amount=0.00150000");
    ASSERT_TRUE(link.has_value());
    EXPECT_GT(link->size, bare->size);
    EXPECT_EQ(link->dark.size(), static_cast<std::size_t>(link->size * link->size));
    // The finder pattern's corner is dark in every version.
    EXPECT_TRUE(bare->is_dark(0, 0));
    // (7,7) is in the light separator just outside the 7×7 finder pattern.
    EXPECT_FALSE(bare->is_dark(7, 7));

    struct Case {
        int modules;
        float module;
    };
    gui::Rect square = gui::Rect::from_min_size({100, 50}, {232, 232});
    // The module size is the largest whole number for which modules + 8 fit in 232 px: 21+8=29
    // gives 8, 33 gives 7, 37 gives 6, 41 gives 5, and 185 gives 1.
    for (const Case& c : {Case{21, 8}, Case{25, 7}, Case{29, 6}, Case{33, 5}, Case{177, 1}}) {
        QrPlacement p = place_qr(square, c.modules);
        EXPECT_EQ(p.module, c.module) << c.modules;
        float covered = static_cast<float>(c.modules + 8) * p.module;
        // The unused space is split evenly: for 29 modules, 37×6 = 222 leaves 10 px, 5 on each
        // side.
        EXPECT_FLOAT_EQ(p.origin.x, 100 + (232 - covered) / 2) << c.modules;
        EXPECT_FLOAT_EQ(p.origin.y, 50 + (232 - covered) / 2) << c.modules;
    }
    QrPlacement six = place_qr(square, 29);
    // Module (0,0) starts after the 5 px margin and four quiet-zone modules of 6 px each (24 px),
    // so at (129, 79).
    EXPECT_EQ(six.module_rect(0, 0), gui::Rect::from_min_size({100 + 5 + 24, 50 + 5 + 24}, {6, 6}));
}

TEST(PaymentQr, TextsNoCodeCanHoldGiveNone) {
    // Text over the capacity, text holding a NUL byte and empty text all give no code.
    EXPECT_FALSE(build_payment_qr(std::string(3000, 'x')).has_value()) << "beyond version 40 at level M";
    EXPECT_FALSE(build_payment_qr(std::string("bc1q\0evil", 9)).has_value()) << "a NUL would cut the text short";
    EXPECT_FALSE(build_payment_qr("").has_value());
}

}  // namespace
}  // namespace orvane
