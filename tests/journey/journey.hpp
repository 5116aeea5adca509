#pragma once

// What the journeys share beyond the desktop: the language a run is in,
// somebody else's address to pay (test_seed.hpp), a control reached below
// the fold, the create road's word steps, and the fee a review shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>

#include "desktop/desktop_test.hpp"
#include "step_asserts.hpp"
#include "test_seed.hpp"
#include "texts/ui_language.hpp"

namespace orvane {

// The language of a run: the program's own flag, the locale it starts in,
// and the tag that ends the test's name and its screenshots' names.
struct Language {
    std::uint8_t flag;
    const char* locale;
    const char* tag;
};

inline constexpr Language RUSSIAN{ui_language_russian, "ru_RU.UTF-8", "ru"};
inline constexpr Language ENGLISH{ui_language_english, "en_US.UTF-8", "en"};

inline void PrintTo(const Language& language, std::ostream* out) { *out << language.tag; }

inline std::string language_name(const ::testing::TestParamInfo<Language>& info) { return info.param.tag; }

using testing::FOREIGN_ADDRESS;

// Scrolls to the control, as a user would to one below the fold, and clicks it.
inline void reach_and_click(UserDesktop& d, std::string_view kind, std::string_view text) {
    auto item = d.wait_for(kind, text);
    ASSERT_TRUE(item) << item.error().text();
    auto reached = d.scroll_into_view(*item);
    ASSERT_TRUE(reached) << reached.error().text();
    ASSERT_OK(d.click(kind, text));
}

// The create road's seed step once it shows its 24 words.
inline bool shows_the_24_words(const ShownFrame& frame) {
    int cells = 0;
    for (const ShownItem& item : frame.items) cells += item.scope.ends_with("seed-words");
    return cells == 24;
}

// The word check once it asks for its three words.
inline bool asks_for_three_words(const ShownFrame& frame) {
    int fields = 0;
    for (const ShownItem& item : frame.items) fields += item.kind == "text-edit";
    return fields == 3;
}

// The fee a payment's review shows: the label "N sat" beside "Network fee".
inline std::optional<std::uint64_t> shown_fee(const ShownFrame& frame) {
    static const std::regex FEE(R"(^([0-9 ]+) sat$)");
    for (const ShownItem& item : frame.items) {
        std::smatch match;
        if (item.kind != "label" || !std::regex_match(item.text, match, FEE)) continue;
        std::string digits;
        for (char c : match[1].str())
            if (c != ' ') digits += c;
        return std::stoull(digits);
    }
    return std::nullopt;
}

}  // namespace orvane
