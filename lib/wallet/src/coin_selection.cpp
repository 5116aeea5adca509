#include "orvane/wallet/coin_selection.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>

#include "orvane/btc/transaction.hpp"

namespace orvane::wallet {
namespace {

// Enough for an exhaustive search over a few dozen coins; past that the
// search gives up and the random draw takes over.
constexpr std::size_t BNB_TRIES = 100'000;
constexpr std::string_view INSUFFICIENT_FUNDS = "Insufficient funds: ";

// Sums of values that a lying server made up (each capped at all the bitcoin
// there is, but any number of them) and saturated fees do not fit 64 bits.
__extension__ typedef __int128 Wide;

std::size_t compact_size_length(std::uint64_t n) { return n < 0xFD ? 1 : n <= 0xFFFF ? 3 : n <= 0xFFFFFFFF ? 5 : 9; }

std::string sat_text(Wide value) {
    return std::to_string(static_cast<std::uint64_t>(
        std::clamp<Wide>(value, 0, static_cast<Wide>(std::numeric_limits<std::uint64_t>::max()))));
}

// What a transaction of the request's shape costs, by its number of inputs.
class FeeModel {
public:
    explicit FeeModel(const CoinSelectionRequest& request)
        : rate_(request.fee_rate_sat_kwu), without_(request.recipient_script_sizes), with_(without_) {
        with_.push_back(request.change_script_size);
    }
    std::uint64_t fee(std::size_t inputs, bool change) const {
        return fee_for_weight(transaction_weight(inputs, change ? with_ : without_), rate_);
    }
    // The fee of one more input, rounded up.
    std::uint64_t input() const { return fee_for_weight(P2WPKH_INPUT_WEIGHT, rate_); }
    // The fee of the change output alone.
    std::uint64_t change_output() const {
        return fee_for_weight(transaction_weight(0, with_) - transaction_weight(0, without_), rate_);
    }

private:
    std::uint64_t rate_;
    std::vector<std::size_t> without_;
    std::vector<std::size_t> with_;
};

struct Outcome {
    bool enough = false;
    std::uint64_t fee = 0;
    std::optional<std::uint64_t> change;
};

// The outcome of spending `inputs` inputs worth `total`: with a change output
// when what remains is worth one, otherwise the remainder goes to the fee.
Outcome evaluate(const CoinSelectionRequest& request, const FeeModel& model, std::size_t inputs, Wide total) {
    Outcome outcome;
    if (inputs == 0) return outcome;  // a transaction spends at least one coin
    const Wide left = total - static_cast<Wide>(request.recipients_total);
    const Wide change = left - model.fee(inputs, true);
    const Wide change_floor = std::max<Wide>(request.change_dust_limit, 1);
    // No output may be worth more than all the bitcoin there is; only coins
    // a server made up could pay one.
    if (change > static_cast<Wide>(btc::MAX_MONEY_SAT)) return outcome;
    if (request.drain) {
        if (change < change_floor) return outcome;
        outcome = {true, model.fee(inputs, true), static_cast<std::uint64_t>(change)};
        return outcome;
    }
    if (left < static_cast<Wide>(model.fee(inputs, false))) return outcome;
    outcome.enough = true;
    if (change >= change_floor) {
        outcome.fee = model.fee(inputs, true);
        outcome.change = static_cast<std::uint64_t>(change);
    } else {
        outcome.fee = static_cast<std::uint64_t>(left);  // too little for a change output: it goes to the fee
    }
    return outcome;
}

CoinSelection selection_of(std::vector<std::size_t> chosen, const Outcome& outcome) {
    std::sort(chosen.begin(), chosen.end());
    return {std::move(chosen), outcome.fee, outcome.change};
}

// Every input weighs the same, so the k most valuable coins are the best k
// coins for any k: the prefixes of this order are the best selection of
// every size. Ties keep the candidates' order, so the result is repeatable.
std::vector<std::size_t> by_value(const std::vector<std::uint64_t>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
    return order;
}

struct Candidate {
    std::size_t index;
    std::int64_t effective;  // value minus the fee of spending it
};

// Depth-first search for inputs whose effective value lands in
// [target, target + tolerance], so that no change output is needed.
std::optional<std::vector<std::size_t>> branch_and_bound(std::vector<Candidate> pool, std::int64_t target,
                                                         std::int64_t tolerance) {
    std::sort(pool.begin(), pool.end(),
              [](const Candidate& a, const Candidate& b) { return a.effective > b.effective; });
    std::vector<std::int64_t> remaining(pool.size() + 1, 0);
    for (std::size_t i = pool.size(); i-- > 0;) remaining[i] = remaining[i + 1] + pool[i].effective;
    if (remaining[0] < target) return std::nullopt;

    std::vector<bool> taken(pool.size(), false);
    std::optional<std::vector<bool>> best;
    std::int64_t best_excess = std::numeric_limits<std::int64_t>::max();
    std::int64_t sum = 0;
    std::size_t depth = 0;
    std::size_t tries = 0;
    // Iterative DFS: at each depth first try including the candidate.
    for (;;) {
        bool backtrack = false;
        if (++tries > BNB_TRIES) break;
        if (sum + remaining[depth] < target || sum > target + tolerance) {
            backtrack = true;
        } else if (sum >= target) {
            if (sum - target < best_excess) {
                best_excess = sum - target;
                best = taken;
                if (best_excess == 0) break;
            }
            backtrack = true;
        } else if (depth == pool.size()) {
            backtrack = true;
        }
        if (backtrack) {
            // Undo to the last included candidate and try excluding it.
            while (depth > 0 && !taken[depth - 1]) --depth;
            if (depth == 0) break;
            --depth;
            taken[depth] = false;
            sum -= pool[depth].effective;
            ++depth;
            continue;
        }
        taken[depth] = true;
        sum += pool[depth].effective;
        ++depth;
    }
    if (!best) return std::nullopt;
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < pool.size(); ++i)
        if ((*best)[i]) chosen.push_back(pool[i].index);
    return chosen;
}

// A result without change, leaving to the fee no more than a change output
// would cost now and to spend later, and less than a change output worth
// keeping would be.
std::optional<CoinSelection> changeless_search(const CoinSelectionRequest& request, const FeeModel& model,
                                               const std::vector<std::uint64_t>& values) {
    // The search runs in 64 bits; amounts that do not fit in a quarter of
    // them are no real wallet's, and the other strategies take them.
    constexpr Wide limit = std::numeric_limits<std::int64_t>::max() / 4;
    const Wide input_fee = model.input();
    const Wide target = static_cast<Wide>(request.recipients_total) + model.fee(0, false);
    const Wide change_output = model.change_output();
    const Wide tolerance =
        std::clamp<Wide>(std::min(change_output + input_fee, change_output + request.change_dust_limit - 1), 0, limit);
    std::vector<Candidate> pool;
    Wide available = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Wide effective = static_cast<Wide>(values[i]) - input_fee;
        if (effective <= 0) continue;
        pool.push_back({i, static_cast<std::int64_t>(effective)});
        available += effective;
    }
    if (available < target || available > limit || target > limit) return std::nullopt;
    auto chosen =
        branch_and_bound(std::move(pool), static_cast<std::int64_t>(target), static_cast<std::int64_t>(tolerance));
    if (!chosen) return std::nullopt;
    Wide total = 0;
    for (std::size_t i : *chosen) total += values[i];
    // The search counts every input's fee rounded up on its own, so the
    // transaction's fee can only be lower and the rest may make a change.
    const Outcome outcome = evaluate(request, model, chosen->size(), total);
    if (!outcome.enough) return std::nullopt;
    return selection_of(std::move(*chosen), outcome);
}

