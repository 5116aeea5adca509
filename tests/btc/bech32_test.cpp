/*
 * Runs the BIP 173 and BIP 350 test-vector files through the bech32 decoder and the address
 * parser, and adds hand-made checks of encoding, bit regrouping, checksum strength and hostile
 * input. read_vectors scans a file line by line: a "The following" heading picks the section, and
 * each "* " bullet becomes a VectorItem through parse_item and between. The parameterised suite
 * runs once per file, checks item counts first so a reading slip cannot silently drop vectors, and
 * maps each BIP reason to a fragment that the error text must contain.
 */
#include "orvane/btc/bech32.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "orvane/btc/address.hpp"

namespace orvane::btc {
namespace {

// One bullet of a BIP test-vector list: the string (with any byte the BIP
// writes as "0xNN + " or " + 0xNN" put back in place), the hex script of a
// valid SegWit address, and the reason given for an invalid one.
struct VectorItem {
    // Valid strings fill only text; valid addresses also get script_hex, and invalid entries get a
    // reason instead.
    std::string text;
    std::string script_hex;
    std::string reason;
};

enum class Section { none, valid_strings, invalid_strings, valid_addresses, invalid_addresses };

struct VectorFile {
    std::map<Section, std::vector<VectorItem>> items;
};

// Returns the text between the first open at or after from and the next close, and moves from just
// past close; for "<tt>ab</tt>: x" from 0 it gives "ab" and leaves from at the ':'. Without open
// it returns empty and leaves from unchanged.
std::string between(const std::string& line, std::size_t& from, const std::string& open, const std::string& close) {
    std::size_t start = line.find(open, from);
    if (start == std::string::npos) return {};
    start += open.size();
    std::size_t end = line.find(close, start);
    from = end + close.size();
    return line.substr(start, end - start);
}

char byte_from_hex(const std::string& hex) { return static_cast<char>(std::stoi(hex, nullptr, 16)); }

VectorItem parse_item(const std::string& line) {
    VectorItem item;
    std::size_t at = 0;
    item.text = between(line, at, "<tt>", "</tt>");
    // A bullet starting "* 0x" has one byte before the quoted text; substr(4, 2) takes the two
    // digits that follow "0x".
    if (line.starts_with("* 0x")) item.text.insert(item.text.begin(), byte_from_hex(line.substr(4, 2)));
    // A " + 0xNN" right after the closing tag appends that byte, and at then skips its seven
    // characters so the ": " test below lines up.
    if (line.compare(at, 5, " + 0x") == 0) {
        item.text += byte_from_hex(line.substr(at + 5, 2));
        at += 7;
    }
    if (line.compare(at, 2, ": ") == 0) {
        std::size_t after = at;
        std::string script = between(line, after, "<tt>", "</tt>");
        // A second quoted part after the colon holds a valid address's script; otherwise the rest
        // of the line is the reason.
        if (!script.empty())
            item.script_hex = script;
        else
            item.reason = line.substr(at + 2);
    }
    return item;
}

VectorFile read_vectors(const std::string& name) {
    std::ifstream in(std::string(ORVANE_VECTORS_DIR) + "/" + name);
    // EXPECT rather than ASSERT: a missing file only leaves every section empty, which the count
    // checks then report.
    EXPECT_TRUE(in.good()) << name;
    VectorFile file;
    Section section = Section::none;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("The following")) {
            // Order matters: "invalid segwit" contains "valid segwit", and a "not valid" heading
            // can also contain "valid Bech32", so the narrower tests come first.
            if (line.find("invalid segwit") != std::string::npos)
                section = Section::invalid_addresses;
            else if (line.find("valid segwit") != std::string::npos)
                section = Section::valid_addresses;
            else if (line.find("not valid") != std::string::npos)
                section = Section::invalid_strings;
            else if (line.find("valid Bech32") != std::string::npos)
                section = Section::valid_strings;
            else
                section = Section::none;
        } else if (line.starts_with("=")) {
            // A line starting with '=' ends the current list, so later bullets are not filed under
            // it.
            section = Section::none;
        } else if (line.starts_with("* ") && section != Section::none) {
            file.items[section].push_back(parse_item(line));
        }
    }
    return file;
}

