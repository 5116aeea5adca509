#pragma once

#include <expected>
#include <string>

// The keys of the fake device: the BIP39 test phrase "abandon abandon ...
// about" with no passphrase, whose master fingerprint is 73c5da0a.
namespace fake_hwi {

inline constexpr const char* TEST_FINGERPRINT = "73c5da0a";

// The extended public key at `path` ("m/84h/0h/0h" and the like).
std::expected<std::string, std::string> account_xpub(const std::string& path);

// Signs every input of the Base64 PSBT whose BIP32 derivations name the test
// seed (P2WPKH, BIP143, SIGHASH_ALL, low-R) and returns the PSBT in Base64.
// With `alter_output`, the first output's value is changed afterwards, as a
// misbehaving device would.
std::expected<std::string, std::string> sign_psbt(const std::string& psbt_base64, bool alter_output);

}  // namespace fake_hwi
