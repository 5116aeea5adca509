#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "main/wallet_app.hpp"
#include "orvane/secret.hpp"

namespace orvane {

// The words of a phrase split at Unicode white space, as views into it (no
// copy of the secret is made).
std::vector<std::string_view> split_seed_words(std::string_view phrase);

// Whether every typed entry, trimmed, equals byte for byte the phrase's word
// at its asked position (letter case counts); a position past the phrase's
// end never matches.
bool verify_entries_match(std::string_view phrase, const std::array<std::size_t, VERIFY_WORD_COUNT>& positions,
                          const std::array<SecretBuffer, VERIFY_WORD_COUNT>& entries);

// "07  word": the 1-based position with at least two digits, two spaces and
// the word, built in secret memory.
SecretBuffer seed_cell_text(std::size_t position, std::string_view word);

}  // namespace orvane
