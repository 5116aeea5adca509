/*
 * Exercises Address in every direction: building addresses from key hashes, scripts and witness
 * programs, parsing their text back, and checking that text, kind, output script and network set
 * all agree. Base58 forms are checked against a payload decoded apart from Address, and segwit
 * forms against the script bytes they must produce. The network tests walk ALL_NETWORKS against
 * each address's expected family and pin the wording of require_network's refusal. The last tests
 * fix parse error messages, refusal of truncated and junk text, witness versions past taproot, and
 * which output scripts have an address at all.
 */
#include "orvane/btc/address.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "orvane/btc/base58.hpp"
#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace {

using enum Network;

// Turns hex into a Hash160; value() requires well-formed hex, and the bytes are copied from the
// front of the hash, so the hex must decode to exactly the hash's size.
Hash160 hash160_from_hex(std::string_view hex) {
    Hash160 hash;
    Bytes bytes = from_hex(hex).value();
    std::copy(bytes.begin(), bytes.end(), hash.bytes.begin());
    return hash;
}

// The hash carried by "1PMycacnJaSqwwJqjawXBErnLsZ7RkXUAs": the script hex pinned at the end of
// the Base58 test holds these same 20 bytes.
const Hash160 KEY_HASH = hash160_from_hex("f54a5851e9372b87810a8e60cdd2e7cfd80b6e31");

TEST(Address, Bip84ReceiveAndChangeAddressesFromTheirKeys) {
    struct Case {
        const char* pubkey;
        const char* address;
    } cases[] = {
        {"0330d54fd0dd420a6e5f8d3624f5f3482cae350f79d5f0753bf5beef9c2d91af3c",
         "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu"},
        {"03e775fd51f0dfb8cd865d9ff1cca2a158cf651fe997fdc9fee9c1d3b5e995ea77",
         "bc1qnjg0jd8228aq7egyzacy8cys3knf9xvrerkf9g"},
        {"03025324888e429ab8e3dbaf1f7802648b9cd01e9b418485c5fa4c1b9b5700e1a6",
         "bc1q8c6fshw2dlwun7ekn9qwf37cu2rn755upcp6el"},
    };
    for (const auto& c : cases) {
        Hash160 key_hash = hash160(from_hex(c.pubkey).value());
        Address address = Address::p2wpkh(key_hash, bitcoin);
        EXPECT_EQ(address.to_string(), c.address);
        EXPECT_EQ(address.kind(), AddressKind::p2wpkh);
        Script script = address.script_pubkey();
        // The expected script is the two bytes written "0014" followed by the key hash, the same
        // shape that is_p2wpkh must then accept.
        EXPECT_EQ(to_hex(script), "0014" + to_hex(key_hash.bytes));
        EXPECT_TRUE(is_p2wpkh(script));
        // Script to address and text to address must both lead back to the same address, so the
        // three forms stay in step.
        EXPECT_EQ(Address::from_script(script, bitcoin)->to_string(), c.address);
        EXPECT_EQ(Address::parse(c.address).value(), address);
    }
}

TEST(Address, KnownBase58AddressesParseToTheirKindAndScript) {
    struct Case {
        const char* text;
        AddressKind kind;
        Network network;
    } cases[] = {
        {"1PMycacnJaSqwwJqjawXBErnLsZ7RkXUAs", AddressKind::p2pkh, bitcoin},
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", AddressKind::p2sh, bitcoin},
        {"mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", AddressKind::p2pkh, testnet},
        {"2MzQwSSnBHWHqSAqtTVQ6v47XtaisrJa1Vc", AddressKind::p2sh, testnet},
    };
    for (const auto& c : cases) {
        auto address = Address::parse(c.text);
        // ASSERT ends this case before the dereferences below when parsing fails, and prints the
        // parser's reason.
        ASSERT_TRUE(address.has_value()) << c.text << ": " << address.error().text();
        EXPECT_EQ(address->kind(), c.kind);
        EXPECT_TRUE(address->is_valid_for(c.network));
        EXPECT_EQ(address->to_string(), c.text);
        EXPECT_FALSE(address->witness().has_value());
        // The payload is decoded without Address: dropping its first byte, the prefix, leaves the
        // 20-byte hash that the output script must carry.
        Bytes payload = base58check_decode(c.text).value();
        Hash160 hash = hash160_from_hex(to_hex(ByteSpan(payload).subspan(1)));
        EXPECT_EQ(address->script_pubkey(), c.kind == AddressKind::p2pkh ? p2pkh_script(hash) : p2sh_script(hash));
        EXPECT_EQ(Address::from_script(address->script_pubkey(), c.network).value(), *address);
    }
    // Pins the full script bytes, so a change inside p2pkh_script is caught and not only agreement
    // between two helpers; the middle is KEY_HASH.
    EXPECT_EQ(to_hex(Address::parse("1PMycacnJaSqwwJqjawXBErnLsZ7RkXUAs")->script_pubkey()),
              "76a914f54a5851e9372b87810a8e60cdd2e7cfd80b6e3188ac");
}

