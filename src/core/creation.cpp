/*
 * Creates a new encrypted wallet file, either from a recovery phrase or from a hardware device's
 * account key, and returns it open in a session. Both paths first run prepare_target, which
 * validates the inputs, creates the folders, resolves the path, takes the lock and checks once
 * more that no file exists. Each then builds a mainnet engine from a receive and a change
 * descriptor and fills a Vault with what the file must keep. finish_creation reveals the first
 * address, derives the file key from a fresh salt and saves. The lock travels inside Target into
 * the session, so the file is locked from before its first write.
 */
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

// The cast to unsigned char is needed because passing a negative char value to std::tolower is
// undefined.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where a new wallet goes, and its lock.
struct Target {
    std::filesystem::path wallet_path;  // resolved
    std::filesystem::path chosen_path;  // as given
    // Taken in prepare_target and moved into the session by finish_creation; dropping a Target on
    // any failure path drops the lock with it.
    WalletLock lock;
};

// The checks that run before anything touches the disk, then the folders,
// the path resolved in them, the lock and the second existence check made
// while holding it.
[[nodiscard]] Result<Target> prepare_target(const std::filesystem::path& wallet_path, std::string_view password,
                                            std::uint64_t recovery_depth) {
    // The checks that touch no disk come first, so a bad depth, a short password or a bad name
    // fails before any folder is created.
    if (auto depth = check_recovery_depth(recovery_depth); !depth) return fail(depth.error());
    if (count_code_points(password) < MIN_PASSWORD_CHARS) return fail("Пароль должен содержать минимум 12 символов");
    if (auto name = check_wallet_path(wallet_path); !name) return fail(name.error());
    // This early existence check means a taken name fails without creating folders; it does not
    // decide the outcome, since another process may still create the file.
    if (path_exists(wallet_path)) return fail("Файл уже существует. Выберите новое имя.");
    // A bare file name has an empty parent, and then no folders are created.
    if (std::filesystem::path parent = wallet_path.parent_path(); !parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return fail(Error::os(error.value()));
    }
    // Resolution runs only after the folders exist.
    auto resolved = resolve_new_wallet_path(wallet_path);
    if (!resolved) return fail(resolved.error());
    auto lock = WalletLock::lock_new(*resolved);
    if (!lock) return fail(lock.error());
    // Only this check, made while holding the lock, settles that the file is still absent; the
    // first one could be outdated by the time the lock was taken.
    if (path_exists(*resolved)) return fail("Файл уже существует. Выберите новое имя.");
    return Target{std::move(*resolved), wallet_path, std::move(*lock)};
}

// Reveals the first receive address, builds the Vault around the engine's
// staged changes, derives the key and writes the first version of the file.
[[nodiscard]] Result<WalletSession> finish_creation(Target target, std::string_view password, wallet::Wallet engine,
                                                    Vault vault) {
    // Revealing the first receive address stages a change in the engine; take_staged moves the
    // staged changes into the vault so the first saved version already records that address.
    if (auto first = engine.reveal_next_address(wallet::KeychainKind::External); !first) return fail(first.error());
    vault.changes = engine.take_staged();
    vault.receive = 0;

    ensure_sodium();
    WalletSalt salt{};
    // Each file gets its own random salt, so the same password yields a different key for every
    // wallet.
    randombytes_buf(salt.data(), salt.size());
    auto key = derive_file_key(password, salt);
    if (!key) return fail("KDF failed");

    // The session now owns the engine, vault, resolved path, key, salt and lock.
    WalletSession session(std::move(engine), std::move(vault), std::move(target.wallet_path), std::move(*key), salt,
                          std::move(target.lock));
    // The session keeps the path as the caller gave it alongside the resolved one.
    session.chosen_path = std::move(target.chosen_path);
    // If saving fails, the error is returned and the session, with its lock, is destroyed here.
    if (auto saved = save_wallet_file(session); !saved) return fail(saved.error());
    return session;
}

}  // namespace

Result<SecretBuffer> generate_mnemonic() {
    ensure_sodium();
    SecretArray<32> entropy;
    // 32 random bytes are 256 bits of entropy, which BIP39 turns into 24 words.
    randombytes_buf(entropy.data(), entropy.size());
    auto mnemonic = btc::Mnemonic::from_entropy(entropy.bytes());
    // The entropy is wiped before the result is checked, so the failure path wipes it too.
    entropy.wipe();
    if (!mnemonic) return fail(mnemonic.error());
    return mnemonic->phrase().clone();
}

Result<WalletSession> create_seed_wallet(std::filesystem::path wallet_path, std::string_view password,
                                         std::string_view words, std::uint64_t recovery_depth) {
    // The target is prepared before the words are parsed, so an invalid phrase fails with the lock
    // already taken; it is released when target goes out of scope.
    auto target = prepare_target(wallet_path, password, recovery_depth);
    if (!target) return fail(target.error());
    auto descriptors = descriptors_from_mnemonic(words);
    if (!descriptors) return fail(descriptors.error());
    auto engine = wallet::Wallet::create(descriptors->external.view(), descriptors->internal.view(),
                                         btc::Network::bitcoin, wallet::DEFAULT_LOOKAHEAD);
    if (!engine) return fail(engine.error());
    Vault vault;
    // A seed wallet keeps the phrase itself, since its descriptors can be derived from it again.
    vault.mnemonic = SecretBuffer::from(words);
    vault.settings.gap = recovery_depth;
    return finish_creation(std::move(*target), password, std::move(*engine), std::move(vault));
}

Result<WalletSession> create_hardware_wallet(std::filesystem::path wallet_path, std::string_view password,
                                             DeviceAccount account, std::uint64_t recovery_depth) {
    auto target = prepare_target(wallet_path, password, recovery_depth);
    if (!target) return fail(target.error());
    // The fingerprint must be exactly 8 hex digits; either case passes here.
    if (account.fingerprint.size() != 8 ||
        !std::all_of(account.fingerprint.begin(), account.fingerprint.end(), is_hex_digit))
        return fail("Некорректный отпечаток устройства");
    // The key is parsed only to validate it; the descriptor uses the xpub text unchanged.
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
    // With no phrase to rebuild them from, a hardware wallet stores both descriptors in the vault.
    vault.descriptor_external = SecretBuffer::from(external);
    vault.descriptor_internal = SecretBuffer::from(internal);
    vault.settings.gap = recovery_depth;
    return finish_creation(std::move(*target), password, std::move(*engine), std::move(vault));
}

}  // namespace orvane
