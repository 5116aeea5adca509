/*
 * Checks three helpers of the seed screens on plain strings: how a phrase splits into words, how
 * the verify step's entries are matched against the words at given positions, and how a word
 * cell's text is numbered. No window, fixture or app state is involved.
 */
#include "screens/seed_words.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Separators include the no-break space, the em space, the ideographic space and the line
// separator. Empty or all-space input gives no words.
TEST(SeedWords, SplitAtEveryUnicodeSpace) {
    struct Case {
        std::string phrase;
        std::vector<std::string_view> words;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\n ", {}},
        {"abandon", {"abandon"}},
        {"  abandon  ability\table\nabout ", {"abandon", "ability", "able", "about"}},
        {"abandon\u00a0ability\u2003able\u3000about\u2028above", {"abandon", "ability", "able", "about", "above"}},
        // Letters outside ASCII and broken bytes stay inside their word.
        {"\u00e9t\u00e9 \xff\xfe", {"\u00e9t\u00e9", "\xff\xfe"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_seed_words(c.phrase), c.words) << c.phrase;
}

// Positions 0, 2 and 4 pick zoo, actor and cat. Each entry is trimmed of whitespace at both ends,
// including the no-break space, but is compared case by case. An inner space, an empty entry or a
// different word all fail.
TEST(SeedWords, EntriesMatchByteForByteAtTheirPositions) {
    const std::string phrase = "zoo wrong actor bird cat";
    const std::array<std::size_t, VERIFY_WORD_COUNT> positions{0, 2, 4};
    auto entries = [](std::string_view a, std::string_view b, std::string_view c) {
        return std::array<SecretBuffer, VERIFY_WORD_COUNT>{SecretBuffer::from(a), SecretBuffer::from(b),
                                                           SecretBuffer::from(c)};
    };
    EXPECT_TRUE(verify_entries_match(phrase, positions, entries("zoo", "actor", "cat")));
    EXPECT_TRUE(verify_entries_match(phrase, positions, entries(" zoo\t", "\u00a0actor ", "cat\n")));
    EXPECT_FALSE(verify_entries_match(phrase, positions, entries("Zoo", "actor", "cat")));
    EXPECT_FALSE(verify_entries_match(phrase, positions, entries("zoo", "wrong", "cat")));
    EXPECT_FALSE(verify_entries_match(phrase, positions, entries("zoo", "", "cat")));
    EXPECT_FALSE(verify_entries_match(phrase, positions, entries("zoo", "act or", "cat")));
    // A position past the end of the phrase never matches, not even an empty entry.
    EXPECT_FALSE(verify_entries_match("zoo wrong", positions, entries("zoo", "", "")));
}

// Numbers below 10 get a leading zero, wider numbers are kept whole, and two spaces separate the
// number from the word.
TEST(SeedWords, CellTextHasTwoDigitsAtLeast) {
    EXPECT_EQ(seed_cell_text(1, "abandon").view(), "01  abandon");
    EXPECT_EQ(seed_cell_text(24, "zoo").view(), "24  zoo");
    EXPECT_EQ(seed_cell_text(123, "x").view(), "123  x");
}

}  // namespace
}  // namespace orvane
