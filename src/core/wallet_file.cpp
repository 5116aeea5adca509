/*
 * Stores the encrypted wallet file and the files around it. The key comes from the password by
 * Argon2id over the file's salt. seal_wallet_file and unseal_wallet_file work in place on a
 * SecretBuffer laid out as header then payload, and decrypt_wallet_file and encrypt_wallet_file
 * wrap them with copies. Reads are bounded by WALLET_FILE_MAX_SIZE and refuse anything but a
 * regular file. Writes create a fresh temporary file and rename it over the target, and a flock on
 * a lock file beside the wallet keeps a second process out.
 */
#include "core/wallet_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/random.hpp"
#include "orvane/hex.hpp"

namespace orvane {
namespace {

// Argon2id cost is 3 passes over 65536 KiB, that is 64 MiB, given to crypto_pwhash as its ops and
// memory limits.
constexpr unsigned long long ARGON_PASSES = 3;
constexpr std::size_t ARGON_MEMORY_BYTES = 65536ull * 1024;
// The random part of a temporary file's name and what follows it.
constexpr std::size_t TEMPORARY_DIGITS = 16;
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

// Whether `name` is the wallet's temporary-file prefix followed by exactly 16
// lower-case hexadecimal digits and ".tmp".
bool is_temporary_name(std::string_view name, std::string_view prefix) {
    // The length is checked first; e.g. prefix "main.murl-" (10 characters) needs a name of
    // exactly 10 + 16 + 4 = 30 characters.
    if (name.size() != prefix.size() + TEMPORARY_DIGITS + TEMPORARY_SUFFIX.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(TEMPORARY_SUFFIX)) return false;
    std::string_view digits = name.substr(prefix.size(), TEMPORARY_DIGITS);
    // Only lower-case digits match, because temporary_path_for prints the number with %016llx.
    return std::all_of(digits.begin(), digits.end(), is_lower_hex_digit);
}

// Reads the whole regular file open as `fd` into `bytes`, which `room(bytes,
// size)` makes `size` bytes long (their contents about to be overwritten).
// Sized from the file's length, so a wallet file is read in one go.
template <class Bytes, class Room>
[[nodiscard]] Result<void> read_open_file_limited(const FileDescriptor& fd, Bytes& bytes, Room room) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(Error::last_os());
    // A folder keeps the error that reading it has always given.
    if (S_ISDIR(info.st_mode)) return fail(Error::os(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("Файл кошелька должен быть обычным файлом");
    // One past the largest allowed size, so a read that fills LIMIT bytes proves the file too big
    // without reading any further.
    constexpr std::size_t LIMIT = WALLET_FILE_MAX_SIZE + 1;
    constexpr std::size_t CHUNK = 1 << 16;
    // Converted to unsigned, so a negative st_size also fails here; a file of exactly
    // WALLET_FILE_MAX_SIZE bytes is accepted.
    if (static_cast<std::uint64_t>(info.st_size) >= LIMIT) return fail("Слишком большой файл кошелька");
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // One byte more than the file holds, which tells whether it grew since;
    // should it have, the rest is read as it comes, up to the limit.
    room(bytes, static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        // A full buffer means the file grew past its stat size. It then grows 64 KiB at a time,
        // never past LIMIT; e.g. a 100-byte file fills its 101 bytes and gets room for 65637.
        if (used == bytes.size()) {
            if (used == LIMIT) break;
            room(bytes, std::min(used + CHUNK, LIMIT));
        }
        ssize_t n = retry_eintr([&] { return ::read(fd.get(), bytes.data() + used, bytes.size() - used); });
        if (n < 0) return fail(Error::last_os());
        // End of file ends the loop, and the buffer is then cut down to the bytes actually read.
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    // Reached only when the file grew to LIMIT bytes during the read.
    if (used > WALLET_FILE_MAX_SIZE) return fail("Слишком большой файл кошелька");
    return {};
}

// The same for the file at `path`.
template <class Bytes, class Room>
[[nodiscard]] Result<void> read_regular_file_limited(const std::filesystem::path& path, Bytes& bytes, Room room) {
    // Opened without blocking (a FIFO would otherwise wait for a writer) and
    // never taken as the process's terminal, should the path name one.
    FileDescriptor fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
    if (!fd.valid()) return fail(Error::last_os());
    return read_open_file_limited(fd, bytes, room);
}

// Room in a buffer that takes a wallet file and the next saves.
void make_room_for_saves(SecretBuffer& buffer, std::size_t size) {
    // Reserves a sixteenth more plus 4096 bytes, so a later save slightly larger than this file
    // fits without the buffer growing again; e.g. 32000 bytes asks for 32000 + 2000 + 4096 =
    // 38096.
    if (size > buffer.capacity()) buffer.reserve(size + size / 16 + 4096);
    buffer.resize_for_overwrite(size);
}

// The AEAD's associated data: the magic and the salt.
constexpr std::size_t ASSOCIATED_SIZE = 8 + WALLET_SALT_SIZE;

}  // namespace

Result<FileKey> derive_file_key(std::string_view password, const WalletSalt& salt) {
    // Argon2id's last hash leaves the key in its dead frame.
    StackWipe wipe;
    ensure_sodium();
    FileKey key;
    // A nonzero return, e.g. when the 64 MiB cannot be allocated, becomes the error, and no key is
    // returned.
    if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(), ARGON_PASSES,
                      ARGON_MEMORY_BYTES, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return fail("KDF failed");
    return key;
}

std::filesystem::path lock_path_for(const std::filesystem::path& wallet_path) {
    std::filesystem::path lock = wallet_path;
    // E.g. /home/w/main.dat gives /home/w/main.lock.
    lock.replace_extension("lock");
    return lock;
}

std::filesystem::path temporary_path_for(const std::filesystem::path& wallet_path, std::uint64_t random) {
    char digits[17];
    // Sixteen hex digits plus the terminator fill the 17 bytes; e.g. random 255 prints
    // 00000000000000ff.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    std::filesystem::path temporary = wallet_path;
    // The wallet's extension is replaced, so main.dat with random 255 becomes
    // main.murl-00000000000000ff.tmp.
    temporary.replace_extension(std::string("murl-") + digits + ".tmp");
    return temporary;
}

Result<void> check_wallet_path(const std::filesystem::path& wallet_path) {
    // Compares whole paths, so only a wallet whose own extension is lock matches, e.g. x.lock maps
    // to x.lock.
    if (lock_path_for(wallet_path) == wallet_path)
        return fail("Расширение .lock зарезервировано для файла блокировки. Выберите другое имя.");
    return {};
}

Result<FileDescriptor> acquire_wallet_lock(const std::filesystem::path& wallet_path) {
    if (auto checked = check_wallet_path(wallet_path); !checked) return fail(checked.error());
    std::filesystem::path lock = lock_path_for(wallet_path);
    // Non-blocking, so that a lock path someone made a FIFO or device cannot
    // stall the open, and never taken as the process's terminal.
    FileDescriptor fd(retry_eintr([&] {
        // Created owner-only when missing; an existing lock file is reused as it is, neither
        // truncated nor required to be new.
        return ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, OWNER_ONLY_FILE_MODE);
    }));
    if (!fd.valid()) return fail(Error::last_os());
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
    if (retry_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
        Error cause = Error::last_os();
        // The error is taken before close, which could change errno.
        fd.close();
        return fail(std::move(cause).context("Этот кошелёк уже открыт другим процессом"));
    }
    return fd;
}

void remove_leftover_temporaries(const std::filesystem::path& wallet_path) {
    // The prefix is cut from a real temporary name, so it matches what temporary_path_for makes;
    // e.g. main.dat gives "main.murl-".
    const std::string name = temporary_path_for(wallet_path, 0).filename().string();
    const std::string prefix = name.substr(0, name.size() - TEMPORARY_DIGITS - TEMPORARY_SUFFIX.size());
    std::filesystem::path folder = wallet_path.parent_path();
    if (folder.empty()) folder = ".";
    // Every look-up and removal goes through the folder's descriptor, so a
    // folder swapped for a link meanwhile cannot redirect them elsewhere.
    int folder_fd = retry_eintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folder_fd < 0) return;
    // On success fdopendir takes over folder_fd, so it is closed by hand only when fdopendir
    // fails.
    DIR* listing = ::fdopendir(folder_fd);
    if (listing == nullptr) {
        ::close(folder_fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name(entry->d_name, prefix)) continue;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW inspects the entry itself, so a link named like a temporary file is
        // never followed.
        if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        ::unlinkat(folder_fd, entry->d_name, 0);
    }
    ::closedir(listing);  // closes folder_fd too
}

Result<std::vector<std::uint8_t>> read_wallet_file_limited(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    auto read = read_regular_file_limited(path, bytes,
                                          [](std::vector<std::uint8_t>& out, std::size_t size) { out.resize(size); });
    if (!read) return fail(read.error());
    return bytes;
}

Result<void> read_wallet_file_into(const std::filesystem::path& path, SecretBuffer& out) {
    // Emptied first, so the read starts counting from the buffer's start.
    out.truncate_unwiped(0);
    return read_regular_file_limited(path, out, make_room_for_saves);
}

Result<void> read_wallet_file_into(const FileDescriptor& file, SecretBuffer& out) {
    out.truncate_unwiped(0);
    // The descriptor's offset may be anywhere after earlier reads, so it is rewound before the
    // whole file is read.
    if (::lseek(file.get(), 0, SEEK_SET) < 0) return fail(Error::last_os());
    return read_open_file_limited(file, out, make_room_for_saves);
}

void remove_own_file(const std::filesystem::path& path, const FileDescriptor& fd) {
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0 || ::lstat(path.c_str(), &named) != 0) return;
    // Device and inode together identify a file. lstat looks at the name itself, so a link placed
    // at the path does not match our file and is not unlinked.
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) ::unlink(path.c_str());
}

