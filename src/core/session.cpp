#include "core/session.hpp"

#include "core/creation.hpp"
#include "core/vault_json.hpp"

namespace orvane {

void drop_wallet_session(WalletSession& session) {
    session.engine.reset();
    drop_vault(session.vault);
    session.file_key.wipe();
    session.wallet_path.clear();
    session.lock_file.close();
}

Result<WalletSession> open_wallet_file(std::filesystem::path wallet_path, std::string_view password) {
    // Every early return below closes the lock descriptor, wipes the key and
    // the plaintext and releases a Vault already read: they are all owners.
    auto lock = acquire_wallet_lock(wallet_path);
    if (!lock) return fail(lock.error());
    // With the lock held no save of this wallet can be running, so whatever
    // temporary files it has are leftovers of a save that was killed.
    remove_leftover_temporaries(wallet_path);

    auto file = read_wallet_file_limited(wallet_path);
    if (!file) return fail(file.error());
    if (auto header = check_wallet_file_header(*file); !header) return fail(header.error());

    const WalletSalt salt = wallet_file_salt(*file);
    auto key = derive_file_key(password, salt);
    if (!key) return fail("KDF failed");

    auto vault = [&]() -> Result<Vault> {
        auto plaintext = decrypt_wallet_file(*file, *key);
        if (!plaintext) return fail(plaintext.error());
        return vault_from_json(plaintext->bytes());
    }();
    if (!vault) return fail(vault.error());

    if (vault->changes.network != btc::Network::bitcoin)
        return fail("Этот файл относится к другой сети. Создайте новый кошелёк Bitcoin.");

    std::optional<DescriptorPair> derived;
    std::string_view external;
    std::string_view internal;
    if (!vault->descriptor_external && !vault->descriptor_internal) {
        auto pair = descriptors_from_mnemonic(vault->mnemonic.view());
        if (!pair) return fail(pair.error());
        derived = std::move(*pair);
        external = derived->external.view();
        internal = derived->internal.view();
    } else if (!vault->descriptor_external || !vault->descriptor_internal) {
        return fail("Файл содержит неполное описание кошелька");
    } else {
        external = *vault->descriptor_external;
        internal = *vault->descriptor_internal;
    }

    wallet::Wallet::LoadParams params{external, internal, btc::Network::bitcoin, wallet::DEFAULT_LOOKAHEAD,
                                      !vault->hardware_type.has_value()};
    auto engine = wallet::Wallet::load(vault->changes, params);
    if (!engine) return fail(engine.error());
    if (!*engine) return fail("Нет данных кошелька");

    return WalletSession(std::move(**engine), std::move(*vault), std::move(wallet_path), std::move(*key), salt,
                         std::move(*lock));
}

Result<void> save_wallet_file(WalletSession& session) {
    wallet::ChangeSet staged = session.wallet().take_staged();
    if (!staged.empty()) session.vault.changes.merge(staged);

    SecretBuffer plaintext(128);
    vault_to_json(session.vault, plaintext);
    auto sealed = encrypt_wallet_file(plaintext.bytes(), session.file_key, session.salt);
    plaintext.wipe();
    if (!sealed) return fail(sealed.error());
    return replace_file_atomically(session.wallet_path, *sealed);
}

}  // namespace orvane