std::string lower(std::string text) {
    // Only ASCII A to Z change; every other byte is left as it is.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// What our error text must mention for each reason the BIPs give.
std::string expected_error_fragment(const std::string& reason) {
    // Matched by substring in table order and the first hit wins, so a reason holding both
    // "program length for witness version 0" and "Invalid program length" gets the version 0
    // fragment; "mpty HRP" matches "Empty" and "empty" alike.
    static const std::pair<const char*, const char*> TABLE[] = {
        {"HRP character out of range", "invalid character"},
        {"overall max length exceeded", "longer than 90 characters"},
        {"No separator character", "separator '1' is missing"},
        {"mpty HRP", "human-readable part is empty"},
        {"Invalid data character", "invalid bech32 data character"},
        {"Too short checksum", "checksum is too short"},
        {"Invalid character in checksum", "character"},
        {"uppercase form of HRP", "invalid bech32 checksum"},
        {"Invalid human-readable part", "unknown address prefix"},
        {"Bech32 instead of Bech32m", "requires a bech32m checksum"},
        {"Bech32m instead of Bech32", "requires a bech32 checksum"},
        {"Invalid checksum", "invalid bech32 checksum"},
        {"Invalid witness version", "invalid witness version"},
        {"program length for witness version 0", "program length for version 0"},
        {"Invalid program length", "invalid witness program length"},
        {"Mixed case", "mixes upper and lower case"},
        {"more than 4 bits", "more than 4 bits of padding"},
        {"Non-zero padding", "non-zero padding"},
        {"Empty data section", "witness version is missing"},
    };
    for (const auto& [bip_reason, fragment] : TABLE)
        if (reason.find(bip_reason) != std::string::npos) return fragment;
    // An unmatched reason fails the test here; the empty fragment returned is found in any text,
    // so the caller adds no second failure.
    ADD_FAILURE() << "no expectation for reason: " << reason;
    return "";
}

// One vector file, the checksum variant its valid strings must decode to, and the number of
// bullets expected in each section.
struct Bip {
    const char* file;
    Bech32Variant variant;
    std::size_t valid_strings, invalid_strings, valid_addresses, invalid_addresses;
    // Lets gtest print the parameter as its file name.
    friend void PrintTo(const Bip& bip, std::ostream* out) { *out << bip.file; }
};

class Bech32Vectors : public ::testing::TestWithParam<Bip> {};

TEST_P(Bech32Vectors, ValidStringsDecodeWithTheirVariantAndReencode) {
    VectorFile file = read_vectors(GetParam().file);
    const auto& items = file.items[Section::valid_strings];
    // The count guards the reader: a bullet lost by read_vectors or parse_item makes this fail.
    EXPECT_EQ(items.size(), GetParam().valid_strings);
    for (const auto& item : items) {
        auto decoded = bech32_decode(item.text);
        ASSERT_TRUE(decoded.has_value()) << item.text << ": " << decoded.error().text();
        EXPECT_EQ(decoded->variant, GetParam().variant) << item.text;
        auto encoded = bech32_encode(decoded->hrp, decoded->data, decoded->variant);
        ASSERT_TRUE(encoded.has_value()) << item.text;
        // The re-encoded text must equal the vector lowered, which also covers vectors written in
        // upper case.
        EXPECT_EQ(*encoded, lower(item.text));
        // One character changed anywhere must break the checksum.
        std::string corrupted = lower(item.text);
        char& last = corrupted.back();
        // Swapping 'q' and 'p', and turning any other letter into 'q', always changes the last
        // character while keeping it in the data alphabet, so only the checksum can catch it.
        last = last == 'q' ? 'p' : 'q';
        EXPECT_FALSE(bech32_decode(corrupted).has_value()) << corrupted;
    }
}

TEST_P(Bech32Vectors, InvalidStringsAreRefusedForTheirReason) {
    VectorFile file = read_vectors(GetParam().file);
    const auto& items = file.items[Section::invalid_strings];
    EXPECT_EQ(items.size(), GetParam().invalid_strings);
    for (const auto& item : items) {
        auto decoded = bech32_decode(item.text);
        ASSERT_FALSE(decoded.has_value()) << item.text;
        EXPECT_NE(decoded.error().text().find(expected_error_fragment(item.reason)), std::string::npos)
            << item.text << " (" << item.reason << "): " << decoded.error().text();
    }
}

TEST_P(Bech32Vectors, InvalidAddressesAreRefusedForTheirReason) {
    VectorFile file = read_vectors(GetParam().file);
    const auto& items = file.items[Section::invalid_addresses];
    EXPECT_EQ(items.size(), GetParam().invalid_addresses);
    for (const auto& item : items) {
        auto address = Address::parse(item.text);
        ASSERT_FALSE(address.has_value()) << item.text;
        // message() is the fixed "invalid address" heading, while text() carries the detail after
        // it, as the "invalid address: ..." texts of the address tests show.
        EXPECT_EQ(address.error().message(), "invalid address");
        EXPECT_NE(address.error().text().find(expected_error_fragment(item.reason)), std::string::npos)
            << item.text << " (" << item.reason << "): " << address.error().text();
    }
}

// The counts are the bullets each file holds per section, in the order valid strings, invalid
// strings, valid addresses, invalid addresses.
INSTANTIATE_TEST_SUITE_P(Bips, Bech32Vectors,
                         ::testing::Values(Bip{"bip173-vectors.txt", Bech32Variant::bech32, 7, 12, 6, 10},
                                           Bip{"bip350-vectors.txt", Bech32Variant::bech32m, 7, 14, 8, 15}),
                         [](const auto& info) {
                             return info.param.variant == Bech32Variant::bech32 ? "bip173" : "bip350";
                         });

TEST(SegwitVectors, Bip350ValidAddressesGiveTheirScriptAndLowerCaseText) {
    VectorFile file = read_vectors("bip350-vectors.txt");
    for (const auto& item : file.items[Section::valid_addresses]) {
        auto address = Address::parse(item.text);
        ASSERT_TRUE(address.has_value()) << item.text << ": " << address.error().text();
        EXPECT_EQ(to_hex(address->script_pubkey()), item.script_hex) << item.text;
        EXPECT_EQ(address->to_string(), lower(item.text));
        // networks().front() is the first network of the parsed family; rebuilding from the script
        // on it must give an equal address.
        auto from_script = Address::from_script(address->script_pubkey(), address->networks().front());
        ASSERT_TRUE(from_script.has_value()) << item.text;
        EXPECT_EQ(*from_script, *address);
    }
}

// BIP 350 changed the checksum of versions 1 to 16, so of BIP 173's valid
// addresses only the version 0 ones remain valid; the others must now be refused.
TEST(SegwitVectors, Bip173ValidAddressesHoldOnlyForVersion0) {
    VectorFile file = read_vectors("bip173-vectors.txt");
    std::size_t version0 = 0;
    for (const auto& item : file.items[Section::valid_addresses]) {
        ASSERT_TRUE(bech32_decode(item.text).has_value()) << item.text;
        auto address = Address::parse(item.text);
        if (item.script_hex.starts_with("00")) {
            ++version0;
            ASSERT_TRUE(address.has_value()) << item.text << ": " << address.error().text();
            EXPECT_EQ(to_hex(address->script_pubkey()), item.script_hex);
            EXPECT_EQ(address->to_string(), lower(item.text));
        } else {
            ASSERT_FALSE(address.has_value()) << item.text;
            EXPECT_NE(address.error().text().find("requires a bech32m checksum"), std::string::npos)
                << address.error().text();
        }
    }
    // Exactly three of the valid entries are expected to carry a script starting with "00".
    EXPECT_EQ(version0, 3u);
}

TEST(Bech32, EncodeRefusesWhatCannotBeDecoded) {
    const Bytes data = {0, 1, 2};
    // An empty HRP, a space in the HRP and a data value of 32, which does not fit in five bits,
    // are all refused.
    EXPECT_EQ(bech32_encode("", data, Bech32Variant::bech32).error().text(), "bech32 human-readable part is empty");
    EXPECT_FALSE(bech32_encode("b c", data, Bech32Variant::bech32).has_value());
    EXPECT_FALSE(bech32_encode("bc", Bytes{32}, Bech32Variant::bech32).has_value());
    // "bc", the separator, 81 data characters and the six-character checksum make 2 + 1 + 81 + 6 =
    // 90, the most allowed, so 82 values are one too many.
    EXPECT_FALSE(bech32_encode("bc", Bytes(82, 0), Bech32Variant::bech32m).has_value());
    EXPECT_EQ(bech32_encode("bc", Bytes(81, 0), Bech32Variant::bech32m).value().size(), 90u);
    // Upper-case HRPs are written in lower case, with the checksum of the lower-case form.
    EXPECT_EQ(bech32_encode("A", {}, Bech32Variant::bech32).value(), "a12uel5l");
}

TEST(Bech32, BitRegroupingRoundTripsAndRefusesBadPadding) {
    for (std::size_t size = 0; size <= 40; ++size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 255);
        // Each group holds five bits, so size bytes need ceil(size * 8 / 5) groups: 3 bytes are 24
        // bits, (24 + 4) / 5 = 5 groups with one padding bit.
        Bytes groups = bytes_to_5bit(bytes);
        EXPECT_EQ(groups.size(), (size * 8 + 4) / 5);
        EXPECT_EQ(bytes_from_5bit(groups).value(), bytes) << size;
    }
    // {31, 1} is ten bits: one byte plus two leftover bits 01, which are not zero.
    EXPECT_EQ(bytes_from_5bit(Bytes{31, 1}).error().text(), "bech32 data has non-zero padding bits");
    // {31, 28, 0} is fifteen bits: one byte plus seven leftover bits, more than four.
    EXPECT_EQ(bytes_from_5bit(Bytes{31, 28, 0}).error().text(), "bech32 data has more than 4 bits of padding");
    EXPECT_FALSE(bytes_from_5bit(Bytes{32}).has_value());
}

