/*
 * Checks BIP32 key derivation, serialisation and parsing against the published vectors, then
 * against hand-made refusals and limits, and checks the parsing of derivation-path text.
 * load_vectors reads the BIP's text in each test that needs it and splits it into seeds with their
 * chains, plus the list of invalid keys. The vector test derives each chain from its set's master
 * key and compares both printed keys, then parses the published keys back and compares their
 * fields with the derived ones. Each remaining test pins one rule: exact error texts, private
 * versus public versions, test-network version bytes, the hardened-step rule, the depth limit of
 * 255 and the accepted seed lengths.
 */
#include "orvane/btc/bip32.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "orvane/btc/base58.hpp"

namespace orvane::btc {
namespace {

// Reads a whole file into a string; a file that cannot be opened gives empty text, which then
// shows up as failed size assertions in the tests that load it.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One derivation chain of a vector set: its path and the two keys the BIP prints for it; xpub and
// xprv are filled in from later lines of the text.
struct Chain {
    std::string path;  // as the BIP writes it, with "H" for hardened
    std::string xpub;
    std::string xprv;
};

struct VectorSet {
    Bytes seed;
    std::vector<Chain> chains;
};

// Returns the part of line after a prefix the caller has already matched with starts_with; it does
// not check the prefix itself.
std::string after(const std::string& line, std::string_view prefix) { return line.substr(prefix.size()); }

// The valid sets (1 to 4) and the invalid keys (set 5) of the BIP's text.
void load_vectors(std::vector<VectorSet>& sets, std::vector<std::string>& invalid) {
    // Lines are recognised by their leading markup, so order matters: a seed line opens a new set,
    // each chain line opens a chain in the latest set, and the key lines fill the latest chain.
    std::istringstream in(read_file(ORVANE_VECTORS_DIR "/bip32-vectors.txt"));
    std::string line;
    bool in_invalid = false;
    while (std::getline(in, line)) {
        // From the fifth vector on, bullet lines are invalid keys rather than chains; the flag
        // stays set for the rest of the text.
        if (line.starts_with("===Test vector 5")) in_invalid = true;
        // Stops before the rest of the document so later bullet lines are not read as invalid
        // keys.
        if (line.starts_with("==Acknowledgements")) break;
        if (line.starts_with("Seed (hex): ")) {
            sets.push_back({from_hex(after(line, "Seed (hex): ")).value(), {}});
        } else if (line.starts_with("* Chain ")) {
            std::string path = after(line, "* Chain ");
            // Turns the HTML-marked hardened step into the plain marker DerivationPath::parse
            // accepts, so "m/0<sub>H</sub>/1" becomes "m/0H/1"; 12 is the length of
            // "<sub>H</sub>", and the loop repeats until no marker is left.
            for (std::size_t at; (at = path.find("<sub>H</sub>")) != std::string::npos;) path.replace(at, 12, "H");
            sets.back().chains.push_back({path, "", ""});
        } else if (line.starts_with("** ext pub: ")) {
            sets.back().chains.back().xpub = after(line, "** ext pub: ");
        } else if (line.starts_with("** ext prv: ")) {
            sets.back().chains.back().xprv = after(line, "** ext prv: ");
        } else if (in_invalid && line.starts_with("* ")) {
            // Keeps the key text from offset 2 up to the first space after it, dropping the "* "
            // bullet and any trailing description.
            invalid.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
}

// Copies the secret text into a std::string so EXPECT_EQ can compare and print it.
std::string text_of(const SecretBuffer& buffer) { return std::string(buffer.view()); }

TEST(Bip32, PublishedVectorsDeriveParseAndPrint) {
    std::vector<VectorSet> sets;
    std::vector<std::string> invalid;
    load_vectors(sets, invalid);
    ASSERT_EQ(sets.size(), 4u);
    std::size_t chains = 0;
    for (const VectorSet& set : sets) {
        // Each set has its own master key, and every chain path is derived from it starting at the
        // root, not from the previous chain.
        ExtendedPrivKey master = ExtendedPrivKey::from_seed(set.seed, Network::bitcoin).value();
        for (const Chain& chain : set.chains) {
            SCOPED_TRACE(chain.path);
            ++chains;
            DerivationPath path = DerivationPath::parse(chain.path).value();
            ExtendedPrivKey derived = master.derive_path(path.steps).value();
            // The derived key must print as the published xprv, and its public half as the
            // published xpub.
            EXPECT_EQ(text_of(derived.to_string()), chain.xprv);
            EXPECT_EQ(derived.to_public().to_string(), chain.xpub);

            // Parsing the published text must give back the same text and the fields implied by
            // the path.
            ExtendedPrivKey xprv = ExtendedPrivKey::parse(chain.xprv).value();
            EXPECT_EQ(text_of(xprv.to_string()), chain.xprv);
            EXPECT_EQ(xprv.network(), Network::bitcoin);
            // Depth is the number of steps: "m" has depth 0 and "m/0H/1" has depth 2.
            EXPECT_EQ(xprv.depth(), path.steps.size());
            // The master key has child number 0; any other key carries its last step, hardened bit
            // included.
            EXPECT_EQ(xprv.child_number(), path.steps.empty() ? 0 : path.steps.back());
            EXPECT_EQ(xprv.private_key(), derived.private_key());
            ExtendedPubKey xpub = ExtendedPubKey::parse(chain.xpub).value();
            EXPECT_EQ(xpub.to_string(), chain.xpub);
            EXPECT_EQ(xpub, derived.to_public());

            // Unhardened steps can be taken from the parent's public key too.
            if (!path.steps.empty() && !(path.steps.back() & HARDENED)) {
                // All steps but the last: for "m/0H/1" this is the single step 0H, whose public
                // key then derives child 1 without any private data.
                std::span<const std::uint32_t> parent_steps(path.steps.data(), path.steps.size() - 1);
                ExtendedPubKey parent = master.derive_path(parent_steps).value().to_public();
                EXPECT_EQ(parent.derive_child(path.steps.back()).value().to_string(), chain.xpub);
                // The child records its parent's fingerprint, so it must match the fingerprint the
                // parent reports for itself.
                EXPECT_EQ(xpub.parent_fingerprint(), parent.fingerprint());
            }
        }
    }
    // Counts chains across all four sets, so a parsing slip that drops chains fails here instead
    // of passing with fewer checks.
    EXPECT_EQ(chains, 17u);
}

TEST(Bip32, PublishedInvalidKeysAreRefused) {
    std::vector<VectorSet> sets;
    std::vector<std::string> invalid;
    load_vectors(sets, invalid);
    // Each invalid key must be refused by both parsers, whichever key kind its version claims.
    ASSERT_EQ(invalid.size(), 16u);
    for (const std::string& text : invalid) {
        EXPECT_FALSE(ExtendedPubKey::parse(text).has_value()) << text;
        EXPECT_FALSE(ExtendedPrivKey::parse(text).has_value()) << text;
    }
}

TEST(Bip32, InvalidKeysNameTheirFault) {
    struct Case {
        const char* text;
        bool is_private;
        const char* error;
    } cases[] = {
        {"xpub661MyMwAqRbcEYS8w7XLSVeEsBXy79zSzH1J8vCdxAZningWLdN3zgtU6LBpB85b3D2yc8sfvZU521AAwdZafEz7mnzBBsz4wKY5fTtTQ"
         "Bm",
         false, "invalid public key"},
        {"xprv9s21ZrQH143K24Mfq5zL5MhWK9hUhhGbd45hLXo2Pq2oqzMMo63oStZzFGTQQD3dC4H2D5GBj7vWvSQaaBv5cxi9gafk7NF3pnBju6dwK"
         "vH",
         true, "invalid private key prefix in extended key"},
        {"xprv9s2SPatNQ9Vc6GTbVMFPFo7jsaZySyzk7L8n2uqKXJen3KUmvQNTuLh3fhZMBoG3G4ZW1N2kZuHEPY53qmbZzCHshoQnNf4GvELZfqTUr"
         "cv",
         true, "extended key of depth 0 with a parent fingerprint"},
        {"xpub661MyMwAuDcm6CRQ5N4qiHKrJ39Xe1R1NyfouMKTTWcguwVcfrZJaNvhpebzGerh7gucBvzEQWRugZDuDXjNDRmXzSZe4c7mnTK97pTvG"
         "S8",
         false, "extended key of depth 0 with a child number"},
        {"DMwo58pR1QLEFihHiXPVykYB6fJmsTeHvyTp7hRThAtCX8CvYzgPcn8XnmdfHGMQzT7ayAmfo4z3gY5KfbrZWZ6St24UVf2Qgo6oujFktLHdH"
         "Y4",
         false, "unknown extended key version"},
        {"xprv9s21ZrQH143K24Mfq5zL5MhWK9hUhhGbd45hLXo2Pq2oqzMMo63oStZzF93Y5wvzdUayhgkkFoicQZcP3y52uPPxFnfoLZB21Teqt1VvE"
         "Hx",
         true, "invalid private key"},
        {"xpub661MyMwAqRbcEYS8w7XLSVeEsBXy79zSzH1J8vCdxAZningWLdN3zgtU6Q5JXayek4PRsn35jii4veMimro1xefsM58PgBMrvdYre8QyU"
         "LY",
         false, "invalid public key: not a point on the curve"},
        {"xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMP"
         "HL",
         true, "invalid extended key checksum"},
    };
    // Each case names which parser to call, since a private-key text goes to
    // ExtendedPrivKey::parse and a public one to ExtendedPubKey::parse; the error text must match
    // word for word.
    for (const auto& c : cases) {
        std::string error =
            c.is_private ? ExtendedPrivKey::parse(c.text).error().text() : ExtendedPubKey::parse(c.text).error().text();
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(Bip32, KeyKindsAreNotInterchangeable) {
    const char* xpub =
        "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet"
        "8";
    const char* xprv =
        "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPH"
        "i";
    // A well-formed key of the other kind is refused with a message naming both kinds, not
    // accepted or misread.
    EXPECT_EQ(ExtendedPubKey::parse(xprv).error().text(), "expected an extended public key, found a private one");
    EXPECT_EQ(ExtendedPrivKey::parse(xpub).error().text(), "expected an extended private key, found a public one");
}

TEST(Bip32, HostileTextsAreRefused) {
    std::string xpub =
        "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet"
        "8";
    // Inputs that are not keys at all: empty and one-character texts, the valid key cut short,
    // extended, padded or with a '0' (not a Base58 character) spliced in, very long runs, and two
    // checksummed payloads one byte either side of the 78 bytes a serialised extended key takes.
    std::vector<std::string> texts = {
        "",
        "1",
        xpub.substr(0, xpub.size() - 1),
        xpub + "1",
        xpub + "x",
        " " + xpub,
        xpub.substr(0, 60),
        std::string(100000, '2'),
        std::string(111, '1'),
        xpub.substr(0, 50) + "0" + xpub.substr(51),
        // A valid Base58Check payload of the wrong length.
        base58check_encode(Bytes(77, 4)),
        base58check_encode(Bytes(79, 4)),
    };
    for (const std::string& text : texts) {
        // Failure messages are cut to 120 characters so the 100000-character input does not flood
        // the log.
        EXPECT_FALSE(ExtendedPubKey::parse(text).has_value()) << text.substr(0, 120);
        EXPECT_FALSE(ExtendedPrivKey::parse(text).has_value()) << text.substr(0, 120);
    }
}

TEST(Bip32, TestNetworkKeysUseTheirOwnVersionBytes) {
    ExtendedPrivKey master =
        ExtendedPrivKey::from_seed(from_hex("000102030405060708090a0b0c0d0e0f").value(), Network::testnet).value();
    // Testnet keys print with the "tprv" and "tpub" prefixes and parse back to the testnet
    // network.
    std::string tprv = text_of(master.to_string());
    std::string tpub = master.to_public().to_string();
    EXPECT_TRUE(tprv.starts_with("tprv"));
    EXPECT_TRUE(tpub.starts_with("tpub"));
    EXPECT_EQ(ExtendedPubKey::parse(tpub).value().network(), Network::testnet);
    EXPECT_EQ(text_of(ExtendedPrivKey::parse(tprv).value().to_string()), tprv);
    // The same key material as on the main network, under other version bytes.
    ExtendedPrivKey main =
        ExtendedPrivKey::from_seed(from_hex("000102030405060708090a0b0c0d0e0f").value(), Network::bitcoin).value();
    // The seed alone fixes the key material; the network only chooses the version bytes.
    EXPECT_EQ(main.private_key(), master.private_key());
}

TEST(Bip32, HardenedChildrenNeedThePrivateKey) {
    ExtendedPubKey xpub = ExtendedPubKey::parse(
                              "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD2"
                              "65TMg7usUDFdp6W1EGMcet8")
                              .value();
    // HARDENED is the top bit of the index, and a hardened child needs the parent's private key,
    // so a public key refuses it.
    EXPECT_EQ(xpub.derive_child(HARDENED).error().text(), "cannot derive a hardened child from an extended public key");
    std::vector<std::uint32_t> steps = {0, 1 | HARDENED};
    // The whole path fails because its second step is hardened, even though the first step alone
    // would succeed.
    EXPECT_FALSE(xpub.derive_path(steps).has_value());
}

TEST(Bip32, DepthStopsAt255) {
    ExtendedPubKey key = ExtendedPubKey::parse(
                             "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD26"
                             "5TMg7usUDFdp6W1EGMcet8")
                             .value();
    // 255 unhardened steps take a master key to depth 255, the highest value a one-byte depth
    // field holds.
    key = key.derive_path(std::vector<std::uint32_t>(255, 0)).value();
    EXPECT_EQ(key.depth(), 255);
    // A key at the deepest level still serialises and parses back unchanged.
    EXPECT_EQ(ExtendedPubKey::parse(key.to_string()).value(), key);
    EXPECT_EQ(key.derive_child(0).error().text(), "maximum derivation depth reached");
}

TEST(Bip32, SeedLengthIsChecked) {
    // Seeds must be 16 to 64 bytes; one byte outside either end is refused.
    EXPECT_FALSE(ExtendedPrivKey::from_seed(Bytes(15, 1), Network::bitcoin).has_value());
    EXPECT_TRUE(ExtendedPrivKey::from_seed(Bytes(16, 1), Network::bitcoin).has_value());
    EXPECT_TRUE(ExtendedPrivKey::from_seed(Bytes(64, 1), Network::bitcoin).has_value());
    EXPECT_FALSE(ExtendedPrivKey::from_seed(Bytes(65, 1), Network::bitcoin).has_value());
}

TEST(DerivationPath, AllHardenedMarkersReadTheSame) {
    // The three hardened markers h, ' and H may be mixed and all give the same steps; printing
    // always uses h.
    for (std::string_view text : {"m/84h/0h/0h", "m/84'/0'/0'", "m/84H/0H/0H", "m/84h/0'/0H"}) {
        DerivationPath path = DerivationPath::parse(text).value();
        EXPECT_EQ(path.steps, (std::vector<std::uint32_t>{84 | HARDENED, HARDENED, HARDENED})) << text;
        EXPECT_EQ(path.to_string(), "m/84h/0h/0h");
    }
    // The bare root "m" is a path with no steps.
    EXPECT_TRUE(DerivationPath::parse("m").value().steps.empty());
    // 2147483647 is the largest index that leaves the hardened bit free, so it is accepted with or
    // without the marker.
    EXPECT_EQ(DerivationPath::parse("m/0/2147483647h/1").value().to_string(), "m/0/2147483647h/1");
}

TEST(DerivationPath, MalformedPathsAreRefused) {
    // The cases cover a missing root, empty steps, a missing separator, indices of 2^31 and up
    // that would overlap the hardened bit, numbers too large for 32 bits, signs, leading zeros,
    // stray characters and an over-long path; the distinct wording shows which check caught each
    // one.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "a derivation path must start with \"m\""},
        {"84h/0h", "a derivation path must start with \"m\""},
        {"m/", "empty derivation step"},
        {"m//1", "empty derivation step"},
        {"m/1/", "empty derivation step"},
        {"mm/1", "invalid derivation path: expected \"/\""},
        {"m/2147483648", "derivation index out of range `2147483648`"},
        {"m/2147483648h", "derivation index out of range `2147483648h`"},
        {"m/99999999999", "invalid derivation step `99999999999`"},
        {"m/-1", "invalid derivation step `-1`"},
        {"m/+1", "invalid derivation step `+1`"},
        {"m/01", "derivation step with a leading zero `01`"},
        {"m/1x", "invalid derivation step `1x`"},
        {"m/1hh", "invalid derivation step `1hh`"},
        {"m/h", "invalid derivation step `h`"},
        {"m/ 1", "invalid derivation step ` 1`"},
        {"m/*", "invalid derivation step `*`"},
        {"m" + std::string(5000, '/'), "derivation path is too long"},
    };
    for (const auto& c : cases) {
        auto path = DerivationPath::parse(c.text);
        // Failing texts are cut to 40 characters in the log because one case holds 5000 slashes.
        ASSERT_FALSE(path.has_value()) << c.text.substr(0, 40);
        EXPECT_EQ(path.error().text(), c.error) << c.text.substr(0, 40);
    }
    // 255 steps is the most a path may have, matching the depth limit of extended keys; one more
    // step is refused as too long.
    std::string deep = "m";
    for (int i = 0; i < 255; ++i) deep += "/1";
    EXPECT_EQ(DerivationPath::parse(deep).value().steps.size(), 255u);
    EXPECT_EQ(DerivationPath::parse(deep + "/1").error().text(), "derivation path is too long");
}

}  // namespace
}  // namespace orvane::btc