void sync_directory(const std::filesystem::path& directory) {
    int fd = retry_eintr([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return;
    // The new file is already flushed and renamed; a folder that cannot be
    // flushed (some file systems refuse) still holds a consistent file.
    ::fsync(fd);
    ::close(fd);
}

Result<void> check_wallet_file_header(std::span<const std::uint8_t> file) {
    // The size is checked before memcmp, so the magic comparison never reads past a short file; 64
    // is also the smallest sealed file, a 48-byte header plus a 16-byte tag.
    if (file.size() < WALLET_FILE_MIN_SIZE ||
        std::memcmp(file.data(), WALLET_FILE_MAGIC.data(), WALLET_FILE_MAGIC.size()) != 0)
        return fail("Неподдерживаемый формат файла");
    return {};
}

WalletSalt wallet_file_salt(std::span<const std::uint8_t> file) {
    WalletSalt salt{};
    // The salt sits right after the 8-byte magic, in bytes 8 to 23.
    std::memcpy(salt.data(), file.data() + WALLET_FILE_MAGIC.size(), salt.size());
    return salt;
}

Result<std::span<const std::uint8_t>> unseal_wallet_file(SecretBuffer& buffer, const FileKey& key) {
    StackWipe wipe;
    // Checked again here, so that sealed below is never less than the 16-byte tag.
    if (buffer.size() < WALLET_FILE_MIN_SIZE) return fail("Неверный пароль или повреждённый файл");
    std::uint8_t* file = buffer.data();
    // The ciphertext and tag together; e.g. a 1064-byte file has 1016 sealed bytes, of which 1000
    // are plaintext.
    const std::size_t sealed = buffer.size() - WALLET_HEADER_SIZE;
    unsigned long long length = 0;
    // The library checks the tag before it decrypts anything, so a refused
    // file leaves only its ciphertext behind.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(file + WALLET_HEADER_SIZE, &length, nullptr,
                                                   file + WALLET_HEADER_SIZE, sealed, file, ASSOCIATED_SIZE,
                                                   file + ASSOCIATED_SIZE, key.data()) != 0)
        return fail("Неверный пароль или повреждённый файл");
    // The plaintext overwrote the ciphertext at offset 48, so the span points into the caller's
    // buffer and stays valid only while that buffer is unchanged.
    return std::span<const std::uint8_t>(file + WALLET_HEADER_SIZE, static_cast<std::size_t>(length));
}