TEST(Bech32, EverySingleSubstitutionOfAnAddressIsDetected) {
    const std::string text = "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu";
    const std::string charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
    ASSERT_TRUE(segwit_address_decode(text).has_value());
    // Starting at index 3 skips "bc1", so every data and checksum character is replaced in turn by
    // each of the other 31 alphabet letters.
    for (std::size_t i = 3; i < text.size(); ++i)
        for (char c : charset) {
            if (c == text[i]) continue;
            std::string changed = text;
            changed[i] = c;
            EXPECT_FALSE(bech32_decode(changed).has_value()) << changed;
        }
}

TEST(Bech32, HostileInputIsRefusedCheaply) {
    // A megabyte of 'q' is refused with the length error, whatever it holds.
    EXPECT_EQ(bech32_decode(std::string(1 << 20, 'q')).error().text(), "bech32 text is longer than 90 characters");
    std::string junk;
    // Because 73 is odd, i * 73 % 256 gives 90 distinct byte values, exactly filling the length
    // limit.
    for (int i = 0; i < 90; ++i) junk += static_cast<char>(i * 73 % 256);
    EXPECT_FALSE(bech32_decode(junk).has_value());
    // The explicit length keeps the NUL inside the text, where it must count as an invalid
    // character.
    EXPECT_EQ(bech32_decode(std::string("bc1q\0qqqqqq", 11)).error().text(), "invalid character in bech32 text");
    EXPECT_EQ(bech32_decode("").error().text(), "bech32 separator '1' is missing");
    const std::string text = "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu";
    // Every proper prefix of a valid address, down to the empty string, must fail.
    for (std::size_t size = 0; size < text.size(); ++size)
        EXPECT_FALSE(segwit_address_decode(text.substr(0, size)).has_value()) << size;
}

