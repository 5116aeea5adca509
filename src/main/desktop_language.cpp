/*
 * Picks the interface language from the locale variables: English unless the chosen one is
 * Russian.
 */
#include "main/desktop_language.hpp"

#include <cstdlib>
#include <string_view>

#include "orvane/utf8.hpp"
#include "texts/lower_case.hpp"

namespace orvane {

bool detect_english() {
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A non-UTF-8 value is skipped and the next variable decides.
        if (value != nullptr && is_valid_utf8(value)) {
            locale = value;
            break;
        }
    }
    return !lower_case(locale).starts_with("ru");
}

}  // namespace orvane
