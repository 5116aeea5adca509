/*
 * Shows a text in the current UI language. Russian mode and texts without Cyrillic pass through
 * untouched, a fixed text comes from the pair table, and any other text goes through the composite
 * rules.
 */
#include "texts/tr.hpp"

#include "texts/composite.hpp"
#include "texts/cyrillic.hpp"
#include "texts/pair_table.hpp"
#include "texts/ui_language.hpp"

namespace orvane {

std::string tr(std::string_view text) {
    if (!ui_language_is_english() || !has_cyrillic(text)) return std::string(text);
    if (const auto english = find_pair(text)) return std::string(*english);
    return translate_composite(text);
}

std::string_view tr_view(std::string_view text, std::string& scratch) {
    if (!ui_language_is_english() || !has_cyrillic(text)) return text;
    if (const auto english = find_pair(text)) return *english;
    // The buffer is cleared first because append_composite adds to what is already there.
    scratch.clear();
    append_composite(text, scratch);
    return scratch;
}

}  // namespace orvane
