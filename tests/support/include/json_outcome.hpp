#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/json/record.hpp"

namespace orvane::testing {

// One reader input and what reading it must give.
struct JsonCase {
    std::string input;
    std::string outcome;  // "ok" or the whole error text
};

// Reads `input` as one whole document with `read`; "ok" or the error text.
// The input is copied to a heap block of its exact size so that the
// sanitizer build catches any read past its end.
template <class Read>
std::string json_outcome(std::string_view input, Read read) {
    std::vector<std::uint8_t> bytes(input.begin(), input.end());
    auto value = json::parse_document(std::span<const std::uint8_t>(bytes.data(), bytes.size()), read);
    return value ? std::string("ok") : value.error().text();
}

template <class Read>
void expect_json_outcomes(const std::vector<JsonCase>& cases, Read read) {
    for (const auto& c : cases) EXPECT_EQ(json_outcome(c.input, read), c.outcome) << "input: " << c.input;
}

}  // namespace orvane::testing
