/*
 * Checks parsing, checksums, canonical text, derivation and error text of single-key wpkh()
 * descriptors. The known answers are the BIP84 "abandon ... about" account and BIP380 key vectors.
 * The helpers build the master xprv from PHRASE, wrap it in a private seed descriptor for a
 * keychain, and render scripts as hex, so each test can compare against the constants above. The
 * tests show that the private and public forms of one account agree on scripts, id and paths. They
 * also show that origins are moved or kept as the grammar expects, and that text outside the
 * grammar is refused with exact messages that never quote private key characters.
 */
#include "orvane/btc/descriptor.hpp"

#include <gtest/gtest.h>

#include "orvane/btc/base58.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace {

// The BIP84 test account ("abandon ... about", m/84h/0h/0h).
constexpr std::string_view PHRASE =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The account key as the BIP publishes it, under its zpub version bytes. It is used only to show
// that it equals ACCOUNT_XPUB after swapping those bytes, and as a key form that parse refuses.
constexpr std::string_view ACCOUNT_ZPUB =
    "zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31mGDtKsAYz2oz2AGutZYs";
// The same account key with xpub version bytes: the key that public_string writes after the
// [73c5da0a/84h/0h/0h] origin.
constexpr std::string_view ACCOUNT_XPUB =
    "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ4ZeZXYVUhLv1VMrjPC7PW6V";
// Output scripts of bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu, bc1qnjg0jd8228aq7egyzacy8cys3knf9xvrerkf9g
// (receive 0 and 1) and bc1q8c6fshw2dlwun7ekn9qwf37cu2rn755upcp6el (change 0).
constexpr std::string_view RECEIVE0 = "0014c0cebcd6c3d3ca8c75dc5ec62ebe55330ef910e2";
constexpr std::string_view RECEIVE1 = "00149c90f934ea51fa0f6504177043e0908da6929983";
constexpr std::string_view CHANGE0 = "00143e34985dca6fddc9fb369940e4c7d8e2873f529c";

// A BIP380 key-expression vector key.
constexpr std::string_view VECTOR_XPUB =
    "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGRjaDMzQLcgJvLJuZZvRcEL";
// The private form of VECTOR_XPUB. OriginsOfThePublicForm relies on this pairing when it expects
// an xprv with only unhardened steps to be rewritten as VECTOR_XPUB.
constexpr std::string_view VECTOR_XPRV =
    "xprvA1RpRA33e1JQ7ifknakTFpgNXPmW2YvmhqLQYMmrj4xJXXWYpDPS3xz7iAxn8L39njGVyuoseXzU6rcxFLJ8HFsTjSyQbLYnMpCqE2VbFWc";

// Copies the secret text into an ordinary std::string so tests can concatenate and compare it; the
// copy lives outside the SecretBuffer.
std::string text_of(const SecretBuffer& buffer) { return std::string(buffer.view()); }

// Uses the BIP39 seed of PHRASE with an empty passphrase, serialised as the mainnet master
// extended private key.
SecretBuffer master_xprv() {
    SecretArray<64> seed = Mnemonic::parse(PHRASE).value().to_seed("").value();
    return ExtendedPrivKey::from_seed(seed.bytes(), Network::bitcoin).value().to_string();
}

std::string seed_descriptor(int keychain) {
    return "wpkh(" + text_of(master_xprv()) + "/84h/0h/0h/" + std::to_string(keychain) + "/*)";
}

std::string script_hex(const Descriptor& d, std::uint32_t index) { return to_hex(d.script_at(index).value()); }

