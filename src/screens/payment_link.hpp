#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/error.hpp"

// The request amount of the receive screen and the payment link built from
// it: the one format the send screen's link parser reads back.
namespace orvane {

inline constexpr std::string_view PAYMENT_SCHEME = "bitcoin:";

// The amount typed in BTC: none while the text is empty or only white space,
// else what the amount parser makes of it (its message on refusal).
[[nodiscard]] Result<std::optional<std::uint64_t>> read_request_amount(std::string_view text);

// "bitcoin:<address>?amount=<btc>" for a request above zero; in every other
// case the bare address, without the scheme.
std::string payment_link_text(std::string_view address, const Result<std::optional<std::uint64_t>>& request);

// What the copy buttons put on the clipboard: the link, always with the scheme.
std::string link_with_scheme(std::string_view link);

}  // namespace orvane