Result<void> seal_wallet_file(SecretBuffer& buffer, const FileKey& key, const WalletSalt& salt) {
    StackWipe wipe;
    ensure_sodium();
    const std::size_t plaintext = buffer.size() - WALLET_HEADER_SIZE;
    // The size check comes before the buffer grows, so an oversized plaintext is wiped, never
    // encrypted; the limit of 33554432 bytes allows at most 33554368 bytes of plaintext.
    if (WALLET_HEADER_SIZE + plaintext + WALLET_TAG_SIZE > WALLET_FILE_MAX_SIZE) {
        buffer.wipe();
        return fail("Файл кошелька превысил допустимый размер. Предыдущая сохранённая версия не изменена.");
    }
    // Adds room after the plaintext for the 16-byte tag.
    buffer.resize_for_overwrite(WALLET_HEADER_SIZE + plaintext + WALLET_TAG_SIZE);
    std::uint8_t* file = buffer.data();
    // Magic then salt fill the first 24 bytes, the associated data, and the nonce follows in bytes
    // 24 to 47.
    std::memcpy(file, WALLET_FILE_MAGIC.data(), WALLET_FILE_MAGIC.size());
    std::memcpy(file + WALLET_FILE_MAGIC.size(), salt.data(), salt.size());
    randombytes_buf(file + ASSOCIATED_SIZE, WALLET_NONCE_SIZE);
    unsigned long long length = 0;
    // Encrypts in place at offset 48 with the tag appended, binding magic and salt as associated
    // data, so changing either makes decryption fail.
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(file + WALLET_HEADER_SIZE, &length, file + WALLET_HEADER_SIZE,
                                                   plaintext, file, ASSOCIATED_SIZE, nullptr, file + ASSOCIATED_SIZE,
                                                   key.data()) != 0) {
        buffer.wipe();
        return fail("Encryption failed");
    }
    return {};
}