// Uses raw(), which Descriptor::parse refuses, to show that computing and stripping checksums work
// on any descriptor body, independent of the wpkh() grammar.
TEST(DescriptorChecksum, PublishedVectors) {
    EXPECT_EQ(descriptor_checksum("raw(deadbeef)").value(), "89f8spxm");
    EXPECT_EQ(strip_descriptor_checksum("raw(deadbeef)#89f8spxm").value(), "raw(deadbeef)");
    EXPECT_EQ(strip_descriptor_checksum("raw(deadbeef)").value(), "raw(deadbeef)");
    struct Case {
        const char* text;
        const char* error;
    } refused[] = {
        {"raw(deadbeef)#", "a descriptor checksum must be 8 characters"},
        {"raw(deadbeef)#89f8spxmx", "a descriptor checksum must be 8 characters"},
        {"raw(deadbeef)#89f8spx", "a descriptor checksum must be 8 characters"},
        {"raw(deedbeef)#89f8spxm", "invalid descriptor checksum"},
        {"raw(deedbeef)##9f8spxm", "invalid descriptor checksum"},
        {"raw(\xc3\x9c)#00000000", "invalid character in descriptor"},
    };
    // The checksum starts after the first '#', and its length is checked before its value.
    // "raw(deedbeef)##9f8spxm" splits into the body "raw(deedbeef)" and the 8 characters
    // "#9f8spxm", so the result is a mismatch rather than a length error. The non-ASCII body is
    // refused before any comparison.
    for (const auto& c : refused) {
        auto body = strip_descriptor_checksum(c.text);
        ASSERT_FALSE(body.has_value()) << c.text;
        EXPECT_EQ(body.error().text(), c.error) << c.text;
    }
}

TEST(Descriptor, SeedDescriptorOfTheBip84Account) {
    Descriptor receive = Descriptor::parse(seed_descriptor(0)).value();
    Descriptor change = Descriptor::parse(seed_descriptor(1)).value();
    // A private key read from xprv text keeps its network, here mainnet.
    EXPECT_TRUE(receive.has_private_key());
    EXPECT_EQ(receive.network(), Network::bitcoin);
    // Checksums computed with the reference code of BIP 380.
    EXPECT_EQ(receive.public_string(), "wpkh([73c5da0a/84h/0h/0h]" + std::string(ACCOUNT_XPUB) + "/0/*)#afwvtk2s");
    EXPECT_EQ(change.public_string(), "wpkh([73c5da0a/84h/0h/0h]" + std::string(ACCOUNT_XPUB) + "/1/*)#vatdkr6g");
    EXPECT_EQ(script_hex(receive, 0), RECEIVE0);
    EXPECT_EQ(script_hex(receive, 1), RECEIVE1);
    EXPECT_EQ(script_hex(change, 0), CHANGE0);
    // The id equals the SHA-256 of the index-0 script. So every form of one account that yields
    // the same first script gets the same id.
    EXPECT_EQ(receive.id(), sha256(from_hex(RECEIVE0).value()));
    EXPECT_EQ(change.id(), sha256(from_hex(CHANGE0).value()));
}

TEST(Descriptor, AccountKeyMatchesTheBip84Zpub) {
    // The BIP gives the account key under SLIP-132 "zpub" version bytes;
    // with the xpub version bytes it is the key of the public form.
    Bytes raw = base58check_decode(ACCOUNT_ZPUB).value();
    raw[0] = 0x04, raw[1] = 0x88, raw[2] = 0xB2, raw[3] = 0x1E;
    // Re-encoding recomputes the base58check checksum. So equality shows that only the version
    // bytes differ between the two published strings.
    EXPECT_EQ(base58check_encode(raw), ACCOUNT_XPUB);
}

TEST(Descriptor, PublicFormGivesTheSameScriptsAndId) {
    Descriptor seed = Descriptor::parse(seed_descriptor(0)).value();
    Descriptor public_form = seed.to_public();
    EXPECT_FALSE(public_form.has_private_key());
    EXPECT_EQ(public_form.public_string(), seed.public_string());
    // A descriptor with no private key falls back to its public text, checksum included, when
    // asked for private text.
    EXPECT_EQ(text_of(public_form.private_string()), seed.public_string());
    EXPECT_EQ(public_form.id(), seed.id());
    EXPECT_EQ(script_hex(public_form, 0), RECEIVE0);
    EXPECT_EQ(public_form.private_key_at(0).error().text(), "this descriptor holds no private key");

    // A hardware wallet's descriptor text is that public form too.
    Descriptor hardware = Descriptor::parse("wpkh([73c5da0a/84h/0h/0h]" + std::string(ACCOUNT_XPUB) + "/0/*)").value();
    EXPECT_EQ(hardware.public_string(), seed.public_string());
    EXPECT_EQ(hardware.id(), seed.id());
    // The public text, with its checksum, parses back and yields the same scripts beyond index 0.
    Descriptor reread = Descriptor::parse(seed.public_string()).value();
    EXPECT_EQ(script_hex(reread, 1), RECEIVE1);
}