TEST(Address, NetworkValidityTable) {
    // Only the first four of the 32 bytes are set; the rest are zero.
    const std::array<std::uint8_t, 32> key{0x79, 0xbe, 0x66, 0x7e};
    // Base58 test addresses are valid on regtest as well, while segwit regtest addresses have
    // their own "bcrt" prefix and form a family of one.
    const std::vector<Network> test_family = {testnet, testnet4, signet};
    const std::vector<Network> base58_test_family = {testnet, testnet4, signet, regtest};
    struct Case {
        Address address;
        const char* prefix;
        std::vector<Network> networks;
    } cases[] = {
        {Address::p2pkh(KEY_HASH, bitcoin), "1", {bitcoin}},
        {Address::p2sh(KEY_HASH, bitcoin), "3", {bitcoin}},
        {Address::p2wpkh(KEY_HASH, bitcoin), "bc1q", {bitcoin}},
        {Address::p2tr(key, bitcoin), "bc1p", {bitcoin}},
        {Address::p2pkh(KEY_HASH, testnet), "n", base58_test_family},
        {Address::p2pkh(KEY_HASH, regtest), "n", base58_test_family},
        {Address::p2sh(KEY_HASH, signet), "2", base58_test_family},
        {Address::p2wpkh(KEY_HASH, testnet), "tb1q", test_family},
        {Address::p2wsh(sha256(Bytes{0x51}), testnet4), "tb1q", test_family},
        {Address::p2tr(key, signet), "tb1p", test_family},
        {Address::p2wpkh(KEY_HASH, regtest), "bcrt1q", {regtest}},
        {Address::p2tr(key, regtest), "bcrt1p", {regtest}},
    };
    // Each address goes to text, is checked for its prefix, parsed back and compared, and its
    // network list must equal the expected one in the same order.
    for (const auto& c : cases) {
        std::string text = c.address.to_string();
        EXPECT_TRUE(text.starts_with(c.prefix)) << text;
        auto parsed = Address::parse(text);
        ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().text();
        // The regtest-built p2pkh must equal what parsing its text gives, even though that text
        // also belongs to the other networks of its family.
        EXPECT_EQ(*parsed, c.address) << text;
        EXPECT_EQ(parsed->networks(), c.networks) << text;
        // Every known network is tried, so each address is checked both where it is valid and
        // everywhere it must be refused.
        for (Network network : ALL_NETWORKS) {
            bool expected = std::ranges::find(c.networks, network) != c.networks.end();
            EXPECT_EQ(parsed->is_valid_for(network), expected) << text << " on " << network_name(network);
            // require_network has to agree with is_valid_for; the wording of its failure is
            // checked in the next test.
            EXPECT_EQ(parsed->require_network(network).has_value(), expected) << text;
            // The same output on any network of the family is the same text.
            if (expected) {
                EXPECT_EQ(Address::from_script(parsed->script_pubkey(), network)->to_string(), text);
            }
        }
    }
}

// The error lists the address's valid networks in networks() order, joined by commas and a final
// "or", and then names the network that was wanted.
TEST(Address, NetworkMismatchNamesBothSides) {
    struct Case {
        Address address;
        Network wanted;
        const char* message;
    } cases[] = {
        {Address::p2wpkh(KEY_HASH, testnet), bitcoin,
         "address is valid for testnet, testnet4 or signet, not for bitcoin"},
        {Address::p2pkh(KEY_HASH, testnet), bitcoin,
         "address is valid for testnet, testnet4, signet or regtest, not for bitcoin"},
        {Address::p2wpkh(KEY_HASH, bitcoin), regtest, "address is valid for bitcoin, not for regtest"},
        {Address::p2wpkh(KEY_HASH, regtest), signet, "address is valid for regtest, not for signet"},
        {Address::p2sh(KEY_HASH, bitcoin), testnet4, "address is valid for bitcoin, not for testnet4"},
    };
    for (const auto& c : cases) {
        auto checked = c.address.require_network(c.wanted);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().text(), c.message);
    }
}

