#include "orvane/btc/bip39.hpp"

#include <algorithm>

#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace detail {
// Compiled from lib/btc/data/bip39-english.txt (see lib/btc/CMakeLists.txt).
extern const std::array<std::string_view, BIP39_WORD_COUNT> bip39_english;
}  // namespace detail

namespace {

constexpr std::size_t MAX_WORDS = 24;
constexpr std::size_t BITS_PER_WORD = 11;
// 24 words of at most 8 letters are ~200 bytes; room for generous spacing,
// and a hard stop for anything pasted by mistake.
constexpr std::size_t MAX_PHRASE_TEXT = 4096;
constexpr std::string_view SALT_PREFIX = "mnemonic";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Calls visit(word) for each white-space separated word, in order, until it
// returns false.
template <class Visit>
void for_each_word(std::string_view text, Visit visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start && !visit(text.substr(start, i - start))) return;
    }
}

// Entropy followed by its checksum bits, as a bit string of 11-bit word indices.
using WordBits = SecretArray<MAX_WORDS * BITS_PER_WORD / 8>;

void put_index(WordBits& bits, std::size_t position, std::uint16_t index) {
    for (std::size_t b = 0; b < BITS_PER_WORD; ++b) {
        if ((index >> (BITS_PER_WORD - 1 - b)) & 1u) {
            std::size_t bit = position * BITS_PER_WORD + b;
            bits[bit / 8] = static_cast<std::uint8_t>(bits[bit / 8] | (0x80u >> (bit % 8)));
        }
    }
}

std::uint16_t get_index(const WordBits& bits, std::size_t position) {
    std::uint16_t index = 0;
    for (std::size_t b = 0; b < BITS_PER_WORD; ++b) {
        std::size_t bit = position * BITS_PER_WORD + b;
        index = static_cast<std::uint16_t>((index << 1) | ((bits[bit / 8] >> (7 - bit % 8)) & 1u));
    }
    return index;
}

// The first entropy_bytes / 4 bits of SHA-256 of the entropy, in the top bits of a byte.
std::uint8_t checksum_bits(ByteSpan entropy) {
    StackWipe wipe;  // the hash's last block held the entropy
    Hash256 hash = sha256(entropy);
    std::size_t count = entropy.size() / 4;
    auto mask = static_cast<std::uint8_t>(0xFFu << (8 - count));
    std::uint8_t bits = hash.bytes[0] & mask;
    secure_zero(hash.bytes.data(), hash.bytes.size());
    return bits;
}

}  // namespace

std::span<const std::string_view, BIP39_WORD_COUNT> bip39_english_words() { return detail::bip39_english; }

std::optional<std::uint16_t> bip39_word_index(std::string_view word) {
    const auto& words = detail::bip39_english;
    auto at = std::lower_bound(words.begin(), words.end(), word);
    if (at == words.end() || *at != word) return std::nullopt;
    return static_cast<std::uint16_t>(at - words.begin());
}

Result<Mnemonic> Mnemonic::from_entropy(ByteSpan entropy) {
    if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0)
        return fail("BIP39 entropy must be 16, 20, 24, 28 or 32 bytes, not " + std::to_string(entropy.size()));
    WordBits bits;
    std::copy(entropy.begin(), entropy.end(), bits.data());
    bits[entropy.size()] = checksum_bits(entropy);
    std::size_t word_count = entropy.size() * 3 / 4;
    SecretBuffer phrase(word_count * 9);
    for (std::size_t i = 0; i < word_count; ++i) {
        if (i > 0) phrase.push_back(' ');
        phrase.append(detail::bip39_english[get_index(bits, i)]);
    }
    return Mnemonic(std::move(phrase), word_count);
}

Result<Mnemonic> Mnemonic::parse(std::string_view text) {
    if (text.size() > MAX_PHRASE_TEXT) return fail("the phrase is too long");
    std::size_t word_count = 0;
    for_each_word(text, [&](std::string_view) {
        ++word_count;
        return true;
    });
    if (word_count < 12 || word_count > MAX_WORDS || word_count % 3 != 0)
        return fail("invalid number of words: " + std::to_string(word_count));

    // The unknown word itself is not quoted: it is most likely a mistyped
    // seed word, and error texts are not secret memory.
    WordBits bits;
    SecretBuffer phrase(text.size());
    std::size_t position = 0;
    bool known = true;
    for_each_word(text, [&](std::string_view word) {
        auto index = bip39_word_index(word);
        if (!index) return known = false;
        if (position > 0) phrase.push_back(' ');
        phrase.append(word);
        put_index(bits, position++, *index);
        return true;
    });
    if (!known) return fail("unknown word at position " + std::to_string(position + 1) + " of the phrase");

    std::size_t entropy_bytes = word_count * 4 / 3;
    if (checksum_bits(ByteSpan(bits.data(), entropy_bytes)) != bits[entropy_bytes]) return fail("invalid checksum");
    return Mnemonic(std::move(phrase), word_count);
}

Result<SecretArray<64>> Mnemonic::to_seed(std::string_view passphrase) const {
    if (!std::all_of(passphrase.begin(), passphrase.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return fail("a BIP39 passphrase must be plain ASCII: Unicode normalisation is not supported");
    SecretBuffer salt(SALT_PREFIX.size() + passphrase.size());
    salt.append(SALT_PREFIX);
    salt.append(passphrase);
    return pbkdf2_hmac_sha512(phrase_.bytes(), salt.bytes(), 2048);
}

}  // namespace orvane::btc
