#pragma once

#include <cstdint>
#include <expected>
#include <string>

// The keys of the fake device: the BIP39 test phrase "abandon abandon ...
// about" with no passphrase, whose master fingerprint is 73c5da0a.
namespace fake_hwi {

inline constexpr const char* TEST_FINGERPRINT = "73c5da0a";

// The extended public key at `path` ("m/84h/0h/0h" and the like).
[[nodiscard]] std::expected<std::string, std::string> account_xpub(const std::string& path);

// What a finalising device puts in each input it signed.
enum class FinalWitness {
    none,        // leaves partial signatures for the wallet to finalise
    valid,       // [signature, key], as a wallet finalising itself would
    wrong_key,   // a valid signature by another key of the seed, and that key
    extra_item,  // the valid witness and one more item
    garbage,     // two items that are no signature and no key
    high_s,      // the signature's high-S twin
    script_sig,  // the valid witness, and a scriptSig besides
};

// The ways the fake device can misbehave while signing.
struct SigningFaults {
    // Signed with, and declared on each input as its sighash type.
    std::uint32_t sighash_type = 0x01;
    bool alter_before_signing = false;  // the first output's value changes, then the device signs that
    bool alter_after_signing = false;   // the first output's value changes after signing
    FinalWitness final_witness = FinalWitness::none;
};

// Signs every input of the Base64 PSBT whose BIP32 derivations name the test
// seed (P2WPKH, BIP143, low-R; SIGHASH_ALL unless a fault says otherwise) and
// returns the PSBT in Base64.
[[nodiscard]] std::expected<std::string, std::string> sign_psbt(const std::string& psbt_base64,
                                                                const SigningFaults& faults);

}  // namespace fake_hwi
