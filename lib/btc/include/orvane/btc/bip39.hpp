#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "orvane/btc/bytes.hpp"
#include "orvane/error.hpp"
#include "orvane/secret.hpp"

namespace orvane::btc {

inline constexpr std::size_t BIP39_WORD_COUNT = 2048;

// The BIP39 English word list, in its order (sorted, so lookups bisect).
std::span<const std::string_view, BIP39_WORD_COUNT> bip39_english_words();
// The word's position in the list, none when it is not in it.
std::optional<std::uint16_t> bip39_word_index(std::string_view word);

// A valid BIP39 phrase of the English list: 12, 15, 18, 21 or 24 words whose
// last bits are the checksum of the entropy. The phrase is secret and kept in
// its normal form (words joined by single spaces) in secret memory.
//
// Unicode normalisation (NFKD) is a no-op on the English words, which are
// plain ASCII, so none is applied to the phrase; see to_seed for passphrases.
class Mnemonic {
public:
    // Entropy of 16 to 32 bytes, a multiple of 4.
    [[nodiscard]] static Result<Mnemonic> from_entropy(ByteSpan entropy);
    // Words separated by any ASCII white space (extra spaces, tabs and line
    // breaks are harmless). Refuses a bad word count, an unknown word or a
    // bad checksum, each with its own message.
    [[nodiscard]] static Result<Mnemonic> parse(std::string_view phrase);

    Mnemonic(Mnemonic&&) noexcept = default;
    Mnemonic& operator=(Mnemonic&&) noexcept = default;

    // The words joined by single spaces.
    const SecretBuffer& phrase() const { return phrase_; }
    std::size_t word_count() const { return word_count_; }

    // The 64-byte BIP39 seed: PBKDF2-HMAC-SHA512 over the phrase, 2048
    // rounds, salt "mnemonic" followed by the passphrase. Only ASCII
    // passphrases are accepted, since any other would need NFKD, which this
    // library does not implement; refusing beats deriving a wrong seed.
    [[nodiscard]] Result<SecretArray<64>> to_seed(std::string_view passphrase) const;

private:
    Mnemonic(SecretBuffer phrase, std::size_t word_count) : phrase_(std::move(phrase)), word_count_(word_count) {}

    SecretBuffer phrase_;
    std::size_t word_count_;
};

}  // namespace orvane::btc
