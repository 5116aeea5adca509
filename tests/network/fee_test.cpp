#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/creation.hpp"
#include "core/sync.hpp"
#include "core/wallet_file.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

constexpr std::string_view PHRASE = testing::TEST_PHRASE;
constexpr std::string_view PASSWORD = "correct horse battery";
constexpr std::string_view NO_ESTIMATE = "Сервер не вернул оценку комиссии";

TEST(FeeRate, RoundsUpAndClampsToOneThroughAThousand) {
    const struct {
        double btc_per_kvb;
        std::uint64_t sat_per_vb;
    } cases[] = {
        {0.00001, 1},   // exactly 1 sat/vB, not pushed to 2 by binary rounding
        {0.00051, 51},  // 51.00000000000001 as a binary product
        {0.00102, 102},    {0.00255, 255},       {0.00999, 999},   // likewise
        {0.000011, 2},                                             // 1.1 rounds up
        {0.0000100001, 2}, {0.000510001, 52},                      // the least bit above a whole rate rounds up
        {0.009991, 1000},  {0.0099999999, 1000}, {0.02, 1000},     // 2000 is lowered to the ceiling
        {0.01, 1000},                                              // the ceiling itself
        {0.009985, 999},   {0.0001234, 13},      {0.00000001, 1},  // a thousandth of a sat/vB is raised to 1
        {1e-300, 1},                                               // tiny but positive
        {5e-324, 1},                                               // the least double there is
        {1e300, 1000},                                             // huge but finite
        {21e6, 1000},
    };
    for (const auto& c : cases) {
        auto rate = fee_rate_from_estimate(c.btc_per_kvb);
        ASSERT_TRUE(rate.has_value()) << c.btc_per_kvb;
        EXPECT_EQ(*rate, c.sat_per_vb) << c.btc_per_kvb;
    }
}

TEST(FeeRate, RefusesWhatIsNotAPositiveFiniteEstimate) {
    const double refused[] = {-1.0, 0.0, -0.0, -1e-9, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              // finite in BTC per kvB, infinite once converted to sat/vB
                              std::numeric_limits<double>::max()};
    for (double estimate : refused) {
        auto rate = fee_rate_from_estimate(estimate);
        ASSERT_FALSE(rate.has_value()) << estimate;
        EXPECT_EQ(rate.error().text(), NO_ESTIMATE) << estimate;
    }
}

// One wallet for the whole suite: fetching fees only reads it.
class FeeSuggestionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir;
        session_ = new WalletSession(create_seed_wallet(*dir_ / "w.orvane", PASSWORD, PHRASE, 50).value());
    }
    static void TearDownTestSuite() {
        delete session_;
        delete dir_;
    }
    void SetUp() override {
        chain().set_fee_estimate(12, 0.00001);
        chain().set_fee_estimate(6, 0.000011);
        chain().set_fee_estimate(2, 0.02);
    }

    test::MiniChain& chain() { return network_.chain(); }
    std::uint64_t estimate_calls() {
        std::uint64_t calls = 0;
        for (std::size_t i = 0; i < 3; ++i) calls += network_.service(i).calls("blockchain.estimatefee");
        return calls;
    }

    static testing::TempDir* dir_;
    static WalletSession* session_;
    testing::TestNetwork network_;
};

testing::TempDir* FeeSuggestionsTest::dir_ = nullptr;
WalletSession* FeeSuggestionsTest::session_ = nullptr;

TEST_F(FeeSuggestionsTest, AsksForTwelveSixAndTwoBlocksAndChangesNothing) {
    const auto file_before = read_wallet_file_limited(session_->wallet_path).value();
    auto fees = fetch_fee_suggestions(*session_);
    ASSERT_TRUE(fees.has_value()) << fees.error().text();
    EXPECT_EQ(*fees, (FeeSuggestions{1, 2, 1000}));
    EXPECT_EQ(estimate_calls(), 3u);
    // The connection went to the first server of the rotation and asked
    // for the genesis header twice: once for mainnet, once for the wallet's network.
    EXPECT_EQ(network_.service(0).calls("blockchain.block.header"), 2u);
    EXPECT_EQ(network_.service(0).calls("blockchain.estimatefee"), 3u);
    EXPECT_EQ(read_wallet_file_limited(session_->wallet_path).value(), file_before);
    EXPECT_TRUE(session_->wallet().staged().empty());
    EXPECT_EQ(session_->vault.last_sync, 0u);
}

