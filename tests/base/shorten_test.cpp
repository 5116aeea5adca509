/*
 * Checks that shorten_for_message keeps text of at most limit bytes as it is, and otherwise cuts
 * at the limit, backs off to the start of a character and appends "..."; with limit 4, "abc" plus
 * the two-byte ж would be cut inside ж, so "abc..." is shown.
 */
#include "orvane/shorten.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(ShortenForMessage, KeepsShortTextsAndCutsLongOnesAtACharacterBoundary) {
    const std::string cyrillic = "ж";  // two bytes
    struct Case {
        std::string text;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"", 4, ""},
        {"abcd", 4, "abcd"},
        {"abcde", 4, "abcd..."},
        {"ab" + cyrillic + "d", 4, "ab" + cyrillic + "..."},
        {"abc" + cyrillic, 4, "abc..."},  // the cut would split the letter
        {cyrillic + cyrillic + cyrillic, 3, cyrillic + "..."},
        {std::string(1'000'000, '9'), MAX_QUOTED_VALUE_BYTES, std::string(MAX_QUOTED_VALUE_BYTES, '9') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(shorten_for_message(c.text, c.limit), c.shown) << c.text.substr(0, 20);
    // The one-argument form keeps text of exactly MAX_QUOTED_VALUE_BYTES bytes whole.
    EXPECT_EQ(shorten_for_message(std::string(MAX_QUOTED_VALUE_BYTES, 'x')), std::string(MAX_QUOTED_VALUE_BYTES, 'x'));
}

}  // namespace
}  // namespace orvane