TEST(Descriptor, KeysAndPathsForSigning) {
    Descriptor seed = Descriptor::parse(seed_descriptor(0)).value();
    DerivedKey first = seed.derive(0).value();
    EXPECT_EQ(first.key.to_hex(), "0330d54fd0dd420a6e5f8d3624f5f3482cae350f79d5f0753bf5beef9c2d91af3c");
    EXPECT_EQ(fingerprint_to_hex(first.master_fingerprint), "73c5da0a");
    EXPECT_EQ(first.path.to_string(), "m/84h/0h/0h/0/0");
    EXPECT_EQ(seed.derive(1).value().key.to_hex(),
              "03e775fd51f0dfb8cd865d9ff1cca2a158cf651fe997fdc9fee9c1d3b5e995ea77");

    // The BIP's WIF private keys: 0x80, the key, 0x01 (compressed).
    struct Case {
        std::uint32_t index;
        const char* wif;
    } keys[] = {{0, "KyZpNDKnfs94vbrwhJneDi77V6jF64PWPF8x5cdJb8ifgg2DUc9d"},
                {1, "Kxpf5b8p3qX56DKEe5NqWbNUP9MnqoRFzZwHRtsFqhzuvUJsYZCy"}};
    for (const auto& c : keys) {
        Bytes wif = base58check_decode(c.wif).value();
        PrivateKey key = seed.private_key_at(c.index).value();
        EXPECT_EQ(Bytes(key.bytes().begin(), key.bytes().end()), Bytes(wif.begin() + 1, wif.begin() + 33));
        // The private key at an index and the public key that derive() gives at that index form
        // one pair.
        EXPECT_EQ(key.public_key(), seed.derive(c.index).value().key);
    }
    Descriptor change = Descriptor::parse(seed_descriptor(1)).value();
    // The path of a derived key is the full path from the master: the origin, then the keychain
    // step, then the index.
    EXPECT_EQ(change.derive(0).value().path.to_string(), "m/84h/0h/0h/1/0");
    EXPECT_EQ(change.private_key_at(0).value().public_key().to_hex(),
              "03025324888e429ab8e3dbaf1f7802648b9cd01e9b418485c5fa4c1b9b5700e1a6");

    // HARDENED is 2^31 (2147483648 in the message). The wildcard is unhardened, so script_at,
    // derive and private_key_at all refuse any index at or above it.
    EXPECT_EQ(seed.script_at(HARDENED).error().text(), "descriptor index out of range: 2147483648");
    EXPECT_FALSE(seed.derive(HARDENED).has_value());
    EXPECT_FALSE(seed.private_key_at(HARDENED).has_value());
}

TEST(Descriptor, PrivateTextIsCanonicalAndReadsBack) {
    std::string written = seed_descriptor(0);
    // Written with "'" markers. private_string renders them as "h" and appends the checksum, so
    // the result must equal seed_descriptor(0) plus its checksum.
    Descriptor seed = Descriptor::parse("wpkh(" + text_of(master_xprv()) + "/84'/0'/0'/0/*)").value();
    std::string canonical = text_of(seed.private_string());
    EXPECT_EQ(canonical, written + "#" + descriptor_checksum(written).value());
    Descriptor again = Descriptor::parse(canonical).value();
    EXPECT_EQ(text_of(again.private_string()), canonical);
    EXPECT_EQ(again.id(), seed.id());

    // A given origin and the steps stay as written in the private text.
    std::string with_origin = "wpkh([deadbeef/0h/1h/2h]" + std::string(VECTOR_XPRV) + "/3h/4/*)";
    // In private text a given origin and the hardened steps stay where they were written, unlike
    // the public form. Only the "'" markers are rewritten to "h".
    Descriptor origin = Descriptor::parse("wpkh([deadbeef/0'/1h/2']" + std::string(VECTOR_XPRV) + "/3'/4/*)").value();
    EXPECT_EQ(text_of(origin.private_string()), with_origin + "#" + descriptor_checksum(with_origin).value());
}