// Coins worth spending, in random order, until there is enough for the
// payment and a change output.
std::optional<CoinSelection> single_random_draw(const CoinSelectionRequest& request, const FeeModel& model,
                                                const std::vector<std::uint64_t>& values,
                                                const std::function<std::uint64_t()>& random) {
    // A coin worth no more than the fee of spending it only takes from the
    // payment: drawing such coins could end below what the others cover.
    const std::uint64_t input_fee = model.input();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] > input_fee) order.push_back(i);
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random() % i]);
    Wide total = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        total += values[order[k]];
        const Outcome outcome = evaluate(request, model, k + 1, total);
        if (outcome.enough && outcome.change) {
            order.resize(k + 1);
            return selection_of(std::move(order), outcome);
        }
    }
    return std::nullopt;
}

// The attempt that came closest, by its shortfall: the most valuable coins,
// as many as fall shortest of what spending them needs.
Error insufficient(const CoinSelectionRequest& request, const FeeModel& model, const std::vector<std::uint64_t>& values,
                   const std::vector<std::size_t>& order) {
    auto needed = [&](std::size_t inputs) {
        return static_cast<Wide>(request.recipients_total) + model.fee(inputs, false);
    };
    std::size_t best_count = 0;
    Wide best_total = 0;
    Wide best_needed = needed(0);
    Wide total = 0;
    for (std::size_t k = 1; k <= order.size(); ++k) {
        total += values[order[k - 1]];
        const Wide need = needed(k);
        if (k == 1 || total - need > best_total - best_needed) {
            best_count = k;
            best_total = total;
            best_needed = need;
        }
    }
    std::string text = std::string(INSUFFICIENT_FUNDS) + sat_text(best_total) + " sat available of " +
                       sat_text(best_needed) + " sat needed";
    if (best_count < values.size())
        text += " (" + std::to_string(best_count) + " of " + std::to_string(values.size()) +
                " coins: the others are worth no more than the fee of spending them)";
    return Error(text);
}

