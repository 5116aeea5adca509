#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "texts/text_pair.hpp"

namespace orvane {

// Every fixed text with its English, ordered for lookup (by byte length, then bytes).
std::span<const TextPair> pair_table();

// The English text of a fixed Russian text. A text matches a key only when it is
// byte-for-byte equal to the whole key. The result points into static data.
std::optional<std::string_view> find_pair(std::string_view russian);

}  // namespace orvane
