#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/session.hpp"
#include "orvane/error.hpp"

namespace orvane {

// The shortest wallet password, in characters (see count_code_points).
inline constexpr std::size_t MIN_PASSWORD_CHARS = 12;

// Re-encrypts the wallet under a new password and a new salt. The current
// password is checked against the file on disk. On any failure the session
// and the file stay under the old password. Both texts are borrowed.
[[nodiscard]] Result<void> change_password(WalletSession& session, std::string_view current_password,
                                           std::string_view new_password);

// Keys the wallet anew: a new salt, a key derived from `new_password` with
// it, and a save under them. On failure the session and the file stay
// under the old key and salt. The password is borrowed and not checked.
[[nodiscard]] Result<void> rekey_wallet_file(WalletSession& session, std::string_view new_password);

// Saves, then copies the encrypted file byte for byte to a new file at
// `destination`; an existing file there is never replaced.
[[nodiscard]] Result<void> export_encrypted_copy(WalletSession& session, const std::filesystem::path& destination);

}  // namespace orvane