TEST(Descriptor, OriginsOfThePublicForm) {
    std::string xpub(VECTOR_XPUB);
    std::string xprv(VECTOR_XPRV);
    struct Case {
        std::string text;
        std::string public_body;  // without checksum
        std::string master_fingerprint;
        std::string path_of_index_7;
    } cases[] = {
        // An xpub stays as it is, origin or not.
        {"wpkh(" + xpub + "/0/*)", "wpkh(" + xpub + "/0/*)", "", "m/0/7"},
        {"wpkh([deadbeef/0h/1h/2h]" + xpub + "/3/4/5/*)", "wpkh([deadbeef/0h/1h/2h]" + xpub + "/3/4/5/*)", "deadbeef",
         "m/0h/1h/2h/3/4/5/7"},
        // Without hardened steps a private key needs no origin.
        {"wpkh(" + xprv + "/1/*)", "wpkh(" + xpub + "/1/*)", "", "m/1/7"},
        // Hardened steps move into the origin; a given origin is extended.
        {"wpkh([deadbeef/0h/1h/2h]" + xprv + "/3h/4/*)", "", "deadbeef", "m/0h/1h/2h/3h/4/7"},
        {"wpkh([deadbeef/0h/1h/2]" + xprv + "/3h/4h/5h/*)", "", "deadbeef", "m/0h/1h/2/3h/4h/5h/7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Descriptor d = Descriptor::parse(c.text).value();
        // Only the cases with a known public body are compared text for text. The rest are checked
        // through their paths and by reading the text back.
        if (!c.public_body.empty()) {
            EXPECT_EQ(d.public_string(), c.public_body + "#" + descriptor_checksum(c.public_body).value());
        }
        DerivedKey key = d.derive(7).value();
        // With no origin the master is the key itself, so the expected fingerprint is
        // VECTOR_XPUB's own. That is also the fingerprint of VECTOR_XPRV, its private form.
        std::string fingerprint = c.master_fingerprint.empty()
                                      ? fingerprint_to_hex(ExtendedPubKey::parse(xpub).value().fingerprint())
                                      : c.master_fingerprint;
        EXPECT_EQ(fingerprint_to_hex(key.master_fingerprint), fingerprint);
        EXPECT_EQ(key.path.to_string(), c.path_of_index_7);
        // Whatever its form, the public text reads back to the same scripts.
        Descriptor reread = Descriptor::parse(d.public_string()).value();
        EXPECT_EQ(reread.public_string(), d.public_string());
        EXPECT_EQ(script_hex(reread, 7), script_hex(d, 7));
        // The public text keeps enough origin to rebuild the full path of each derived key, not
        // just its script.
        EXPECT_EQ(reread.derive(7).value().path, key.path);
    }
    // A private key below hardened steps and no origin: its own fingerprint.
    ExtendedPrivKey key = ExtendedPrivKey::parse(xprv).value();
    Descriptor d = Descriptor::parse("wpkh(" + xprv + "/3h/4/*)").value();
    std::string account = key.derive_child(3 | HARDENED).value().to_public().to_string();
    std::string body = "wpkh([" + fingerprint_to_hex(key.fingerprint()) + "/3h]" + account + "/4/*)";
    EXPECT_EQ(d.public_string(), body + "#" + descriptor_checksum(body).value());
}

TEST(Descriptor, OutsideTheGrammarIsRefused) {
    std::string xpub(VECTOR_XPUB);
    std::string xprv(VECTOR_XPRV);
    std::string good = "wpkh(" + xpub + "/0/*)";
    std::string checksum = descriptor_checksum(good).value();
    std::string wrong_checksum = checksum;
    // Both 'q' and 'p' are checksum characters. So the altered checksum fails as a mismatch, not
    // as an invalid character.
    wrong_checksum[0] = wrong_checksum[0] == 'q' ? 'p' : 'q';
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "not a wpkh() descriptor"},
        {"sh(wpkh(" + xpub + "/0/*))", "unsupported descriptor `sh`: only wpkh() is supported"},
        {"pkh(" + xpub + "/0/*)", "unsupported descriptor `pkh`: only wpkh() is supported"},
        {"tr(" + xpub + "/0/*)", "unsupported descriptor `tr`: only wpkh() is supported"},
        {"WPKH(" + xpub + "/0/*)", "not a wpkh() descriptor"},
        {"wpkh(" + xpub + "/0/*", "the descriptor must end with \")\""},
        {good + ")", "wpkh() takes exactly one key"},
        {good + "x", "the descriptor must end with \")\""},
        {"wpkh(" + xpub + "/0/*," + xpub + "/1/*)", "wpkh() takes exactly one key"},
        {"wpkh()", "missing key"},
        {"wpkh(" + xpub + ")", "the key must end with the wildcard \"/*\""},
        {"wpkh(" + xpub + "/0)", "the key must end with the wildcard \"/*\""},
        {"wpkh(" + xpub + "/0/)", "the key must end with the wildcard \"/*\""},
        {"wpkh(" + xpub + "/<0;1>/*)", "multipath derivation is not supported"},
        {"wpkh(" + xpub + "/0/<0;1>)", "multipath derivation is not supported"},
        {"wpkh(" + xpub + "/0/*h)", "hardened wildcards are not supported"},
        {"wpkh(" + xpub + "/0/*')", "hardened wildcards are not supported"},
        {"wpkh(" + xprv + "/0/*h)", "hardened wildcards are not supported"},
        {"wpkh(" + xpub + "/*/0)", "the key must end with the wildcard \"/*\""},
        {"wpkh(" + xpub + "/*/*)", "the wildcard must be the last step"},
        {"wpkh(" + xpub + "/0h/*)", "hardened derivation needs an extended private key"},
        {"wpkh(" + xprv + "/0H/*)", "invalid hardened marker \"H\": use \"h\" or \"'\""},
        {"wpkh(" + xpub + "//*)", "empty derivation step"},
        {"wpkh(" + xpub + "/2147483648/*)", "derivation index out of range"},
        {"wpkh(" + xpub + "/1aa/*)", "invalid derivation step"},
        {"wpkh(0260b2003c386519fc9eadf2b5cf124dd8eea4c4e68d5e154050a9346ea98ce600)",
         "the key must end with the wildcard \"/*\""},
        {"wpkh(0260b2003c386519fc9eadf2b5cf124dd8eea4c4e68d5e154050a9346ea98ce600/*)",
         "expected an extended key (xpub, xprv, tpub or tprv)"},
        {"wpkh(L4rK1yDtCWekvXuE6oXD9jCYfFNV2cWRpVuPLBcCU2z8TrisoyY1/*)",
         "expected an extended key (xpub, xprv, tpub or tprv)"},
        {"wpkh(" + std::string(ACCOUNT_ZPUB) + "/0/*)", "expected an extended key (xpub, xprv, tpub or tprv)"},
        {"wpkh(" + xpub.substr(0, xpub.size() - 1) + "/0/*)",
         "invalid extended public key: invalid extended key checksum"},
        {"wpkh(" + xpub + "1/0/*)", "invalid extended public key: invalid extended key checksum"},
        {"wpkh([deadbeef/0h/0h/0h/*]" + xpub + "/0/*)", "a key origin cannot contain a wildcard"},
        {"wpkh([deadbeef/0h/0h/0h/]" + xpub + "/0/*)", "invalid key origin: empty derivation step"},
        {"wpkh([deadbef/0h/0h/0h]" + xpub + "/0/*)", "invalid key origin: a fingerprint must be 8 hexadecimal digits"},
        {"wpkh([deadbeeef/0h/0h/0h]" + xpub + "/0/*)",
         "invalid key origin: a fingerprint must be 8 hexadecimal digits"},
        {"wpkh([deadbeef/0f/0f/0f]" + xpub + "/0/*)", "invalid key origin: invalid derivation step"},
        {"wpkh([deadbeef/-0/-0/-0]" + xpub + "/0/*)", "invalid key origin: invalid derivation step"},
        {"wpkh([deadbeef/0H/0H/0H]" + xpub + "/0/*)",
         "invalid key origin: invalid hardened marker \"H\": use \"h\" or \"'\""},
        {"wpkh([aaaaaaaa][aaaaaaaa]" + xpub + "/0/*)", "misplaced key origin"},
        {"wpkh(aaaaaaaa]" + xpub + "/0/*)", "misplaced key origin"},
        {"wpkh([gaaaaaaa]" + xpub + "/0/*)", "invalid key origin: a fingerprint must be 8 hexadecimal digits"},
        {"wpkh([deadbeef" + xpub + "/0/*)", "unterminated key origin"},
        {"wpkh([deadbeef])", "missing key"},
        {good + "#" + wrong_checksum, "invalid descriptor checksum"},
        {good + "#" + checksum + "#", "a descriptor checksum must be 8 characters"},
        {good + "#" + checksum.substr(1) + "#", "invalid descriptor checksum"},
        {good + "#" + checksum.substr(0, 7), "a descriptor checksum must be 8 characters"},
        {"wpkh(" + xpub + std::string(5000, '/') + "*)", "descriptor text is too long"},
        {std::string(1 << 20, 'a'), "descriptor text is too long"},
    };
    // Error output is cut to 200 characters because some inputs run to a megabyte.
    for (const auto& c : cases) {
        auto d = Descriptor::parse(c.text);
        ASSERT_FALSE(d.has_value()) << c.text.substr(0, 200);
        EXPECT_EQ(d.error().text(), c.error) << c.text.substr(0, 200);
    }
    // The same text with the unaltered checksum is accepted, so each refusal above comes from its
    // edit.
    EXPECT_TRUE(Descriptor::parse(good + "#" + checksum).has_value());
}

