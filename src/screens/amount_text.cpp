#include "screens/amount_text.hpp"

#include <cstdio>

#include "core/amount.hpp"

namespace orvane {

std::string format_btc(std::uint64_t sats) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llu.%08llu", static_cast<unsigned long long>(sats / SATS_PER_BTC),
                  static_cast<unsigned long long>(sats % SATS_PER_BTC));
    return buffer;
}

std::string_view amount_sign(std::int64_t net) { return net < 0 ? MINUS_SIGN : PLUS_SIGN; }

std::string signed_btc_text(std::int64_t net, bool visible) {
    // The magnitude in unsigned arithmetic, so that the most negative value has one too.
    std::uint64_t magnitude = net < 0 ? 0 - static_cast<std::uint64_t>(net) : static_cast<std::uint64_t>(net);
    std::string text(amount_sign(net));
    text += visible ? format_btc(magnitude) : std::string(ROW_MASK);
    text += " BTC";
    return text;
}

}  // namespace orvane
