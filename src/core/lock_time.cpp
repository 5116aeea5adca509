/*
 * Compares a payment's lock time with the tip height proven from the connected server; a lock time
 * of 800001 against a tip of 800000 fails.
 */
#include "core/lock_time.hpp"

#include "orvane/wallet/tip_proof.hpp"

namespace orvane {

Result<void> check_lock_time_reached(ElectrumConnection& connection, btc::Network network, std::uint32_t lock_time) {
    auto tip = wallet::prove_tip(connection, btc::genesis_hash(network), electrum_endpoints().pow_floor_bits);
    if (!tip) return fail(tip.error());
    if (lock_time > tip->height) return fail(std::string(LOCK_TIME_ABOVE_TIP));
    return {};
}

}  // namespace orvane
