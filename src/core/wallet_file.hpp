#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/file_descriptor.hpp"
#include "orvane/error.hpp"
#include "orvane/secret.hpp"

namespace orvane {

// On-disk layout: magic (8) | Argon2id salt (16) | XChaCha20-Poly1305 nonce (24)
// | ciphertext of the Vault JSON | tag (16). Magic and salt are the associated
// data, so changing either fails authentication.
inline constexpr std::string_view WALLET_FILE_MAGIC = "MURL0001";
inline constexpr std::size_t WALLET_SALT_SIZE = 16;
inline constexpr std::size_t WALLET_NONCE_SIZE = 24;
inline constexpr std::size_t WALLET_TAG_SIZE = 16;
inline constexpr std::size_t WALLET_HEADER_SIZE = 8 + WALLET_SALT_SIZE + WALLET_NONCE_SIZE;
inline constexpr std::size_t WALLET_FILE_MIN_SIZE = 64;
inline constexpr std::size_t WALLET_FILE_MAX_SIZE = 0x2000000;  // inclusive

// Wallet files, their temporary files, lock files and backups are readable
// by their owner only: another local user who could copy one could try
// passwords against it at leisure.
inline constexpr ::mode_t OWNER_ONLY_FILE_MODE = 0600;

using WalletSalt = std::array<std::uint8_t, WALLET_SALT_SIZE>;
using FileKey = SecretArray<32>;

// Argon2id v1.3, 64 MiB, 3 passes, 1 lane, over the password bytes as given
// (no normalisation). Fails with "KDF failed".
[[nodiscard]] Result<FileKey> derive_file_key(std::string_view password, const WalletSalt& salt);

// The wallet path with its extension replaced (appended when it has none).
std::filesystem::path lock_path_for(const std::filesystem::path& wallet_path);
std::filesystem::path temporary_path_for(const std::filesystem::path& wallet_path, std::uint64_t random);

// Refuses a wallet path that would be its own lock file (extension "lock"):
// locking it would create or hold the wallet file itself, and the first save
// would replace the locked file, leaving the wallet unguarded.
[[nodiscard]] Result<void> check_wallet_path(const std::filesystem::path& wallet_path);

// Opens (creating when missing, owner-only) the wallet's lock file and takes
// an exclusive, non-blocking flock on it. The lock lives as long as the
// returned descriptor.
[[nodiscard]] Result<FileDescriptor> acquire_wallet_lock(const std::filesystem::path& wallet_path);

// Removes the temporary files that saves of this wallet left behind when they
// were killed: regular files in the wallet's folder named exactly as
// temporary_path_for names them. Only call it while holding the wallet's
// lock, which is what keeps any save of the wallet from running meanwhile.
// Symbolic links and anything else are left alone; failures are ignored.
void remove_leftover_temporaries(const std::filesystem::path& wallet_path);

// Reads a whole regular file, refusing one larger than WALLET_FILE_MAX_SIZE.
// A FIFO, socket or device is refused without waiting on it.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_wallet_file_limited(const std::filesystem::path& path);
// The same into `out`, replacing what it held (which must be no secret: it
// is written over, not wiped), with room for the file to grow by a
// sixteenth, so that the buffer takes the next saves without moving.
[[nodiscard]] Result<void> read_wallet_file_into(const std::filesystem::path& path, SecretBuffer& out);

// The same from a file already open (read from its start), so that what is
// read is the file that was locked, whatever its path names by now.
[[nodiscard]] Result<void> read_wallet_file_into(const FileDescriptor& file, SecretBuffer& out);

// Removes the file this process created at `path` and still holds open as
// `fd`, but only while the path still names that file: in a shared folder
// someone may have put another one there since, and theirs is not ours to
// remove.
void remove_own_file(const std::filesystem::path& path, const FileDescriptor& fd);
// Flushes a folder so that a rename inside it is on disk; a folder that
// cannot be flushed is left as it is.
void sync_directory(const std::filesystem::path& directory);

// The salt of a file that passed the header check.
WalletSalt wallet_file_salt(std::span<const std::uint8_t> file);
// Header check: at least the minimum size and the magic.
[[nodiscard]] Result<void> check_wallet_file_header(std::span<const std::uint8_t> file);

// Authenticates and decrypts, where it stands, a file in `buffer` that passed
// the header check: the plaintext is then the part of the buffer returned,
// between the header and the tag, and the caller wipes the buffer. On
// failure the buffer holds no plaintext.
[[nodiscard]] Result<std::span<const std::uint8_t>> unseal_wallet_file(SecretBuffer& buffer, const FileKey& key);
// Encrypts, where it stands, the plaintext that follows WALLET_HEADER_SIZE
// bytes of room in `buffer`, under a fresh nonce: the buffer then holds the
// complete file, and no plaintext. On failure it is wiped.
[[nodiscard]] Result<void> seal_wallet_file(SecretBuffer& buffer, const FileKey& key, const WalletSalt& salt);

// The same over a copy: the plaintext of a file, and the file of a plaintext.
[[nodiscard]] Result<SecretBuffer> decrypt_wallet_file(std::span<const std::uint8_t> file, const FileKey& key);
[[nodiscard]] Result<std::vector<std::uint8_t>> encrypt_wallet_file(std::span<const std::uint8_t> plaintext,
                                                                    const FileKey& key, const WalletSalt& salt);

// Replaces the file at `path` atomically: a new temporary file beside it
// (created with `mode` before the umask; owner-only unless asked otherwise),
// written and flushed to disk, renamed over the old one, then the folder
// flushed so that the rename itself survives a power cut. On failure the old
// file is unchanged and the temporary file is removed.
[[nodiscard]] Result<void> replace_file_atomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> contents,
                                                   ::mode_t mode = OWNER_ONLY_FILE_MODE);
// The same swap with nothing flushed to disk, for a small file whose loss in
// a power cut costs only its defaults: readers still see the old file or the
// new one whole, and a full disk still leaves the old file, but the caller
// never waits for the disk.
[[nodiscard]] Result<void> replace_file_unflushed(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> contents,
                                                  ::mode_t mode = OWNER_ONLY_FILE_MODE);
// The same through a given temporary path, created new (an existing file of
// that name is an error; there is no second attempt with another name).
[[nodiscard]] Result<void> replace_file_through(const std::filesystem::path& path,
                                                const std::filesystem::path& temporary,
                                                std::span<const std::uint8_t> contents,
                                                ::mode_t mode = OWNER_ONLY_FILE_MODE);

}  // namespace orvane