TEST(Address, SegwitTextIsShownInLowerCase) {
    std::string upper = "BC1QCR8TE4KR609GCAWUTMRZA0J4XV80JY8Z306FYU";
    // Upper-case segwit text parses and is given back in lower case.
    auto address = Address::parse(upper);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->to_string(), "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
    // A single upper-case letter among lower-case ones makes the text refused instead of folded.
    EXPECT_EQ(Address::parse("bC1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu").error().text(),
              "invalid address: bech32 text mixes upper and lower case");
}

TEST(Address, ParseErrorsSayWhatIsWrong) {
    // A 20-byte payload with a zero first byte has a valid checksum but is one byte short of the
    // 21 that a Base58 address needs.
    Bytes short_payload(20, 0xab);
    short_payload[0] = 0x00;
    // 21 bytes of 0x30 with KEY_HASH copied over bytes 1 to 20, so the length is right and only
    // the prefix byte 0x30 is unknown.
    Bytes foreign_prefix(21, 0x30);
    std::copy(KEY_HASH.bytes.begin(), KEY_HASH.bytes.end(), foreign_prefix.begin() + 1);
    // A leading space or a trailing newline is refused, not trimmed, and a megabyte of '1' gets
    // the length error rather than a Base58 one.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "invalid address: the text is empty"},
        {"1PMycacnJaSqwwJqjawXBErnLsZ7RkXUAt", "invalid address: invalid base58 checksum"},
        {base58check_encode(short_payload),
         "invalid address: wrong length for a Base58 address (20 bytes, expected 21)"},
        {base58check_encode(foreign_prefix), "invalid address: unknown Base58 address prefix 0x30"},
        {"bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyv", "invalid address: invalid bech32 checksum"},
        {"bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyb", "invalid address: invalid bech32 data character 'b'"},
        {bech32_encode("ltc", Bytes{0, 1, 2, 3}, Bech32Variant::bech32).value(),
         "invalid address: unknown address prefix \"ltc\""},
        {" bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu", "invalid address: invalid character in address"},
        {"bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu\n", "invalid address: invalid character in address"},
        {"0x1234", "invalid address: not a Base58 or Bech32 address"},
        {std::string(1 << 20, '1'), "invalid address: the text is too long for an address"},
        {"bc1\xc3\xa9qqqqqq", "invalid address: invalid character in address"},
    };
    for (const auto& c : cases) {
        auto address = Address::parse(c.text);
        ASSERT_FALSE(address.has_value()) << c.text.substr(0, 100);
        EXPECT_EQ(address.error().text(), c.message);
    }
}

TEST(Address, TruncatedAndJunkTextIsRefused) {
    const std::array<std::uint8_t, 32> key{1, 2, 3};
    for (const Address& address : {Address::p2pkh(KEY_HASH, bitcoin), Address::p2sh(KEY_HASH, testnet),
                                   Address::p2wpkh(KEY_HASH, regtest), Address::p2tr(key, bitcoin)}) {
        std::string text = address.to_string();
        // Every proper prefix of the text, the empty string included, must be refused, as must the
        // text with its last character repeated.
        for (std::size_t size = 0; size < text.size(); ++size)
            EXPECT_FALSE(Address::parse(text.substr(0, size)).has_value()) << text.substr(0, size);
        EXPECT_FALSE(Address::parse(text + text.back()).has_value()) << text;
    }
    std::string junk;
    // A fixed multiply-add sequence from seed 1 gives repeatable bytes: unsigned arithmetic wraps,
    // and each step keeps bits 16 to 23 of the seed as one char.
    for (unsigned seed = 1; junk.size() < 4096; seed = seed * 1103515245 + 12345) junk += static_cast<char>(seed >> 16);
    // The sizes include 90 and 91, on either side of the 90-character bech32 limit that the bech32
    // tests check.
    for (std::size_t size : {1u, 20u, 34u, 42u, 62u, 90u, 91u, 4096u})
        EXPECT_FALSE(Address::parse(junk.substr(0, size)).has_value()) << size;
}

