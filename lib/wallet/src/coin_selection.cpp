#include "orvane/wallet/coin_selection.hpp"

#include "orvane/btc/transaction.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace orvane::wallet {
namespace {

constexpr std::size_t kBnbTries = 100'000;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::size_t compact_size_length(std::uint64_t n) { return n < 0xFD ? 1 : n <= 0xFFFF ? 3 : n <= 0xFFFFFFFF ? 5 : 9; }

struct Evaluation {
    bool enough = false;
    std::uint64_t fee = 0;
    std::optional<std::uint64_t> change;
};

// The outcome of spending `inputs` inputs worth `total`.
Evaluation evaluate(const CoinSelectionRequest& request, std::size_t inputs, std::uint64_t total) {
    std::vector<std::size_t> outputs = request.recipient_script_sizes;
    const std::uint64_t fee_without = fee_for_weight(transaction_weight(inputs, outputs), request.fee_rate_sat_kwu);
    outputs.push_back(request.change_script_size);
    const std::uint64_t fee_with = fee_for_weight(transaction_weight(inputs, outputs), request.fee_rate_sat_kwu);

    Evaluation result;
    if (request.drain) {
        // The drain output must be worth relaying.
        if (total < request.recipients_total || total - request.recipients_total < fee_with ||
            total - request.recipients_total - fee_with < request.change_dust_limit)
            return result;
        result.enough = true;
        result.fee = fee_with;
        result.change = total - request.recipients_total - fee_with;
        return result;
    }
    if (total < request.recipients_total || total - request.recipients_total < fee_without) return result;
    result.enough = true;
    std::uint64_t excess = total - request.recipients_total - fee_without;
    std::uint64_t change_cost = fee_with - fee_without;
    if (excess > change_cost && excess - change_cost >= request.change_dust_limit) {
        result.fee = fee_with;
        result.change = excess - change_cost;
    } else {
        result.fee = fee_without + excess;  // too little for a change output: it goes to the fee
    }
    return result;
}

struct Candidate {
    std::size_t index;
    std::uint64_t value;
    std::int64_t effective;  // value minus the fee of spending it
};

// Depth-first search for inputs whose effective value lands in
// [target, target + tolerance], so that no change output is needed.
std::optional<std::vector<std::size_t>> branch_and_bound(std::vector<Candidate> pool, std::int64_t target,
                                                        std::int64_t tolerance) {
    std::erase_if(pool, [](const Candidate& c) { return c.effective <= 0; });
    std::sort(pool.begin(), pool.end(), [](const Candidate& a, const Candidate& b) { return a.effective > b.effective; });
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
        if (++tries > kBnbTries) break;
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
    auto sum = [](const std::vector<std::uint64_t>& values) {
        std::uint64_t total = 0;
        for (auto v : values) total += std::min(v, btc::MAX_MONEY_SAT);  // values are checked by the caller
        return total;
    };
    const std::uint64_t forced_total = sum(request.must_use);
    const std::uint64_t available = forced_total + sum(request.candidates);
    auto insufficient = [&]() {
        std::size_t all = request.must_use.size() + request.candidates.size();
        std::vector<std::size_t> outputs = request.recipient_script_sizes;
        if (request.drain) outputs.push_back(request.change_script_size);
        std::uint64_t needed = saturating_add(
            request.recipients_total, fee_for_weight(transaction_weight(all, outputs), request.fee_rate_sat_kwu));
        if (request.drain) needed = saturating_add(needed, request.change_dust_limit);
        return fail("Insufficient funds: " + std::to_string(available) + " sat available of " + std::to_string(needed) +
                    " sat needed");
    };

    CoinSelection selection;
    if (request.drain) {
        selection.chosen.resize(request.candidates.size());
        std::iota(selection.chosen.begin(), selection.chosen.end(), 0);
        Evaluation outcome = evaluate(request, request.must_use.size() + request.candidates.size(), available);
        if (!outcome.enough) return insufficient();
        selection.fee = outcome.fee;
        selection.change = outcome.change;
        return selection;
    }

    const std::uint64_t input_fee = fee_for_weight(P2WPKH_INPUT_WEIGHT, request.fee_rate_sat_kwu);
    const std::uint64_t base_fee = fee_for_weight(
        transaction_weight(request.must_use.size(), request.recipient_script_sizes), request.fee_rate_sat_kwu);
    // Such fees could never be paid, and the signed arithmetic below needs
    // them within the money supply.
    if (input_fee > btc::MAX_MONEY_SAT || base_fee > btc::MAX_MONEY_SAT) return insufficient();
    std::vector<Candidate> pool;
    for (std::size_t i = 0; i < request.candidates.size(); ++i) {
        std::uint64_t value = std::min(request.candidates[i], btc::MAX_MONEY_SAT);
        pool.push_back({i, value, static_cast<std::int64_t>(value) - static_cast<std::int64_t>(input_fee)});
    }

    // Branch and bound over the optional inputs, for a changeless result.
    {
        const std::int64_t forced_effective =
            static_cast<std::int64_t>(forced_total) - static_cast<std::int64_t>(request.must_use.size() * input_fee);
        const std::int64_t target =
            static_cast<std::int64_t>(request.recipients_total + base_fee) - forced_effective;
        std::vector<std::size_t> with_change = request.recipient_script_sizes;
        with_change.push_back(request.change_script_size);
        const std::int64_t cost_of_change = static_cast<std::int64_t>(
            fee_for_weight(transaction_weight(0, with_change) - transaction_weight(0, request.recipient_script_sizes),
                           request.fee_rate_sat_kwu) +
            input_fee);
        if (target > 0) {
            if (auto chosen = branch_and_bound(pool, target, cost_of_change)) {
                std::uint64_t total = forced_total;
                for (auto i : *chosen) total += pool[i].value;
                Evaluation outcome = evaluate(request, request.must_use.size() + chosen->size(), total);
                if (outcome.enough && !outcome.change) {
                    selection.chosen = std::move(*chosen);
                    selection.fee = outcome.fee;
                    return selection;
                }
            }
        }
    }

    // Single random draw: shuffled inputs until there is enough for the
    // payment and a change output.
    std::vector<std::size_t> order(pool.size());
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random() % i]);
    std::uint64_t total = forced_total;
    std::size_t inputs = request.must_use.size();
    Evaluation outcome = evaluate(request, inputs, total);
    for (std::size_t k = 0; k < order.size() && !(outcome.enough && outcome.change); ++k) {
        selection.chosen.push_back(order[k]);
        total += pool[order[k]].value;
        outcome = evaluate(request, ++inputs, total);
    }
    if (!outcome.enough) return insufficient();
    std::sort(selection.chosen.begin(), selection.chosen.end());
    selection.fee = outcome.fee;
    selection.change = outcome.change;
    return selection;
}

}  // namespace orvane::wallet
