/*
 * Checks BIP39 mnemonics: the embedded English list against the published file's SHA-256, word
 * lookup, the published vectors with their seeds and master keys, and the refusal of malformed
 * phrases, entropy lengths and passphrases. load_vectors pulls the English table out of the
 * vectors' JSON by scanning quoted strings and grouping them by four into entropy, phrase, seed
 * and extended private key. Each vector is checked both ways, building the phrase from entropy and
 * parsing the phrase back, before its seed and master key are compared.
 */
#include "orvane/btc/bip39.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "orvane/btc/bip32.hpp"
#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace {

// SHA-256 of the published English list (english.txt of the BIP39 repository).
constexpr std::string_view ENGLISH_LIST_SHA256 = "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda";

// Opened in binary mode so the bytes hashed are exactly the file's, with no line-ending changes.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Hashes the characters of text as raw bytes.
Hash256 sha256_of(std::string_view text) {
    return sha256(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct Vector {
    std::string entropy, phrase, seed, xprv;
};

// The "english" table of the published vectors: arrays of four strings.
std::vector<Vector> load_vectors() {
    std::string json = read_file(ORVANE_VECTORS_DIR "/bip39-vectors.json");
    std::vector<std::string> strings;
    // Starts at the first quote after the "english" key (9 characters with its quotes) and takes
    // each quoted string in turn; setting at to the closing quote makes the next search find the
    // following opening quote.
    for (std::size_t at = json.find('"', json.find("\"english\"") + 9); at != std::string::npos;
         at = json.find('"', at + 1)) {
        std::size_t end = json.find('"', at + 1);
        strings.push_back(json.substr(at + 1, end - at - 1));
        at = end;
    }
    std::vector<Vector> out;
    // Strings are grouped in fours in file order; a leftover group of fewer than four is dropped.
    for (std::size_t i = 0; i + 3 < strings.size(); i += 4)
        out.push_back({strings[i], strings[i + 1], strings[i + 2], strings[i + 3]});
    return out;
}

std::string text_of(const SecretBuffer& buffer) { return std::string(buffer.view()); }

TEST(Bip39WordList, EmbeddedListIsThePublishedOne) {
    std::string file = read_file(ORVANE_VECTORS_DIR "/../../lib/btc/data/bip39-english.txt");
    // The list file in the source tree must hash to the published value.
    EXPECT_EQ(to_hex(sha256_of(file).bytes), ENGLISH_LIST_SHA256);
    std::string embedded;
    // Joining the embedded words, each followed by a newline, rebuilds the file's exact bytes, so
    // a matching hash proves the embedded list is the same word for word.
    for (std::string_view word : bip39_english_words()) {
        embedded += word;
        embedded += '\n';
    }
    EXPECT_EQ(to_hex(sha256_of(embedded).bytes), ENGLISH_LIST_SHA256);
}

TEST(Bip39WordList, SortedAndUniqueSoLookupsBisect) {
    auto words = bip39_english_words();
    // greater_equal finds the first word that is not strictly less than the next one, so finding
    // none means the list is sorted and has no duplicates.
    EXPECT_TRUE(std::adjacent_find(words.begin(), words.end(), std::greater_equal<>()) == words.end());
    EXPECT_EQ(bip39_word_index("abandon"), 0);
    EXPECT_EQ(bip39_word_index("zoo"), 2047);
    EXPECT_EQ(bip39_word_index("legal"), 1019);
    // Lookups are exact: prefixes, longer words, other case and a trailing space all miss.
    for (std::string_view absent : {"", "aban", "abandons", "Abandon", "zoo ", "zzz"})
        EXPECT_FALSE(bip39_word_index(absent).has_value()) << absent;
}

TEST(Bip39, PublishedVectorsWithPassphraseTrezor) {
    std::vector<Vector> vectors = load_vectors();
    ASSERT_EQ(vectors.size(), 24u);
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.phrase);
        Mnemonic made = Mnemonic::from_entropy(from_hex(v.entropy).value()).value();
        EXPECT_EQ(text_of(made.phrase()), v.phrase);
        Mnemonic parsed = Mnemonic::parse(v.phrase).value();
        EXPECT_EQ(parsed.phrase(), made.phrase());
        // Hex entropy length times 3/8 is the word count: 32 hex digits are 16 bytes, 128 bits
        // plus 4 checksum bits, which makes 12 words of 11 bits.
        EXPECT_EQ(parsed.word_count(), v.entropy.size() * 3 / 8);
        // All the published vectors use the passphrase "TREZOR"; the seed is 64 bytes.
        SecretArray<64> seed = parsed.to_seed("TREZOR").value();
        EXPECT_EQ(to_hex(seed.bytes()), v.seed);
        ExtendedPrivKey master = ExtendedPrivKey::from_seed(seed.bytes(), Network::bitcoin).value();
        // The master key built from the seed closes the chain from phrase to BIP32 key.
        EXPECT_EQ(text_of(master.to_string()), v.xprv);
    }
}

