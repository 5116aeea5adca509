#pragma once

#include <cstdint>
#include <string_view>

#include "core/electrum_policy.hpp"
#include "orvane/btc/network.hpp"
#include "orvane/error.hpp"

namespace orvane {

// A payment built for a block the publishing server has not shown yet.
inline constexpr std::string_view LOCK_TIME_ABOVE_TIP =
    "Сервер не подтвердил высоту блока, на которую рассчитан перевод. Обновите кошелёк и подготовьте перевод заново.";

// The server of the connection states its tip, proven as a scan proves it,
// and the payment's lock time must not lie above it: every node would take
// such a payment for non-final and refuse it, so it would wait in the queue
// with its coins spent until that height came. A lock time of 500,000,000
// or more is a time, which this wallet never writes, and reads as above any
// tip.
[[nodiscard]] Result<void> check_lock_time_reached(ElectrumConnection& connection, btc::Network network,
                                                   std::uint32_t lock_time);

}  // namespace orvane