// The smallest number of the most valuable coins that pays; when none does,
// no set of coins does.
[[nodiscard]] Result<CoinSelection> largest_first(const CoinSelectionRequest& request, const FeeModel& model,
                                                  const std::vector<std::uint64_t>& values) {
    const std::vector<std::size_t> order = by_value(values);
    Wide total = 0;
    for (std::size_t k = 1; k <= order.size(); ++k) {
        total += values[order[k - 1]];
        const Outcome outcome = evaluate(request, model, k, total);
        if (outcome.enough) return selection_of({order.begin(), order.begin() + k}, outcome);
    }
    return fail(insufficient(request, model, values, order));
}

// Every coin, also those worth less than the fee of spending them.
[[nodiscard]] Result<CoinSelection> spend_all_selection(const CoinSelectionRequest& request, const FeeModel& model,
                                                        const std::vector<std::uint64_t>& values) {
    std::vector<std::size_t> chosen(values.size());
    std::iota(chosen.begin(), chosen.end(), 0);
    Wide total = 0;
    for (std::uint64_t value : values) total += value;
    const Outcome outcome = evaluate(request, model, values.size(), total);
    if (!outcome.enough) {
        Wide needed = static_cast<Wide>(request.recipients_total) + model.fee(values.size(), request.drain);
        if (request.drain) needed += std::max<std::uint64_t>(request.change_dust_limit, 1);
        return fail(std::string(INSUFFICIENT_FUNDS) + sat_text(total) + " sat available of " + sat_text(needed) +
                    " sat needed (all " + std::to_string(values.size()) + " coins)");
    }
    return selection_of(std::move(chosen), outcome);
}

}  // namespace

std::uint64_t fee_for_weight(std::uint64_t weight, std::uint64_t fee_rate_sat_kwu) {
    // Saturates: an absurd rate must make a fee that cannot be paid, never
    // one that wrapped round to almost nothing.
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (fee_rate_sat_kwu != 0 && weight > (max - 999) / fee_rate_sat_kwu) return max;
    return (weight * fee_rate_sat_kwu + 999) / 1000;
}

std::uint64_t transaction_weight(std::size_t inputs, const std::vector<std::size_t>& output_script_sizes) {
    std::uint64_t base = 4 + 4 + compact_size_length(inputs) + compact_size_length(output_script_sizes.size());
    for (std::size_t size : output_script_sizes) base += 8 + compact_size_length(size) + size;
    return base * 4 + 2 + inputs * P2WPKH_INPUT_WEIGHT;
}

Result<CoinSelection> select_coins(const CoinSelectionRequest& request, const std::function<std::uint64_t()>& random) {
    const FeeModel model(request);
    std::vector<std::uint64_t> values;
    values.reserve(request.candidates.size());
    for (std::uint64_t value : request.candidates) values.push_back(std::min(value, btc::MAX_MONEY_SAT));

    if (request.spend_all || request.drain) return spend_all_selection(request, model, values);
    if (auto changeless = changeless_search(request, model, values)) return *changeless;
    if (auto drawn = single_random_draw(request, model, values, random)) return *drawn;
    return largest_first(request, model, values);
}

bool is_insufficient_funds(const Error& error) { return error.message().starts_with(INSUFFICIENT_FUNDS); }

}  // namespace orvane::wallet
