#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/session.hpp"
#include "core/wallet_file.hpp"
#include "orvane/error.hpp"
#include "orvane/secret.hpp"

namespace orvane {

// Earlier versions of the window took passwords through text fields of
// 16-bit characters, which kept every character above U+FFFF as U+FFFD: a
// wallet made there with such a password is keyed with that form of it.
// The form, or none when the password holds no such character (every other
// password was kept as typed, and no other form is tried).
std::optional<SecretBuffer> password_as_16_bit_fields_kept_it(std::string_view password);

// The key that opens `file` (whose header passed the check) with `password`
// and `salt`: the key of the password's own bytes, or, when that one does
// not open the file but the 16-bit form's key does, that key, with
// `earlier_form` set. When neither opens it, the key of the password's own
// bytes, which then fails to decrypt: the file is only tried, never
// decrypted here. An empty `file` tries no other form. Fails only with
// "KDF failed".
struct PasswordKey {
    FileKey key;
    bool earlier_form = false;
};
[[nodiscard]] Result<PasswordKey> derive_key_for_file(std::span<const std::uint8_t> file, std::string_view password,
                                                      const WalletSalt& salt);

// The second half of open_wallet_file: the key derived from the password
// (the earlier 16-bit form tried too) and the file unlocked with it. A file
// that opened only with the earlier form is keyed anew at once with the
// password's own bytes, a new salt and an atomic save, so that it opens
// with them from then on; should that save fail, the wallet is still open,
// its file and session still under the earlier key, and the next open tries
// again.
[[nodiscard]] Result<WalletSession> unlock_wallet_file_with_password(LockedWalletFile file, std::string_view password);

}  // namespace orvane
