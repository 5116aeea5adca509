#include "core/session.hpp"

#include <new>

#include "core/mnemonic_descriptors.hpp"
#include "core/password_key.hpp"
#include "core/vault_json.hpp"
#include "orvane/btc/descriptor.hpp"

namespace orvane {
namespace {

// A hardware wallet's keys never leave its device. A file that names a device
// yet carries seed words or a private descriptor was not written by this
// wallet, and whoever opens it would be signing with keys they did not ask
// to keep on the disk: it is refused.
[[nodiscard]] Result<void> check_hardware_vault_holds_no_keys(const Vault& vault) {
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

// Writes the Vault into the session's buffer, seals it there and puts it in
// the file's place.
[[nodiscard]] Result<void> write_session_file(WalletSession& session) {
    // The buffer holds the last file written, or zeros: it is written over,
    // its allocation and its pages kept. Should writing the plaintext throw,
    // the part already written is wiped on the way out.
    SecretBuffer& buffer = session.file_buffer;
    buffer.truncate_unwiped(0);
    buffer.resize_for_overwrite(WALLET_HEADER_SIZE);
    struct WipeUnlessSealed {
        SecretBuffer& buffer;
        bool sealed = false;
        ~WipeUnlessSealed() {
            if (!sealed) buffer.wipe();
        }
    } guard{buffer};
    if (auto written = vault_to_json(session.vault, buffer); !written) return written;
    // Room for the tag before sealing, which then needs no memory of its own.
    if (!buffer.try_reserve(buffer.size() + WALLET_TAG_SIZE)) return fail(std::string(SAVE_OUT_OF_MEMORY_MESSAGE));
    // Encrypted where it stands: no plaintext is left once it is sealed, and
    // a failure wipes it.
    auto sealed = seal_wallet_file(buffer, session.file_key, session.salt);
    guard.sealed = true;
    if (!sealed) return fail(sealed.error());
    return session.lock_file.replace_file(session.wallet_path, buffer.bytes());
}

}  // namespace

void drop_wallet_session(WalletSession& session) {
    session.engine.reset();
    drop_vault(session.vault);
    session.file_key.wipe();
    session.file_buffer = SecretBuffer();
    session.wallet_path.clear();
    session.chosen_path.clear();
    session.lock_file.release();
}

Result<LockedWalletFile> read_locked_wallet_file(std::filesystem::path wallet_path) {
    if (auto checked = check_wallet_path(wallet_path); !checked) return fail(checked.error());
    // A path that names no file fails here, before a lock file is made.
    auto resolved = resolve_wallet_path(wallet_path);
    if (!resolved) return fail(resolved.error());
    // Every early return releases the lock: it is an owner.
    auto lock = WalletLock::lock_existing(*resolved);
    if (!lock) return fail(lock.error());
    // With the lock held no save of this wallet can be running, so whatever
    // temporary files it has are leftovers of a save that was killed.
    remove_leftover_temporaries(*resolved);

    LockedWalletFile file{std::move(*resolved), std::move(wallet_path), std::move(*lock), SecretBuffer()};
    // What is read is the file locked. The buffer stays with the session
    // for its saves.
    if (auto read = read_wallet_file_into(file.lock.file(), file.bytes); !read) return fail(read.error());
    if (auto header = check_wallet_file_header(file.bytes.bytes()); !header) return fail(header.error());
    return file;
}

Result<WalletSession> unlock_wallet_file(LockedWalletFile file, FileKey key) {
    // Every early return below wipes the key and the plaintext, releases a
    // Vault already read and closes the lock: they are all owners.
    const WalletSalt salt = file.salt();
    auto vault = [&]() -> Result<Vault> {
        auto plaintext = unseal_wallet_file(file.bytes, key);
        if (!plaintext) return fail(plaintext.error());
        auto read = vault_from_json(*plaintext);
        file.bytes.wipe();
        return read;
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

    WalletSession session(std::move(**engine), std::move(*vault), std::move(file.wallet_path), std::move(key), salt,
                          std::move(file.lock));
    session.chosen_path = std::move(file.chosen_path);
    session.file_buffer = std::move(file.bytes);
    return session;
}

Result<WalletSession> open_wallet_file(std::filesystem::path wallet_path, std::string_view password) {
    auto file = read_locked_wallet_file(std::move(wallet_path));
    if (!file) return fail(file.error());
    return unlock_wallet_file_with_password(std::move(*file), password);
}

Result<void> save_wallet_file(WalletSession& session) {
    // Memory may run out anywhere in a save (the changes merged, the file's
    // buffer grown, a path formed): the save then fails like any other, and
    // the session stays as it was, to be saved again.
    try {
        // Merged before they are taken from the engine: a merge cut short
        // leaves them staged, and merging them again changes nothing more.
        if (!session.wallet().staged().empty()) session.vault.changes.merge(session.wallet().staged());
        (void)session.wallet().take_staged();  // all of it is in the Vault now
        return write_session_file(session);
    } catch (const std::bad_alloc&) {
        return fail(std::string(SAVE_OUT_OF_MEMORY_MESSAGE));
    }
}

}  // namespace orvane
