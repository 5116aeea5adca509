#include "core/password.hpp"

#include <sodium.h>

#include "core/new_file.hpp"
#include "core/password_key.hpp"
#include "orvane/utf8.hpp"

namespace orvane {

Result<void> change_password(WalletSession& session, std::string_view current_password, std::string_view new_password) {
    if (count_code_points(new_password) < MIN_PASSWORD_CHARS) return fail("Новый пароль: минимум 12 символов");

    {
        auto file = read_wallet_file_limited(session.wallet_path);
        const bool readable = file && check_wallet_file_header(*file);
        // The key comes first: the file is read only to prove it. A file
        // keyed when the fields kept characters above U+FFFF as U+FFFD
        // takes the current password in that form too.
        auto current_key =
            derive_key_for_file(readable ? std::span<const std::uint8_t>(*file) : std::span<const std::uint8_t>(),
                                current_password, session.salt);
        if (!current_key) return fail(current_key.error());
        if (!file) return fail(file.error());
        if (!check_wallet_file_header(*file)) return fail("Файл кошелька повреждён");
        // The plaintext only proves the password; it is wiped unread when it
        // goes out of scope.
        if (!decrypt_wallet_file(*file, current_key->key)) return fail("Неверный текущий пароль");
    }
    return rekey_wallet_file(session, new_password);
}

Result<void> rekey_wallet_file(WalletSession& session, std::string_view new_password) {
    FileKey old_key = session.file_key.clone();
    const WalletSalt old_salt = session.salt;

    ensure_sodium();
    WalletSalt new_salt{};
    randombytes_buf(new_salt.data(), new_salt.size());
    auto new_key = derive_file_key(new_password, new_salt);
    if (!new_key) return fail("KDF failed");

    session.file_key.wipe();
    session.file_key = std::move(*new_key);
    session.salt = new_salt;
    if (auto saved = save_wallet_file(session); !saved) {
        session.file_key = std::move(old_key);
        session.salt = old_salt;
        return saved;
    }
    return {};
}

Result<void> export_encrypted_copy(WalletSession& session, const std::filesystem::path& destination) {
    // A copy under a lock file's name could never be opened as a wallet.
    if (auto name = check_wallet_path(destination); !name) return fail(name.error());
    if (auto saved = save_wallet_file(session); !saved) return saved;
    auto file = read_wallet_file_limited(session.wallet_path);
    if (!file) return fail(file.error());
    // The chosen name is given only to a whole copy, flushed to disk: a
    // copy cut short by a crash or a full disk is never left there for the
    // user to rely on later. It is as secret as the wallet file itself.
    return write_new_file(destination, *file, OWNER_ONLY_FILE_MODE);
}

}  // namespace orvane
