#include "core/creation.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "core/mnemonic_descriptors.hpp"
#include "core/password.hpp"
#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/hex.hpp"
#include "orvane/utf8.hpp"

namespace orvane {
namespace {

// Any failure of the query, whatever its cause, counts as "absent".
bool path_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The checks that run before anything touches the disk, then the folders,
// the lock and the second existence check made while holding it.
[[nodiscard]] Result<FileDescriptor> prepare_target(const std::filesystem::path& wallet_path, std::string_view password,
                                                    std::uint64_t recovery_depth) {
    if (auto depth = check_recovery_depth(recovery_depth); !depth) return fail(depth.error());
    if (count_code_points(password) < MIN_PASSWORD_CHARS) return fail("Пароль должен содержать минимум 12 символов");
    if (auto name = check_wallet_path(wallet_path); !name) return fail(name.error());
    if (path_exists(wallet_path)) return fail("Файл уже существует. Выберите новое имя.");
    if (std::filesystem::path parent = wallet_path.parent_path(); !parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return fail(Error::os(error.value()));
    }
    auto lock = acquire_wallet_lock(wallet_path);
    if (!lock) return lock;
    if (path_exists(wallet_path)) return fail("Файл уже существует. Выберите новое имя.");
    return lock;
}

// Reveals the first receive address, builds the Vault around the engine's
// staged changes, derives the key and writes the first version of the file.
[[nodiscard]] Result<WalletSession> finish_creation(std::filesystem::path wallet_path, std::string_view password,
                                                    wallet::Wallet engine, Vault vault, FileDescriptor lock) {
    if (auto first = engine.reveal_next_address(wallet::KeychainKind::External); !first) return fail(first.error());
    vault.changes = engine.take_staged();
    vault.receive = 0;

    ensure_sodium();
    WalletSalt salt{};
    randombytes_buf(salt.data(), salt.size());
    auto key = derive_file_key(password, salt);
    if (!key) return fail("KDF failed");

    WalletSession session(std::move(engine), std::move(vault), std::move(wallet_path), std::move(*key), salt,
                          std::move(lock));
    if (auto saved = save_wallet_file(session); !saved) return fail(saved.error());
    return session;
}

}  // namespace

Result<SecretBuffer> generate_mnemonic() {
    ensure_sodium();
    SecretArray<32> entropy;
    randombytes_buf(entropy.data(), entropy.size());
    auto mnemonic = btc::Mnemonic::from_entropy(entropy.bytes());
    entropy.wipe();
    if (!mnemonic) return fail(mnemonic.error());
    return mnemonic->phrase().clone();
}

Result<WalletSession> create_seed_wallet(std::filesystem::path wallet_path, std::string_view password,
                                         std::string_view words, std::uint64_t recovery_depth) {
    auto lock = prepare_target(wallet_path, password, recovery_depth);
    if (!lock) return fail(lock.error());
    auto descriptors = descriptors_from_mnemonic(words);
    if (!descriptors) return fail(descriptors.error());
    auto engine = wallet::Wallet::create(descriptors->external.view(), descriptors->internal.view(),
                                         btc::Network::bitcoin, wallet::DEFAULT_LOOKAHEAD);
    if (!engine) return fail(engine.error());
    Vault vault;
    vault.mnemonic = SecretBuffer::from(words);
    vault.settings.gap = recovery_depth;
    return finish_creation(std::move(wallet_path), password, std::move(*engine), std::move(vault), std::move(*lock));
}

Result<WalletSession> create_hardware_wallet(std::filesystem::path wallet_path, std::string_view password,
                                             DeviceAccount account, std::uint64_t recovery_depth) {
    auto lock = prepare_target(wallet_path, password, recovery_depth);
    if (!lock) return fail(lock.error());
    if (account.fingerprint.size() != 8 ||
        !std::all_of(account.fingerprint.begin(), account.fingerprint.end(), is_hex_digit))
        return fail("Некорректный отпечаток устройства");
    if (auto key = btc::ExtendedPubKey::parse(account.xpub); !key)
        return fail(key.error().context("Некорректный account xpub"));
    const std::string origin = "wpkh([" + lower_ascii(account.fingerprint) + "/84h/0h/0h]" + account.xpub;
    std::string external = origin + "/0/*)";
    std::string internal = origin + "/1/*)";
    auto engine = wallet::Wallet::create(external, internal, btc::Network::bitcoin, wallet::DEFAULT_LOOKAHEAD);
    if (!engine) return fail(engine.error());
    Vault vault;
    vault.hardware_type = std::move(account.device_type);
    vault.hardware_fingerprint = std::move(account.fingerprint);
    vault.descriptor_external = SecretBuffer::from(external);
    vault.descriptor_internal = SecretBuffer::from(internal);
    vault.settings.gap = recovery_depth;
    return finish_creation(std::move(wallet_path), password, std::move(*engine), std::move(vault), std::move(*lock));
}

}  // namespace orvane