// The server writes each estimate as the shortest decimal that reads back as
// its double, as a node's JSON does; every whole rate comes back as itself.
TEST_F(FeeSuggestionsTest, EveryWholeRateThroughTheServerIsItself) {
    for (std::uint64_t rate = 1; rate <= 1000; rate += 3) {
        SCOPED_TRACE(rate);
        const std::uint64_t rates[3] = {rate, std::min<std::uint64_t>(rate + 1, 1000),
                                        std::min<std::uint64_t>(rate + 2, 1000)};
        chain().set_fee_estimate(12, static_cast<double>(rates[0]) / 100000.0);
        chain().set_fee_estimate(6, static_cast<double>(rates[1]) / 100000.0);
        chain().set_fee_estimate(2, static_cast<double>(rates[2]) / 100000.0);
        auto fees = fetch_fee_suggestions(*session_);
        ASSERT_TRUE(fees.has_value()) << fees.error().text();
        EXPECT_EQ(*fees, (FeeSuggestions{rates[0], rates[1], rates[2]}));
    }
}

TEST_F(FeeSuggestionsTest, RatesBetweenWholeOnesRoundUpThroughTheServer) {
    const struct {
        double btc_per_kvb[3];
        FeeSuggestions expected;
    } cases[] = {
        {{0.000011, 0.0000100001, 0.000015}, {2, 2, 2}},
        {{0.000510001, 0.00050999, 0.0005100000001}, {52, 51, 52}},
        {{0.00999, 0.009991, 0.00000001}, {999, 1000, 1}},
    };
    for (const auto& c : cases) {
        chain().set_fee_estimate(12, c.btc_per_kvb[0]);
        chain().set_fee_estimate(6, c.btc_per_kvb[1]);
        chain().set_fee_estimate(2, c.btc_per_kvb[2]);
        auto fees = fetch_fee_suggestions(*session_);
        ASSERT_TRUE(fees.has_value()) << fees.error().text();
        EXPECT_EQ(*fees, c.expected) << c.btc_per_kvb[0];
    }
}

TEST_F(FeeSuggestionsTest, AMissingEstimateStopsTheQuestions) {
    // Targets are asked in the order 12, 6, 2: the number of questions asked
    // shows where the missing estimate stopped them.
    const struct {
        std::uint32_t missing;
        double answer;
        std::uint64_t questions;
    } cases[] = {
        {12, -1.0, 1}, {6, -1.0, 2}, {2, -1.0, 3}, {6, 0.0, 2}, {2, -0.5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        SetUp();
        chain().set_fee_estimate(c.missing, c.answer);
        const std::uint64_t before = estimate_calls();
        auto fees = fetch_fee_suggestions(*session_);
        ASSERT_FALSE(fees.has_value());
        EXPECT_EQ(fees.error().text(), NO_ESTIMATE);
        EXPECT_EQ(estimate_calls() - before, c.questions);
    }
}

TEST_F(FeeSuggestionsTest, NoReachableServerGivesTheNoNetworkMessage) {
    for (std::size_t i = 0; i < 3; ++i) network_.server(i).set_fault(test::TransportFault::refuse);
    auto fees = fetch_fee_suggestions(*session_);
    ASSERT_FALSE(fees.has_value());
    EXPECT_EQ(fees.error().text(),
              "Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.");
    EXPECT_EQ(estimate_calls(), 0u);
}

TEST_F(FeeSuggestionsTest, AnUnreadableFeeReplyIsTheClientsErrorAndEndsTheOperation) {
    network_.set_request_hook(0, [this](const std::string& line) {
        network_.service(0).faults().malformed_json = line.find("blockchain.estimatefee") != std::string::npos;
    });
    auto fees = fetch_fee_suggestions(*session_);
    ASSERT_FALSE(fees.has_value());
    EXPECT_EQ(fees.error().text(), std::string(electrum::ALL_ATTEMPTS_ERRORED));
    // Only one attempt: the other servers were never asked for fees.
    EXPECT_EQ(estimate_calls(), 1u);
}

}  // namespace
}  // namespace orvane
