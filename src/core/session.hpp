#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "core/vault.hpp"
#include "core/wallet_file.hpp"
#include "core/wallet_lock.hpp"
#include "orvane/error.hpp"
#include "orvane/wallet/wallet.hpp"

namespace orvane {

// An unlocked wallet. Exactly one owner at a time (the application, a job's
// worker or a reply in transit); it is moved, never copied. Releasing it
// wipes the file key and the seed words and releases the file's lock.
struct WalletSession {
    std::optional<wallet::Wallet> engine;
    Vault vault;
    // The file every read, lock and save acts on: the path open or create
    // received, resolved once then (a link followed to the file it names).
    std::filesystem::path wallet_path;
    // That path as the user gave it, a link still a link: what the open form
    // proposes again.
    std::filesystem::path chosen_path;
    FileKey file_key;
    WalletSalt salt{};
    WalletLock lock_file;
    // The wallet file as last read or written. Every save writes the
    // plaintext into it and encrypts it where it stands, so a save reuses
    // memory already in place instead of faulting in a file's size afresh.
    // Between operations it holds ciphertext or zeros: the plaintext is
    // wiped as soon as it is read, and encrypting overwrites it when saved.
    SecretBuffer file_buffer;
    // The servers (places in the server table) that each payment signed
    // since the wallet was opened was sent to. Any of them can serve its
    // bytes back, relayed or not, so none of them witnesses that it reached
    // the network; of a payment signed before, nobody knows who got it.
    std::map<btc::Hash256, std::set<std::size_t>> broadcast_to;

    WalletSession(wallet::Wallet engine_, Vault vault_, std::filesystem::path path, FileKey key, WalletSalt salt_,
                  WalletLock lock)
        : engine(std::move(engine_)),
          vault(std::move(vault_)),
          wallet_path(std::move(path)),
          chosen_path(wallet_path),
          file_key(std::move(key)),
          salt(salt_),
          lock_file(std::move(lock)) {}
    WalletSession(WalletSession&&) noexcept = default;
    WalletSession& operator=(WalletSession&&) noexcept = default;
    ~WalletSession() { drop_wallet_session(*this); }

    wallet::Wallet& wallet() { return *engine; }
    const wallet::Wallet& wallet() const { return *engine; }

    // Teardown in order: the engine, the Vault (seed words wiped), the key
    // (zeroed), the path, and last the lock. Safe to call more than once.
    friend void drop_wallet_session(WalletSession& session);
};

// Opens a wallet file with its password (borrowed; the caller wipes it).
[[nodiscard]] Result<WalletSession> open_wallet_file(std::filesystem::path wallet_path, std::string_view password);

// The two halves of an open, around the key derivation, which
// open_wallet_file runs in turn: the file locked, read and its header
// checked; then decrypted with the key derived from its salt and loaded.
struct LockedWalletFile {
    std::filesystem::path wallet_path;  // resolved
    std::filesystem::path chosen_path;  // as given
    WalletLock lock;
    SecretBuffer bytes;
    WalletSalt salt() const { return wallet_file_salt(bytes.bytes()); }
};
[[nodiscard]] Result<LockedWalletFile> read_locked_wallet_file(std::filesystem::path wallet_path);
[[nodiscard]] Result<WalletSession> unlock_wallet_file(LockedWalletFile file, FileKey key);

// Merges the engine's staged changes into the Vault and replaces the file
// atomically. On failure the file on disk is unchanged and the merged
// changes stay in memory for the next save.
[[nodiscard]] Result<void> save_wallet_file(WalletSession& session);

}  // namespace orvane
