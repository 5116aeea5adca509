/*
 * Turns the receive screen's typed amount into an optional satoshi count and builds the payment
 * link from it; read_request_amount's result goes straight into payment_link_text, and
 * link_with_scheme prefixes the scheme for the clipboard.
 */
#include "screens/payment_link.hpp"

#include "core/amount.hpp"
#include "orvane/utf8.hpp"
#include "screens/amount_text.hpp"

namespace orvane {

Result<std::optional<std::uint64_t>> read_request_amount(std::string_view text) {
    if (trim_white_space(text).empty()) return std::optional<std::uint64_t>();
    Result<std::uint64_t> sats = parse_amount(text, true);
    if (!sats) return fail(sats.error().message());
    return std::optional<std::uint64_t>(*sats);
}

std::string payment_link_text(std::string_view address, const Result<std::optional<std::uint64_t>>& request) {
    // A failed parse, empty text and a zero amount all fall back to the bare address.
    if (request && request->has_value() && **request > 0) {
        return std::string(PAYMENT_SCHEME) + std::string(address) + "?amount=" + btc_amount_text(**request);
    }
    return std::string(address);
}

std::string link_with_scheme(std::string_view link) {
    if (link.starts_with(PAYMENT_SCHEME)) return std::string(link);
    return std::string(PAYMENT_SCHEME) + std::string(link);
}

}  // namespace orvane
