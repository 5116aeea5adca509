// Seed phrases typed by the user: a phrase that parses is kept in its normal
// form, which parses again to itself, and its words give back its entropy.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "orvane/btc/bip39.hpp"

using namespace orvane;

namespace {

// The entropy behind a checked phrase: 11 bits a word, the checksum bits last.
btc::Bytes entropy_of(std::string_view phrase, std::size_t words) {
    std::vector<bool> bits;
    std::size_t start = 0;
    while (start <= phrase.size()) {
        std::size_t end = phrase.find(' ', start);
        if (end == std::string_view::npos) end = phrase.size();
        auto index = btc::bip39_word_index(phrase.substr(start, end - start));
        FUZZ_CHECK(index.has_value());
        for (int bit = 10; bit >= 0; --bit) bits.push_back((*index >> bit) & 1);
        start = end + 1;
    }
    FUZZ_CHECK(bits.size() == words * 11);
    btc::Bytes entropy(words * 11 * 32 / 33 / 8, 0);
    for (std::size_t i = 0; i < entropy.size() * 8; ++i)
        if (bits[i]) entropy[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return entropy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto mnemonic = btc::Mnemonic::parse(fuzz::as_text(data, size));
    if (!mnemonic) return 0;
    const std::string_view phrase = mnemonic->phrase().view();
    const std::size_t words = mnemonic->word_count();
    FUZZ_CHECK(words >= 12 && words <= 24 && words % 3 == 0);

    auto again = btc::Mnemonic::parse(phrase);
    FUZZ_CHECK(again && again->phrase() == mnemonic->phrase() && again->word_count() == words);

    auto rebuilt = btc::Mnemonic::from_entropy(entropy_of(phrase, words));
    FUZZ_CHECK(rebuilt && rebuilt->phrase() == mnemonic->phrase());
    return 0;
}
