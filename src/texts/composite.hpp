#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct ColonSplit {
    std::string_view left;   // before the first ": "
    std::string_view right;  // after it
};

// Splits at the first ": " (colon and space), which belongs to neither half.
std::optional<ColonSplit> split_at_colon(std::string_view text);

// The English of a text with run-time parts (numbers, ids, times, error causes)
// that is not itself a key of the pair table: the first composite rule that applies
// translates the known pieces and keeps the rest; with no rule the text comes back
// unchanged. Translates regardless of the UI language; `tr` calls it only in English.
std::string translate_composite(std::string_view text);

// `translate_composite` appending to `out`, for callers that reuse a buffer.
// Chains of prefixes and of ": "-joined causes are walked in a loop, so an outside
// error text with thousands of separators cannot exhaust the stack.
void append_composite(std::string_view text, std::string& out);

}  // namespace orvane
