#include "core/session.hpp"

#include "core/mnemonic_descriptors.hpp"
#include "core/vault_json.hpp"
#include "orvane/btc/descriptor.hpp"

namespace orvane {
namespace {

// A hardware wallet's keys never leave its device. A file that names a device
// yet carries seed words or a private descriptor was not written by this
// wallet, and whoever opens it would be signing with keys they did not ask
// to keep on the disk: it is refused.
Result<void> check_hardware_vault_holds_no_keys(const Vault& vault) {
    if (!vault.hardware_type && !vault.hardware_fingerprint) return {};
    bool holds_keys = !vault.mnemonic.empty();
    for (const auto* text : {&vault.descriptor_external, &vault.descriptor_internal}) {
        if (!*text) continue;
        // A text that does not parse is left for the engine to refuse.
        auto descriptor = btc::Descriptor::parse((*text)->view());
        if (descriptor && descriptor->has_private_key()) holds_keys = true;
    }
    if (holds_keys) return fail("Файл аппаратного кошелька содержит закрытые ключи");
    return {};
}

}  // namespace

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
    if (auto keys = check_hardware_vault_holds_no_keys(*vault); !keys) return fail(keys.error());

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
        external = vault->descriptor_external->view();
        internal = vault->descriptor_internal->view();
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