TEST(Address, WitnessVersionsBeyondTaprootAreAddresses) {
    // A version 16 program of two bytes, written in upper case, still parses as an address, of
    // kind witness_unknown.
    auto address = Address::parse("BC1SW50QGDZ25J");
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->kind(), AddressKind::witness_unknown);
    EXPECT_EQ(address->witness(), (WitnessProgram{16, {0x75, 0x1e}}));
    // Version 1 with a 20-byte program is accepted as witness_unknown rather than p2tr, and must
    // survive a trip through its text.
    auto v1_short = Address::from_witness(1, Bytes(20, 7), bitcoin);
    ASSERT_TRUE(v1_short.has_value());
    EXPECT_EQ(v1_short->kind(), AddressKind::witness_unknown);
    EXPECT_EQ(Address::parse(v1_short->to_string()).value(), *v1_short);
    // Version 0 refuses a 25-byte program and version 17 is out of range, so neither gives an
    // address.
    EXPECT_FALSE(Address::from_witness(0, Bytes(25, 0), bitcoin).has_value());
    EXPECT_FALSE(Address::from_witness(17, Bytes(20, 0), bitcoin).has_value());
}

// Each standard script must satisfy exactly one of the five predicates, or none for the version 16
// program, and must become an address whose text parses back to the same script.
TEST(Script, StandardFormsAreRecognisedExactly) {
    const std::array<std::uint8_t, 32> key{9};
    const Hash256 script_hash = sha256(Bytes{0x51});
    struct Case {
        Script script;
        bool p2pkh, p2sh, p2wpkh, p2wsh, p2tr;
        std::optional<WitnessProgram> witness;
    } cases[] = {
        {p2pkh_script(KEY_HASH), true, false, false, false, false, std::nullopt},
        {p2sh_script(KEY_HASH), false, true, false, false, false, std::nullopt},
        {*witness_script(0, KEY_HASH.bytes), false, false, true, false, false,
         WitnessProgram{0, Bytes(KEY_HASH.bytes.begin(), KEY_HASH.bytes.end())}},
        {p2wsh_script(script_hash), false, false, false, true, false,
         WitnessProgram{0, Bytes(script_hash.bytes.begin(), script_hash.bytes.end())}},
        {p2tr_script(key), false, false, false, false, true, WitnessProgram{1, Bytes(key.begin(), key.end())}},
        {from_hex("60020102").value(), false, false, false, false, false, WitnessProgram{16, {1, 2}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_p2pkh(c.script), c.p2pkh) << to_hex(c.script);
        EXPECT_EQ(is_p2sh(c.script), c.p2sh) << to_hex(c.script);
        EXPECT_EQ(is_p2wpkh(c.script), c.p2wpkh) << to_hex(c.script);
        EXPECT_EQ(is_p2wsh(c.script), c.p2wsh) << to_hex(c.script);
        EXPECT_EQ(is_p2tr(c.script), c.p2tr) << to_hex(c.script);
        // witness_program_of gives the version and program for the segwit forms and nothing for
        // the two Base58 forms.
        EXPECT_EQ(witness_program_of(c.script), c.witness) << to_hex(c.script);
        auto address = Address::from_script(c.script, bitcoin);
        ASSERT_TRUE(address.has_value()) << to_hex(c.script);
        EXPECT_EQ(address->script_pubkey(), c.script);
        EXPECT_EQ(Address::parse(address->to_string()).value().script_pubkey(), c.script);
    }
    EXPECT_EQ(to_hex(p2tr_script(key)).substr(0, 4), "5120");
}

TEST(Script, NonAddressScriptsHaveNoAddress) {
    const char* scripts[] = {
        "",
        "6a0b68656c6c6f20776f726c64",                                                // OP_RETURN data
        "21030330d54fd0dd420a6e5f8d3624f5f3482cae350f79d5f0753bf5beef9c2d91af3cac",  // pay to public key
        "0015f54a5851e9372b87810a8e60cdd2e7cfd80b6e3100",                            // version 0 with 21 bytes
        "0014f54a5851e9372b87810a8e60cdd2e7cfd80b6e",                                // push longer than the script
        "0014f54a5851e9372b87810a8e60cdd2e7cfd80b6e3100",                            // trailing byte
        "5001ff",                                            // OP_RESERVED is no witness version
        "5101ff",                                            // one-byte program
        "76a914f54a5851e9372b87810a8e60cdd2e7cfd80b6e3188",  // key hash without OP_CHECKSIG
        "a914f54a5851e9372b87810a8e60cdd2e7cfd80b6e3188",    // script hash with OP_EQUALVERIFY
    };
    // from_hex must succeed on every entry; each script then has no witness program, and
    // from_script refuses it with one fixed error text.
    for (const char* hex : scripts) {
        Script script = from_hex(hex).value();
        EXPECT_FALSE(witness_program_of(script).has_value()) << hex;
        auto address = Address::from_script(script, bitcoin);
        ASSERT_FALSE(address.has_value()) << hex;
        EXPECT_EQ(address.error().text(), "output script has no address form");
    }
}

}  // namespace
}  // namespace orvane::btc
