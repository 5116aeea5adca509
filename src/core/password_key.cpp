/*
 * Finds the key that opens a wallet file for a typed password, trying the password's own bytes
 * first and then the form 16-bit text fields kept it in. derive_key_for_file only checks the
 * file's tag with each key; unlock_wallet_file_with_password then opens the file with the chosen
 * key and re-keys it when the earlier form was needed.
 */
#include "core/password_key.hpp"

#include <sodium.h>

#include "core/password.hpp"
#include "orvane/utf8.hpp"

namespace orvane {
namespace {

// Whether the file's tag checks out under `key`; nothing is decrypted.
bool opens_with(std::span<const std::uint8_t> file, const FileKey& key) {
    if (file.size() < WALLET_FILE_MIN_SIZE) return false;
    // Magic and salt are authenticated as associated data; the nonce starts right after them, and
    // the ciphertext with its tag after the header.
    constexpr std::size_t ASSOCIATED = WALLET_FILE_MAGIC.size() + WALLET_SALT_SIZE;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(nullptr, nullptr, nullptr, file.data() + WALLET_HEADER_SIZE,
                                                      file.size() - WALLET_HEADER_SIZE, file.data(), ASSOCIATED,
                                                      file.data() + ASSOCIATED, key.data()) == 0;
}

}  // namespace

std::optional<SecretBuffer> password_as_16_bit_fields_kept_it(std::string_view password) {
    bool beyond = false;
    // A first pass only looks for a character above U+FFFF, so a password without one is never
    // copied.
    for (std::size_t pos = 0; pos < password.size();) {
        const Utf8Unit unit = next_utf8_unit(password, pos);
        if (unit.valid && unit.code_point > 0xFFFF) beyond = true;
        pos += unit.length;
    }
    if (!beyond) return std::nullopt;
    SecretBuffer form(password.size());
    for (std::size_t pos = 0; pos < password.size();) {
        const Utf8Unit unit = next_utf8_unit(password, pos);
        if (unit.valid && unit.code_point > 0xFFFF) {
            char replacement[4];
            // Each such character, four bytes in UTF-8, becomes the three bytes of U+FFFD; invalid
            // bytes are copied as they stand.
            form.append(replacement, encode_utf8(REPLACEMENT_CHARACTER, replacement));
        } else {
            form.append(password.substr(pos, unit.length));
        }
        pos += unit.length;
    }
    return form;
}

Result<PasswordKey> derive_key_for_file(std::span<const std::uint8_t> file, std::string_view password,
                                        const WalletSalt& salt) {
    auto key = derive_file_key(password, salt);
    if (!key) return fail("KDF failed");
    auto earlier = password_as_16_bit_fields_kept_it(password);
    // A password with no such character, an empty file or a key that already opens the file ends
    // the search after one derivation.
    if (!earlier || file.empty() || opens_with(file, *key)) return PasswordKey{std::move(*key)};
    auto earlier_key = derive_file_key(earlier->view(), salt);
    if (!earlier_key) return fail("KDF failed");
    if (!opens_with(file, *earlier_key)) return PasswordKey{std::move(*key)};
    return PasswordKey{std::move(*earlier_key), true};
}

Result<WalletSession> unlock_wallet_file_with_password(LockedWalletFile file, std::string_view password) {
    auto found = derive_key_for_file(file.bytes.bytes(), password, file.salt());
    if (!found) return fail(found.error());
    const bool earlier_form = found->earlier_form;
    auto session = unlock_wallet_file(std::move(file), std::move(found->key));
    if (!session || !earlier_form) return session;
    // The wallet is open either way; a file that could not be keyed anew
    // stays as it was and opens the earlier way again.
    (void)rekey_wallet_file(*session, password);
    return session;
}

}  // namespace orvane