TEST(Descriptor, ErrorsNeverQuoteThePrivateKey) {
    std::string xprv = text_of(master_xprv());
    // Every text below embeds the full master xprv, in places where parsing stops at different
    // rules: checksum, wildcard, marker, key decoding, origin, derivation step and descriptor
    // name.
    std::string body = "wpkh(" + xprv + "/84h/0h/0h/0/*)";
    std::string bad_checksum = body + "#" + std::string(8, 'q');
    std::vector<std::string> texts = {
        bad_checksum,
        "wpkh(" + xprv + "/84h/0h/0h/0)",
        "wpkh(" + xprv + "/84H/0h/0h/0/*)",
        "wpkh(" + xprv + "x/0/*)",
        "wpkh(" + xprv.substr(0, 100) + "/0/*)",
        "wpkh([" + xprv + "]" + xprv + "/0/*)",
        "wpkh(" + xprv + "/" + xprv.substr(4, 12) + "/*)",
        "wpkh(" + xprv + "/" + xprv.substr(4, 8) + "h/*)",
        "pk(" + xprv + ")",
    };
    for (const std::string& text : texts) {
        auto d = Descriptor::parse(text);
        ASSERT_FALSE(d.has_value());
        // The search skips the four-character prefix, which is shared by every xprv and also
        // appears in messages such as "expected an extended key (xpub, xprv, ...)". It looks for
        // eight characters of the key itself.
        EXPECT_EQ(d.error().text().find(xprv.substr(4, 8)), std::string::npos) << d.error().text();
    }
}

TEST(Descriptor, TestNetworkKeysReportTheirNetwork) {
    SecretArray<64> seed = Mnemonic::parse(PHRASE).value().to_seed("").value();
    // The same seed, serialised as a testnet tprv.
    SecretBuffer tprv = ExtendedPrivKey::from_seed(seed.bytes(), Network::testnet).value().to_string();
    Descriptor d = Descriptor::parse("wpkh(" + text_of(tprv) + "/84h/1h/0h/0/*)").value();
    EXPECT_EQ(d.network(), Network::testnet);
    // The origin keeps the same master fingerprint as on mainnet, while the account key is written
    // as a tpub.
    EXPECT_TRUE(d.public_string().starts_with("wpkh([73c5da0a/84h/1h/0h]tpub"));
}

}  // namespace
}  // namespace orvane::btc
