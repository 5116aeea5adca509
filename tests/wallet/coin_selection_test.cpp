// Coin selection over many random wallets that also hold coins worth less
// than the fee of spending them: a payment that some set of the coins can
// make is made, at the fee of the transaction's estimated weight and with no
// dust change; send-all spends every coin into the drain output; a refusal
// gives the figures of the attempt that came closest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "coin_reach.hpp"
#include "orvane/btc/transaction.hpp"
#include "orvane/wallet/coin_selection.hpp"

namespace orvane::wallet {
namespace {

using reach::DUST;
using reach::fee_of;
using reach::Reach;

constexpr std::size_t CHANGE_SCRIPT = 22;

// Random wallets: a few coins worth spending, many worth less than their
// fee at the chosen rate, some right at it; sometimes past 252 inputs, where
// the input count takes three bytes. Amounts cluster where the answer
// changes: the most the coins can pay, and where change stops being dust.
class WalletMaker {
public:
    explicit WalletMaker(std::uint64_t seed) : random_(seed) {}

    CoinSelectionRequest next() {
        CoinSelectionRequest request;
        switch (below(4)) {
            case 0: request.fee_rate_sat_kwu = 250 * between(1, 5); break;
            case 1: request.fee_rate_sat_kwu = 250 * between(1, 100); break;
            case 2: request.fee_rate_sat_kwu = 250 * between(1, 1000); break;
            default: request.fee_rate_sat_kwu = between(250, 250'000); break;  // rates that round
        }
        const std::uint64_t input_fee = fee_for_weight(P2WPKH_INPUT_WEIGHT, request.fee_rate_sat_kwu);
        std::vector<std::uint64_t>& coins = request.candidates;
        const std::uint64_t scales[] = {1'000, 100'000, 10'000'000, 1'000'000'000};
        for (std::uint64_t i = below(6); i > 0; --i) coins.push_back(input_fee + between(1, scales[below(4)]));
        const bool many = below(30) == 0;
        for (std::uint64_t i = many ? between(240, 300) : 0; i > 0; --i)
            coins.push_back(input_fee + between(1, input_fee + 100));
        for (std::uint64_t i = many ? between(0, 300) : below(25); i > 0; --i) coins.push_back(between(1, input_fee));
        for (std::uint64_t i = below(3); i > 0; --i)
            coins.push_back(std::max<std::uint64_t>(input_fee + between(0, 4), 3) - 2);
        std::shuffle(coins.begin(), coins.end(), random_);

        request.change_script_size = CHANGE_SCRIPT;
        request.change_dust_limit = DUST;
        // As the wallet asks for a send-all: a drain that spends every coin.
        request.drain = below(4) == 0;
        request.spend_all = request.drain;
        const std::size_t sizes[] = {22, 34, 25, 23};
        const std::uint64_t recipients = request.drain ? below(2) : 1 + (below(5) == 0);
        for (std::uint64_t i = 0; i < recipients; ++i) request.recipient_script_sizes.push_back(sizes[below(4)]);
        if (recipients > 0) request.recipients_total = amount(request, recipients * DUST);
        return request;
    }

private:
    std::uint64_t below(std::uint64_t n) { return random_() % n; }
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + below(high - low + 1); }

    std::uint64_t amount(const CoinSelectionRequest& request, std::uint64_t smallest) {
        const Reach reach(request);
        // For a send-all with a recipient, what the recipient can get with a
        // drain output at the dust limit.
        const std::int64_t top =
            request.drain ? reach.whole_drain() - static_cast<std::int64_t>(DUST) : reach.largest_payment();
        const std::int64_t change_edge =
            top - static_cast<std::int64_t>(fee_of(request, 1, true) - fee_of(request, 1, false) + DUST);
        std::int64_t amount = 0;
        switch (below(6)) {
            case 0: amount = static_cast<std::int64_t>(between(smallest, std::max<std::int64_t>(top, smallest))); break;
            case 1: amount = top - static_cast<std::int64_t>(below(4)); break;
            case 2: amount = top + 1 + static_cast<std::int64_t>(below(3)); break;
            case 3: amount = change_edge + static_cast<std::int64_t>(below(7)) - 3; break;
            case 4:
                amount = static_cast<std::int64_t>(between(smallest, std::max<std::int64_t>(top / 2, smallest)));
                break;
            default: amount = top + static_cast<std::int64_t>(between(1, 1'000'000)); break;
        }
        return std::max<std::int64_t>(amount, static_cast<std::int64_t>(smallest));
    }

    std::mt19937_64 random_;
};

struct Refusal {
    std::uint64_t available = 0;
    std::uint64_t needed = 0;
    std::optional<std::pair<std::size_t, std::size_t>> coins;  // used of held, when not all were used
};

std::optional<Refusal> parse_refusal(const std::string& text) {
    static const std::regex pattern(
        R"(Insufficient funds: (\d+) sat available of (\d+) sat needed)"
        R"(( \((\d+) of (\d+) coins: the others are worth no more than the fee of spending them\))?)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) return std::nullopt;
    Refusal refusal{std::stoull(match[1]), std::stoull(match[2]), std::nullopt};
    if (match[3].matched) refusal.coins = {std::stoull(match[4]), std::stoull(match[5])};
    return refusal;
}

// Counts what the cases covered, so that the property is not met by cases
// that never reach the faults it guards against.
struct Coverage {
    int paid_with_small_coins = 0;
    int paid_with_change = 0;
    int paid_without_change = 0;
    int drained_with_small_coins = 0;
    int refused = 0;
    int past_252_inputs = 0;
};

void check_case(const CoinSelectionRequest& request, Coverage& coverage) {
    const Reach reach(request);
    std::uint64_t state = 7;
    auto lcg = [&state] { return state = state * 6364136223846793005ull + 1442695040888963407ull; };
    auto selection = select_coins(request, lcg);
    const std::uint64_t input_fee = fee_for_weight(P2WPKH_INPUT_WEIGHT, request.fee_rate_sat_kwu);
    const bool small_coins = std::any_of(request.candidates.begin(), request.candidates.end(),
                                         [&](std::uint64_t v) { return v <= input_fee; });

    if (request.drain && !selection) {
        ++coverage.refused;
        // Spending every coin leaves no drain output of the dust limit.
        EXPECT_LT(reach.margin(reach.coins()), 0) << "refused a send-all the coins can make";
        EXPECT_EQ(selection.error().text(), "Insufficient funds: " + std::to_string(reach.largest(reach.coins())) +
                                                " sat available of " + std::to_string(reach.needed(reach.coins())) +
                                                " sat needed (all " + std::to_string(reach.coins()) + " coins)");
        return;
    }
    if (!selection) {
        ++coverage.refused;
        EXPECT_FALSE(reach.payable()) << "refused a payment the coins can make: " << selection.error().text();
        auto refusal = parse_refusal(selection.error().text());
        ASSERT_TRUE(refusal.has_value()) << selection.error().text();
        const std::size_t closest = reach.closest();
        EXPECT_EQ(refusal->available, reach.largest(closest));
        EXPECT_EQ(static_cast<std::int64_t>(refusal->needed), reach.needed(closest));
        if (closest < reach.coins()) {
            ASSERT_TRUE(refusal->coins.has_value()) << selection.error().text();
            EXPECT_EQ(refusal->coins->first, closest);
            EXPECT_EQ(refusal->coins->second, reach.coins());
        } else {
            EXPECT_FALSE(refusal->coins.has_value()) << selection.error().text();
        }
        return;
    }

    ASSERT_TRUE(request.drain ? reach.margin(reach.coins()) >= 0 : reach.payable()) << "fee " << selection->fee;
    const auto& chosen = selection->chosen;
    ASSERT_FALSE(chosen.empty());
    ASSERT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
    ASSERT_EQ(std::adjacent_find(chosen.begin(), chosen.end()), chosen.end());
    ASSERT_LT(chosen.back(), request.candidates.size());
    std::uint64_t total = 0;
    for (std::size_t i : chosen) total += request.candidates[i];
    const std::size_t k = chosen.size();
    if (k > 252) ++coverage.past_252_inputs;

    ASSERT_GE(total, request.recipients_total + selection->fee);
    if (selection->change) {
        EXPECT_GE(*selection->change, DUST);
        EXPECT_EQ(selection->fee, fee_of(request, k, true));
        EXPECT_EQ(total, request.recipients_total + selection->fee + *selection->change);
    } else {
        EXPECT_FALSE(request.drain);
        EXPECT_EQ(total, request.recipients_total + selection->fee);
        EXPECT_GE(selection->fee, fee_of(request, k, false));
        // Left to the fee only when a change output would have been dust.
        EXPECT_LT(static_cast<std::int64_t>(total - request.recipients_total) -
                      static_cast<std::int64_t>(fee_of(request, k, true)),
                  static_cast<std::int64_t>(DUST));
    }
    if (request.drain) {
        // Nothing is left behind, not even coins worth less than their fee.
        EXPECT_EQ(k, request.candidates.size());
        EXPECT_EQ(static_cast<std::int64_t>(*selection->change), reach.whole_drain());
        if (small_coins) ++coverage.drained_with_small_coins;
    } else {
        ++(selection->change ? coverage.paid_with_change : coverage.paid_without_change);
        if (small_coins) ++coverage.paid_with_small_coins;
    }
}

TEST(CoinSelection, PaysWhateverSmallCoinsTheWalletAlsoHolds) {
    WalletMaker maker(20240515);
    Coverage coverage;
    for (int i = 0; i < 4000; ++i) {
        const CoinSelectionRequest request = maker.next();
        SCOPED_TRACE("case " + std::to_string(i) + ": " + std::to_string(request.candidates.size()) + " coins, rate " +
                     std::to_string(request.fee_rate_sat_kwu) + " sat/kWU, amount " +
                     std::to_string(request.recipients_total) + (request.drain ? ", send-all" : ""));
        check_case(request, coverage);
        if (::testing::Test::HasFailure()) break;  // one case tells the story
    }
    EXPECT_GT(coverage.paid_with_small_coins, 1000);
    EXPECT_GT(coverage.paid_with_change, 500);
    EXPECT_GT(coverage.paid_without_change, 100);
    EXPECT_GT(coverage.drained_with_small_coins, 300);
    EXPECT_GT(coverage.refused, 500);
    EXPECT_GT(coverage.past_252_inputs, 5);
}

// The fee estimate is the serialised weight of the transaction with the
// largest low-S signature and a compressed key in every witness.
TEST(CoinSelection, WeightEstimateIsTheSerialisedWeightWithLargestWitnesses) {
    const std::vector<std::vector<std::size_t>> shapes = {{22}, {22, 34}, {25, 23, 22}};
    for (std::size_t inputs : {1u, 2u, 252u, 253u, 300u})
        for (const auto& outputs : shapes) {
            btc::Transaction tx;
            for (std::size_t i = 0; i < inputs; ++i)
                tx.input.push_back(btc::TxIn{{}, {}, 0xFFFFFFFD, {btc::Bytes(72, 0x30), btc::Bytes(33, 0x02)}});
            for (std::size_t size : outputs) tx.output.push_back(btc::TxOut{1000, btc::Script(size, 0x51)});
            EXPECT_EQ(transaction_weight(inputs, outputs), btc::transaction_weight(tx))
                << inputs << " inputs, " << outputs.size() << " outputs";
        }
}

// The faults the property found, as cases that show them plainly. At
// 10 sat/vB a coin costs 680 sat to spend.
TEST(CoinSelection, SmallCoinsNeverBlockAPayment) {
    constexpr std::uint64_t rate = 2500;
    std::vector<std::uint64_t> coins = {100'000, 60'000};
    for (int i = 0; i < 40; ++i) coins.push_back(500);
    struct Case {
        const char* name;
        std::uint64_t amount;
    };
    const Case cases[] = {
        {"both large coins and change", 150'000},
        {"one large coin and change", 90'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoinSelectionRequest request;
        request.candidates = coins;
        request.recipients_total = c.amount;
        request.recipient_script_sizes = {22};
        request.fee_rate_sat_kwu = rate;
        // Every order a random draw could take, small coins first included.
        for (std::uint64_t seed = 0; seed < 50; ++seed) {
            std::mt19937_64 random(seed);
            auto selection = select_coins(request, [&] { return random(); });
            ASSERT_TRUE(selection.has_value()) << selection.error().text();
            for (std::size_t i : selection->chosen) EXPECT_LT(i, 2u) << "spent a 500 sat coin";
            ASSERT_TRUE(selection->change.has_value());
            const std::size_t k = selection->chosen.size();
            EXPECT_EQ(selection->fee, fee_of(request, k, true));
        }
    }

    // With only small coins a payment cannot be made: the refusal names what
    // was tried, not the 20,000 sat the wallet holds.
    CoinSelectionRequest dust_only;
    dust_only.candidates.assign(40, 500);
    dust_only.recipients_total = 1'000;
    dust_only.recipient_script_sizes = {22};
    dust_only.fee_rate_sat_kwu = rate;
    auto refused = select_coins(dust_only, [] { return 0; });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "Insufficient funds: 500 sat available of " +
                                          std::to_string(1'000 + fee_of(dust_only, 1, false)) +
                                          " sat needed (1 of 40 coins: the others are worth no more than the fee of "
                                          "spending them)");
}

// Coins a lying server made up, each worth more than all the bitcoin there
// is and more of them than 64 bits can add up: no sum wraps round, and no
// output is worth more than all the bitcoin there is.
TEST(CoinSelection, MadeUpValuesNeitherWrapNorPayMoreThanExists) {
    CoinSelectionRequest request;
    request.candidates.assign(9'000, std::numeric_limits<std::uint64_t>::max());
    request.recipients_total = 100'000'000;
    request.recipient_script_sizes = {22};
    request.fee_rate_sat_kwu = 2500;
    auto selection = select_coins(request, [] { return 0; });
    ASSERT_TRUE(selection.has_value()) << selection.error().text();
    ASSERT_TRUE(selection->change.has_value());
    EXPECT_EQ(selection->chosen.size(), 1u);
    EXPECT_EQ(*selection->change, btc::MAX_MONEY_SAT - request.recipients_total - selection->fee);

    // A send-all of them all would pay out more than exists: refused, with
    // the sum held at the largest figure rather than wrapped round.
    CoinSelectionRequest send_all;
    send_all.candidates = request.candidates;
    send_all.drain = send_all.spend_all = true;
    send_all.fee_rate_sat_kwu = 2500;
    auto refused = select_coins(send_all, [] { return 0; });
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(is_insufficient_funds(refused.error()));
    EXPECT_TRUE(refused.error().text().starts_with(
        "Insufficient funds: " + std::to_string(std::numeric_limits<std::uint64_t>::max()) + " sat available"))
        << refused.error().text();
}

}  // namespace
}  // namespace orvane::wallet
