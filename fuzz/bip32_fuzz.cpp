// Extended keys (an account xpub from a hardware wallet, keys inside stored
// descriptors), derivation paths, child numbers and key fingerprints: what parses prints back
// as its text and parses again equal.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/bip32.hpp"

using namespace orvane;

namespace {

// An extended public key that parses must print back as exactly the input text and parse again to
// an equal key.
void check_public(std::string_view text) {
    auto key = btc::ExtendedPubKey::parse(text);
    if (!key) return;
    const std::string printed = key->to_string();
    FUZZ_CHECK(printed == text);
    auto again = btc::ExtendedPubKey::parse(printed);
    FUZZ_CHECK(again && *again == *key);
    // A non-hardened child always exists but for a 2^-127 chance.
    if (key->depth() < btc::MAX_DERIVATION_DEPTH) {
        // Child 0 is non-hardened, so the public key alone derives it; the child sits one level
        // deeper and names this key's fingerprint as its parent.
        auto child = key->derive_child(0);
        FUZZ_CHECK(child && child->depth() == key->depth() + 1 && child->parent_fingerprint() == key->fingerprint());
    }
}

void check_private(std::string_view text) {
    auto key = btc::ExtendedPrivKey::parse(text);
    if (!key) return;
    // The private key prints into a SecretBuffer, so the comparisons go through its view.
    const SecretBuffer printed = key->to_string();
    FUZZ_CHECK(printed.view() == text);
    auto again = btc::ExtendedPrivKey::parse(printed.view());
    // The reparsed private key is compared piece by piece: public key, private key and chain code.
    FUZZ_CHECK(again && again->to_public() == key->to_public());
    FUZZ_CHECK(again->private_key() == key->private_key());
    FUZZ_CHECK(again->chain_code() == key->chain_code());
}

void check_path_and_fingerprint(std::string_view text) {
    // Paths are not compared with the input text; the printed form must parse to an equal path and
    // print unchanged, so printing is stable.
    if (auto path = btc::DerivationPath::parse(text)) {
        const std::string printed = path->to_string();
        auto again = btc::DerivationPath::parse(printed);
        FUZZ_CHECK(again && *again == *path);
        FUZZ_CHECK(again->to_string() == printed);
    }
    if (auto child = btc::parse_child_number(text)) {
        auto again = btc::parse_child_number(btc::format_child_number(*child));
        FUZZ_CHECK(again && *again == *child);
    }
    if (auto fingerprint = btc::fingerprint_from_hex(text)) {
        const std::string printed = btc::fingerprint_to_hex(*fingerprint);
        // Fingerprints print as lower-case hex, so an accepted upper-case input matches only once
        // lowered.
        FUZZ_CHECK(printed == fuzz::lower_ascii(text));
        auto again = btc::fingerprint_from_hex(printed);
        FUZZ_CHECK(again && *again == *fingerprint);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    check_public(text);
    check_private(text);
    check_path_and_fingerprint(text);
    return 0;
}