TEST(SegwitAddress, EncodeChoosesTheVariantByVersion) {
    const Bytes program(32, 0x11);
    // The same 32-byte program must come out with a bech32 checksum for version 0 and bech32m for
    // version 1.
    std::string v0 = segwit_address_encode("bc", 0, program).value();
    std::string v1 = segwit_address_encode("bc", 1, program).value();
    EXPECT_EQ(bech32_decode(v0)->variant, Bech32Variant::bech32);
    EXPECT_EQ(bech32_decode(v1)->variant, Bech32Variant::bech32m);
    EXPECT_EQ(segwit_address_decode(v1)->witness, (WitnessProgram{1, program}));
    EXPECT_EQ(segwit_address_encode("bc", 17, program).error().text(), "invalid witness version 17");
    EXPECT_EQ(segwit_address_encode("bc", 0, Bytes(21, 0)).error().text(),
              "invalid witness program length for version 0 (21 bytes, must be 20 or 32)");
    EXPECT_EQ(segwit_address_encode("bc", 2, Bytes(41, 0)).error().text(), "invalid witness program length (41 bytes)");
    // Versions 16 and 2 accept programs of 40 and 2 bytes, while 41 bytes was refused just above.
    EXPECT_TRUE(segwit_address_encode("bc", 16, Bytes(40, 0)).has_value());
    EXPECT_TRUE(segwit_address_encode("bc", 2, Bytes(2, 0)).has_value());
}

}  // namespace
}  // namespace orvane::btc
