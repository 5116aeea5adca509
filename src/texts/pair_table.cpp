#include "texts/pair_table.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "texts/cyrillic.hpp"
#include "texts/pair_entries.hpp"

namespace orvane {

namespace {

// Shorter keys first, then by bytes: most probes of the binary search are settled by
// the length alone, without touching the text.
constexpr bool key_less(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

constexpr auto sorted_pairs() {
    std::array<TextPair, std::size(pair_entries)> pairs{};
    std::copy(std::begin(pair_entries), std::end(pair_entries), pairs.begin());
    std::sort(pairs.begin(), pairs.end(),
              [](const TextPair& a, const TextPair& b) { return key_less(a.russian, b.russian); });
    return pairs;
}

constexpr auto pairs = sorted_pairs();

constexpr bool keys_distinct() {
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        if (pairs[i - 1].russian == pairs[i].russian) return false;
    }
    return true;
}

constexpr bool keys_russian_values_english() {
    return std::all_of(pairs.begin(), pairs.end(),
                       [](const TextPair& pair) { return has_cyrillic(pair.russian) && !has_cyrillic(pair.english); });
}

static_assert(keys_distinct(), "a Russian text is listed twice");
// Texts without Cyrillic letters skip the lookup, and a translated text must not
// be translated again.
static_assert(keys_russian_values_english(), "a key without Cyrillic or a value with Cyrillic");

}  // namespace

std::span<const TextPair> pair_table() { return pairs; }

std::optional<std::string_view> find_pair(std::string_view russian) {
    const auto it =
        std::lower_bound(pairs.begin(), pairs.end(), russian,
                         [](const TextPair& pair, std::string_view key) { return key_less(pair.russian, key); });
    if (it == pairs.end() || it->russian != russian) return std::nullopt;
    return it->english;
}

}  // namespace orvane
