/*
 * Checks detect_english over the locale variables. The first of LC_ALL, LC_MESSAGES and LANG that
 * is set and valid UTF-8 decides, even when it is empty. Only a value beginning with "ru" in any
 * case reads as Russian. A leading space, another language, "C", an empty value or no variable at
 * all reads as English.
 */
#include "main/desktop_language.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop_env.hpp"

namespace orvane {
namespace {

using testing::EnvironmentScope;
using testing::FakeDesktop;

// Names for detect_english's result, which is true for English.
constexpr bool ENGLISH = true;
constexpr bool RUSSIAN = false;

TEST(English, FirstLocaleVariableThatIsSetDecides) {
    const struct {
        std::optional<std::string> lc_all;
        std::optional<std::string> lc_messages;
        std::optional<std::string> lang;
        bool english;
    } cases[] = {
        {std::nullopt, std::nullopt, "ru_RU.UTF-8", RUSSIAN},
        {std::nullopt, std::nullopt, "RU", RUSSIAN},
        {std::nullopt, std::nullopt, "ru", RUSSIAN},
        {std::nullopt, std::nullopt, "russian", RUSSIAN},
        {std::nullopt, std::nullopt, "en_US.UTF-8", ENGLISH},
        {std::nullopt, std::nullopt, "C", ENGLISH},
        {std::nullopt, std::nullopt, "uk_UA.UTF-8", ENGLISH},
        {std::nullopt, std::nullopt, " ru_RU", ENGLISH},
        {std::nullopt, std::nullopt, "", ENGLISH},
        {std::nullopt, std::nullopt, std::nullopt, ENGLISH},
        // An empty LC_ALL is taken as it is.
        {"", std::nullopt, "ru_RU.UTF-8", ENGLISH},
        {std::nullopt, "ru_RU.UTF-8", "en_US.UTF-8", RUSSIAN},
        {"en_US.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", ENGLISH},
        {"ru_RU.UTF-8", "en_US.UTF-8", "en_US.UTF-8", RUSSIAN},
        {std::nullopt, "", "ru_RU.UTF-8", ENGLISH},
        // A value that is not UTF-8 is passed over for the next one.
        {"ru\xff", std::nullopt, "en_US.UTF-8", ENGLISH},
        {"en\xff", std::nullopt, "ru_RU.UTF-8", RUSSIAN},
        {std::nullopt, "\xff", std::nullopt, ENGLISH},
    };
    for (const auto& c : cases) {
        // A fresh FakeDesktop per case unsets all three variables, so only those the case sets are
        // seen.
        FakeDesktop desktop;
        if (c.lc_all) EnvironmentScope::set("LC_ALL", *c.lc_all);
        if (c.lc_messages) EnvironmentScope::set("LC_MESSAGES", *c.lc_messages);
        if (c.lang) EnvironmentScope::set("LANG", *c.lang);
        EXPECT_EQ(detect_english(), c.english)
            << "LC_ALL=" << c.lc_all.value_or("(unset)") << " LC_MESSAGES=" << c.lc_messages.value_or("(unset)")
            << " LANG=" << c.lang.value_or("(unset)");
    }
}

}  // namespace
}  // namespace orvane