Result<SecretBuffer> decrypt_wallet_file(std::span<const std::uint8_t> file, const FileKey& key) {
    SecretBuffer buffer = SecretBuffer::from(file);
    auto plaintext = unseal_wallet_file(buffer, key);
    if (!plaintext) return fail(plaintext.error());
    const std::size_t length = plaintext->size();
    // Moves the plaintext over the header to the buffer's start, so the returned buffer holds
    // plaintext only; memmove because the two ranges can overlap.
    std::memmove(buffer.data(), plaintext->data(), length);
    buffer.resize(length);
    return buffer;
}

Result<std::vector<std::uint8_t>> encrypt_wallet_file(std::span<const std::uint8_t> plaintext, const FileKey& key,
                                                      const WalletSalt& salt) {
    SecretBuffer buffer(WALLET_HEADER_SIZE + plaintext.size() + WALLET_TAG_SIZE);
    // These 48 bytes are filled by seal_wallet_file with magic, salt and nonce.
    buffer.resize_for_overwrite(WALLET_HEADER_SIZE);
    buffer.append(plaintext.data(), plaintext.size());
    if (auto sealed = seal_wallet_file(buffer, key, salt); !sealed) return fail(sealed.error());
    // Only ciphertext remains, so it leaves the secret buffer as an ordinary vector.
    return std::vector<std::uint8_t>(buffer.bytes().begin(), buffer.bytes().end());
}

Result<void> replace_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> contents,
                                     ::mode_t mode) {
    // A new random name on each call; if that name already exists, the save fails without trying
    // another.
    return replace_file_through(path, temporary_path_for(path, thread_random_u64()), contents, mode);
}

namespace {

enum class Flush : bool { no, yes };

[[nodiscard]] Result<void> write_file_new(const std::filesystem::path& path, std::span<const std::uint8_t> contents,
                                          ::mode_t mode, std::string_view create_context, Flush flush) {
    // O_EXCL turns any existing entry at the path, a link included, into an error, so nothing is
    // written through someone else's file.
    FileDescriptor fd(retry_eintr([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); }));
    if (!fd.valid()) {
        Error cause = Error::last_os();
        // An empty context leaves the operating system's error as it is.
        return fail(create_context.empty() ? std::move(cause) : std::move(cause).context(std::string(create_context)));
    }
    auto written = write_all(fd, contents);
    // fsync runs only after a complete write, so the data is on disk before any rename makes it
    // the file.
    if (written && flush == Flush::yes && retry_eintr([&] { return ::fsync(fd.get()); }) != 0) {
        written = fail(Error::last_os());
    }
    // A partial file is removed only while the path still names the file this call created.
    if (!written) remove_own_file(path, fd);
    return written;
}

[[nodiscard]] Result<void> replace_file_with(const std::filesystem::path& path, const std::filesystem::path& temporary,
                                             std::span<const std::uint8_t> contents, ::mode_t mode, Flush flush) {
    if (auto written = write_file_new(temporary, contents, mode,
                                      "Не удалось создать временный файл; проверьте остаток .murl.tmp", flush);
        !written)
        return written;
    // rename replaces the target in one step, so readers see either the old file or the new one
    // whole.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Taken before unlink, which could change errno.
        Error cause = Error::last_os();
        ::unlink(temporary.c_str());
        return fail(std::move(cause));
    }
    if (flush == Flush::yes) {
        std::filesystem::path folder = path.parent_path();
        // A path with no folder part lives in the current directory, which is flushed as ".".
        sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
    }
    return {};
}

}  // namespace

Result<void> replace_file_through(const std::filesystem::path& path, const std::filesystem::path& temporary,
                                  std::span<const std::uint8_t> contents, ::mode_t mode) {
    return replace_file_with(path, temporary, contents, mode, Flush::yes);
}

Result<void> replace_file_unflushed(const std::filesystem::path& path, std::span<const std::uint8_t> contents,
                                    ::mode_t mode) {
    // Takes the same path as replace_file_atomically, but neither the temporary file nor the
    // folder is flushed.
    return replace_file_with(path, temporary_path_for(path, thread_random_u64()), contents, mode, Flush::no);
}

}  // namespace orvane