TEST(Bip39, AnyWhiteSpaceSeparatesWords) {
    Mnemonic parsed =
        Mnemonic::parse(
            "  abandon abandon\tabandon abandon\nabandon abandon\r\nabandon   abandon abandon abandon abandon about \n")
            .value();
    // Leading, trailing and repeated whitespace of any kind collapses to single spaces in the
    // stored phrase.
    EXPECT_EQ(text_of(parsed.phrase()),
              "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    EXPECT_EQ(parsed.word_count(), 12u);
}

TEST(Bip39, EachRefusalNamesItsProblem) {
    std::string about = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
    // Word counts other than 12, 15, 18, 21 or 24 are refused with the count, unknown words are
    // reported by 1-based position with case-sensitive lookup, known words in a wrong order fail
    // the checksum, and an over-long raw text is refused even when its words are valid.
    struct Case {
        std::string phrase;
        std::string error;
    } cases[] = {
        {"", "invalid number of words: 0"},
        {"   \n ", "invalid number of words: 0"},
        {"abandon about", "invalid number of words: 2"},
        {about + " abandon", "invalid number of words: 13"},
        {about + " " + about + " " + about, "invalid number of words: 36"},
        {"abandon abandon abandnn abandon abandon abandon abandon abandon abandon abandon abandon about",
         "unknown word at position 3 of the phrase"},
        {"Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
         "unknown word at position 1 of the phrase"},
        {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",
         "invalid checksum"},
        {"zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo", "invalid checksum"},
        {std::string(5000, ' ') + about, "the phrase is too long"},
    };
    for (const auto& c : cases) {
        auto parsed = Mnemonic::parse(c.phrase);
        ASSERT_FALSE(parsed.has_value()) << c.phrase.substr(0, 100);
        EXPECT_EQ(parsed.error().text(), c.error) << c.phrase.substr(0, 100);
    }
}

TEST(Bip39, UnknownWordIsNotEchoed) {
    auto parsed = Mnemonic::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon secretword");
    ASSERT_FALSE(parsed.has_value());
    // The error must not contain the unknown word, since a mistyped word of a real phrase is
    // itself secret.
    EXPECT_EQ(parsed.error().text().find("secretword"), std::string::npos);
}

TEST(Bip39, EntropyLengths) {
    for (std::size_t size = 0; size <= 40; ++size) {
        auto made = Mnemonic::from_entropy(Bytes(size, 0x5a));
        // Valid entropy is 16 to 32 bytes in steps of 4, five lengths in all.
        bool valid = size >= 16 && size <= 32 && size % 4 == 0;
        ASSERT_EQ(made.has_value(), valid) << size;
        if (!valid) continue;
        // Each 4 bytes of entropy give 3 words: 16 bytes give 12 and 32 give 24.
        EXPECT_EQ(made->word_count(), size * 3 / 4);
        // Whatever length, the phrase reads back to itself.
        EXPECT_EQ(Mnemonic::parse(made->phrase().view()).value().phrase(), made->phrase());
    }
    // The error names the accepted lengths and the size given.
    EXPECT_EQ(Mnemonic::from_entropy(Bytes(17, 0)).error().text(),
              "BIP39 entropy must be 16, 20, 24, 28 or 32 bytes, not 17");
}

TEST(Bip39, EmptyPassphraseAndNonAsciiPassphrase) {
    Mnemonic about =
        Mnemonic::parse("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about")
            .value();
    // The seed of the BIP84 test account, which uses no passphrase.
    EXPECT_EQ(to_hex(about.to_seed("").value().bytes()),
              "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa6c43daea669"
              "0f20ad3d8d48b2d2ce9e38e4");
    // A passphrase with non-ASCII UTF-8 bytes is refused, because its bytes would depend on a
    // Unicode normalisation the code does not perform.
    EXPECT_EQ(about.to_seed("\xc3\xa9t\xc3\xa9").error().text(),
              "a BIP39 passphrase must be plain ASCII: Unicode normalisation is not supported");
}

}  // namespace
}  // namespace orvane::btc
