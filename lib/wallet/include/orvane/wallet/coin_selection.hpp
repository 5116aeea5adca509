#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "orvane/error.hpp"

namespace orvane::wallet {

// Weight of a P2WPKH input with the largest possible signature: outpoint,
// empty script, sequence (41 bytes x 4) plus the witness (1 + 73 + 34).
inline constexpr std::uint64_t P2WPKH_INPUT_WEIGHT = 41 * 4 + 108;

// ceil(weight x rate / 1000), rate in satoshi per 1000 weight units.
std::uint64_t fee_for_weight(std::uint64_t weight, std::uint64_t fee_rate_sat_kwu);

// Weight of a transaction with `inputs` P2WPKH inputs (witness marker
// included) and outputs whose scripts have the given sizes.
std::uint64_t transaction_weight(std::size_t inputs, const std::vector<std::size_t>& output_script_sizes);

struct CoinSelectionRequest {
    std::vector<std::uint64_t> candidates;  // values of the inputs that may be spent
    std::uint64_t recipients_total = 0;
    std::vector<std::size_t> recipient_script_sizes;
    std::size_t change_script_size = 22;
    std::uint64_t change_dust_limit = 294;
    std::uint64_t fee_rate_sat_kwu = 250;
    // Everything that remains goes to the change (drain) output, which must
    // then exist and be worth at least the change dust limit. A drain takes
    // the whole wallet: it is always spent as `spend_all` spends.
    bool drain = false;
    // Every candidate is spent, whatever it adds or takes; with `drain` the
    // whole wallet goes to the drain output. Refused when the candidates
    // cannot pay the fee and, with `drain`, an output of the dust limit.
    bool spend_all = false;
};

struct CoinSelection {
    std::vector<std::size_t> chosen;  // indices into `candidates`, ascending
    std::uint64_t fee = 0;
    std::optional<std::uint64_t> change;  // value of the change or drain output
};

// A selection for the payment whenever some set of candidates can pay it:
// branch and bound for a result that needs no change, a single random draw
// over the coins worth spending, and the largest coins first as the last
// resort. A change output below the change dust limit is left to the fee.
// With `spend_all` or `drain`, every candidate is spent instead.
// The refusal ("Insufficient funds: ...") gives the figures of the attempt
// that came closest. `random` supplies uniformly random 64-bit numbers.
[[nodiscard]] Result<CoinSelection> select_coins(const CoinSelectionRequest& request,
                                                 const std::function<std::uint64_t()>& random);

// Whether an error is a selection's refusal for too little money.
bool is_insufficient_funds(const Error& error);

}  // namespace orvane::wallet
