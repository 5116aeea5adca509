#pragma once

// What any coin selection can reach with a wallet's coins, worked out apart
// from the selection itself: every input is a P2WPKH input of the same
// weight, so the k most valuable coins are the best k coins, and walking the
// prefixes of the coins by value visits the best set of every size.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "orvane/wallet/coin_selection.hpp"

namespace orvane::wallet::reach {

inline constexpr std::uint64_t DUST = 294;

inline std::uint64_t fee_of(const CoinSelectionRequest& request, std::size_t inputs, bool change) {
    std::vector<std::size_t> outputs = request.recipient_script_sizes;
    if (change) outputs.push_back(request.change_script_size);
    return fee_for_weight(transaction_weight(inputs, outputs), request.fee_rate_sat_kwu);
}

// The reach of one request's coins.
class Reach {
public:
    explicit Reach(const CoinSelectionRequest& request) : request_(request), sorted_(request.candidates) {
        std::sort(sorted_.begin(), sorted_.end(), std::greater<>());
        prefix_.push_back(0);
        for (std::uint64_t value : sorted_) prefix_.push_back(prefix_.back() + value);
    }
    std::size_t coins() const { return sorted_.size(); }
    std::uint64_t largest(std::size_t k) const { return prefix_[k]; }
    // What spending k coins needs: the payment and its fee, and for a
    // send-all a drain output of at least the dust limit.
    std::int64_t needed(std::size_t k) const {
        std::uint64_t needed = request_.recipients_total + fee_of(request_, k, request_.drain);
        return static_cast<std::int64_t>(request_.drain ? needed + DUST : needed);
    }
    std::int64_t margin(std::size_t k) const { return static_cast<std::int64_t>(prefix_[k]) - needed(k); }
    bool payable() const {
        for (std::size_t k = 1; k <= coins(); ++k)
            if (margin(k) >= 0) return true;
        return false;
    }
    // The number of coins that comes closest to paying (the fewest of equals).
    std::size_t closest() const {
        std::size_t best = coins() == 0 ? 0 : 1;
        for (std::size_t k = 2; k <= coins(); ++k)
            if (margin(k) > margin(best)) best = k;
        return best;
    }
    // The most a payment with these outputs and no change could be.
    std::int64_t largest_payment() const {
        std::int64_t best = 0;
        for (std::size_t k = 1; k <= coins(); ++k)
            best = std::max(
                best, static_cast<std::int64_t>(prefix_[k]) - static_cast<std::int64_t>(fee_of(request_, k, false)));
        return best;
    }
    // The drain output left when every coin is spent (negative when the
    // coins cannot pay the fee and the payment).
    std::int64_t whole_drain() const {
        return static_cast<std::int64_t>(prefix_[coins()]) -
               static_cast<std::int64_t>(request_.recipients_total + fee_of(request_, coins(), true));
    }

private:
    CoinSelectionRequest request_;
    std::vector<std::uint64_t> sorted_;
    std::vector<std::uint64_t> prefix_;
};

}  // namespace orvane::wallet::reach
