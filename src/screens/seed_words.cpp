/*
 * Splits a seed phrase into words as views into it, checks typed verification entries against
 * chosen words, and builds numbered cells in secret memory. verify_entries_match splits with
 * split_seed_words, so checking and display share the same word boundaries.
 */
#include "screens/seed_words.hpp"

#include <string>

#include "orvane/utf8.hpp"

namespace orvane {
std::vector<std::string_view> split_seed_words(std::string_view phrase) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < phrase.size();) {
        Utf8Unit unit = next_utf8_unit(phrase, pos);
        // A malformed UTF-8 unit never counts as white space: it stays inside a word, and its
        // length still advances the position.
        bool space = unit.valid && is_white_space(unit.code_point);
        if (space && in_word) words.push_back(phrase.substr(start, pos - start));
        if (!space && !in_word) start = pos;
        in_word = !space;
        pos += unit.length;
    }
    if (in_word) words.push_back(phrase.substr(start));
    return words;
}

bool verify_entries_match(std::string_view phrase, const std::array<std::size_t, VERIFY_WORD_COUNT>& positions,
                          const std::array<SecretBuffer, VERIFY_WORD_COUNT>& entries) {
    std::vector<std::string_view> words = split_seed_words(phrase);
    bool all = true;
    for (std::size_t k = 0; k < VERIFY_WORD_COUNT; ++k) {
        std::size_t position = positions[k];
        // Once one entry fails, `all` stays false and later comparisons are skipped; a position
        // past the last word fails before indexing.
        all = all && position < words.size() && trim_white_space(entries[k].view()) == words[position];
    }
    return all;
}

SecretBuffer seed_cell_text(std::size_t position, std::string_view word) {
    std::string number = std::to_string(position);
    // Pads to two digits: 7 becomes "07", while 123 stays "123".
    if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
    SecretBuffer text(number.size() + 2 + word.size());
    text.append(number);
    text.append("  ");
    text.append(word);
    return text;
}

}  // namespace orvane
