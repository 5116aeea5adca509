#include "core/wallet_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/current_job.hpp"
#include "core/random.hpp"
#include "core/wallet_file.hpp"

namespace orvane {

// One wallet this process holds: its lock file, its file (none before a new
// wallet's first save) and the job that carries its session.
struct WalletLock::Held {
    std::filesystem::path lock_path;
    std::optional<FileIdentity> file;
    std::shared_ptr<const Cancellation> job;
};

namespace {

constexpr std::string_view ALREADY_OPEN = "Этот кошелёк уже открыт другим процессом";
constexpr std::string_view FILE_EXISTS = "Файл уже существует. Выберите новое имя.";
constexpr std::string_view NOT_A_REGULAR_FILE = "Файл кошелька должен быть обычным файлом";
constexpr std::string_view TEMPORARY_FILE_FAILED = "Не удалось создать временный файл; проверьте остаток .murl.tmp";
// A file replaced between its open and its lock is tried again, this often.
constexpr int LOCK_ATTEMPTS = 3;

// A lock that no wallet listed here holds, refused, is tried again this many
// times, this far apart: a child this process is starting (a desktop check,
// hwi) holds copies of its descriptors, and with them its locks, until it
// runs its program, a moment later.
constexpr int BUSY_ATTEMPTS = 5;
constexpr std::chrono::milliseconds BUSY_PAUSE{20};

// The wallets this process holds. Every lock taken here, and every lock let
// go, is taken or let go under the mutex, along with the entry's change: a
// lock refused under it is held by an entry that is still listed, or by
// someone else.
std::mutex held_mutex;
std::vector<const WalletLock::Held*> held_wallets;

// The wallet listed here, other than `self`, that holds the lock file
// `lock_path` or the file `file`. Under held_mutex.
const WalletLock::Held* holder_of(const std::filesystem::path& lock_path, const std::optional<FileIdentity>& file,
                                  const WalletLock::Held* self) {
    auto found = std::find_if(held_wallets.begin(), held_wallets.end(), [&](const WalletLock::Held* held) {
        return held != self && (held->lock_path == lock_path || (file && held->file == file));
    });
    return found == held_wallets.end() ? nullptr : *found;
}

// Runs `take` under held_mutex: it takes a lock, or fails with the reason
// (for a lock held by someone, the operating system's EWOULDBLOCK). Held by
// this process's abandoned job, the lock is refused in words of its own;
// held by no wallet of this process, it is tried again for a moment before
// it counts as another process's.
template <class Take>
[[nodiscard]] Result<void> take_lock(const Take& take, const std::filesystem::path& lock_path,
                                     const std::optional<FileIdentity>& file, const WalletLock::Held* self) {
    for (int attempt = 1;; ++attempt) {
        {
            std::lock_guard guard(held_mutex);
            Result<void> taken = take();
            if (taken || taken.error().os_code() != EWOULDBLOCK) return taken;
            if (const WalletLock::Held* holder = holder_of(lock_path, file, self)) {
                if (holder->job && holder->job->cancelled()) return fail(std::string(WALLET_HELD_BY_ABANDONED_JOB));
                return taken;
            }
            if (attempt == BUSY_ATTEMPTS) return taken;
        }
        std::this_thread::sleep_for(BUSY_PAUSE);
    }
}

std::optional<FileIdentity> identity_of(const FileDescriptor& fd) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// What the path itself names now (a link there is a file of its own).
Result<FileIdentity> identity_at(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return fail(Error::last_os());
    return FileIdentity{info.st_dev, info.st_ino};
}

bool take_flock(const FileDescriptor& fd) {
    return retry_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0;
}

// The wallet file, open for reading and writing where it may be, since some
// file systems (NFS) lock only files open for writing; read-only where it
// may only be read. Never blocking on a FIFO, never the terminal.
Result<FileDescriptor> open_for_lock(const std::filesystem::path& path) {
    constexpr int FLAGS = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    FileDescriptor fd(retry_eintr([&] { return ::open(path.c_str(), O_RDWR | FLAGS); }));
    if (!fd.valid() && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY))
        fd = FileDescriptor(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | FLAGS); }));
    if (!fd.valid()) return fail(Error::last_os());
    return fd;
}

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(Error::last_os());
    return std::filesystem::path(resolved.get());
}

}  // namespace

Result<std::filesystem::path> resolve_wallet_path(const std::filesystem::path& path) {
    auto resolved = real_path(path);
    if (!resolved) return fail(resolved.error());
    // Nothing but a wallet file gets a lock file beside it: a link may lead
    // to a device or a folder anywhere.
    struct stat info {};
    if (::stat(resolved->c_str(), &info) != 0) return fail(Error::last_os());
    if (S_ISDIR(info.st_mode)) return fail(Error::os(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail(std::string(NOT_A_REGULAR_FILE));
    return resolved;
}

Result<std::filesystem::path> resolve_new_wallet_path(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return fail(std::string(FILE_EXISTS));
    std::filesystem::path folder = path.parent_path();
    auto resolved = real_path(folder.empty() ? std::filesystem::path(".") : folder);
    if (!resolved) return fail(resolved.error());
    return *resolved / path.filename();
}

WalletLock::WalletLock() = default;
WalletLock::WalletLock(WalletLock&&) noexcept = default;
WalletLock& WalletLock::operator=(WalletLock&& other) noexcept {
    if (this != &other) {
        release();
        lock_file_ = std::move(other.lock_file_);
        wallet_file_ = std::move(other.wallet_file_);
        held_ = std::move(other.held_);
    }
    return *this;
}
WalletLock::~WalletLock() { release(); }

Result<WalletLock> WalletLock::lock_new(const std::filesystem::path& wallet_path) {
    WalletLock lock;
    lock.held_ = std::make_unique<Held>(Held{lock_path_for(wallet_path), std::nullopt, current_job_cancellation()});
    auto taken = take_lock(
        [&]() -> Result<void> {
            auto lock_file = acquire_wallet_lock(wallet_path);
            if (!lock_file) return fail(lock_file.error());
            lock.lock_file_ = std::move(*lock_file);
            held_wallets.push_back(lock.held_.get());
            return {};
        },
        lock.held_->lock_path, std::nullopt, lock.held_.get());
    if (!taken) return fail(taken.error());
    return lock;
}

Result<WalletLock> WalletLock::lock_existing(const std::filesystem::path& wallet_path) {
    auto lock = lock_new(wallet_path);
    if (!lock) return fail(lock.error());
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        auto file = open_for_lock(wallet_path);
        if (!file) return fail(file.error());
        const std::optional<FileIdentity> identity = identity_of(*file);
        if (!identity) return fail(Error::last_os());
        bool named = false;
        auto taken = take_lock(
            [&]() -> Result<void> {
                if (!take_flock(*file)) return fail(Error::last_os().context(std::string(ALREADY_OPEN)));
                // A save elsewhere may have put another file in its place
                // between the open and the lock: the one held must be the
                // one named.
                auto now_named = identity_at(wallet_path);
                named = now_named && *now_named == *identity;
                if (named) {
                    lock->wallet_file_ = std::move(*file);
                    lock->held_->file = identity;
                }
                return {};
            },
            lock->held_->lock_path, identity, lock->held_.get());
        if (!taken) return fail(taken.error());
        if (named) return std::move(*lock);
    }
    return fail(std::string(WALLET_FILE_MOVED_OR_REPLACED));
}

void WalletLock::set_job(std::shared_ptr<const Cancellation> job) {
    if (!held_) return;
    std::lock_guard guard(held_mutex);
    held_->job = std::move(job);
}

Result<void> WalletLock::check_path(const std::filesystem::path& wallet_path) const {
    auto named = identity_at(wallet_path);
    if (!wallet_file_.valid()) {
        if (!named && named.error().os_code() == ENOENT) return {};
        if (named) return fail(std::string(FILE_EXISTS));
        return fail(named.error());
    }
    if (!named && named.error().os_code() != ENOENT) return fail(named.error());
    const std::optional<FileIdentity> held = identity_of(wallet_file_);
    if (!named || !held || *named != *held) return fail(std::string(WALLET_FILE_MOVED_OR_REPLACED));
    return {};
}

Result<void> WalletLock::replace_file(const std::filesystem::path& wallet_path,
                                      std::span<const std::uint8_t> contents) {
    // Nothing is written beside a file that is no longer the wallet's.
    if (auto checked = check_path(wallet_path); !checked) return checked;
    const std::filesystem::path temporary = temporary_path_for(wallet_path, thread_random_u64());
    FileDescriptor fd(retry_eintr(
        [&] { return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, OWNER_ONLY_FILE_MODE); }));
    if (!fd.valid()) return fail(Error::last_os().context(std::string(TEMPORARY_FILE_FAILED)));
    // The new file is locked before its name is the wallet's: there is no
    // moment at which the path names a file nobody holds.
    Result<void> written = take_flock(fd) ? write_all(fd, contents) : fail(Error::last_os());
    if (written && retry_eintr([&] { return ::fsync(fd.get()); }) != 0) written = fail(Error::last_os());
    // Checked again as late as it can be, just before the rename.
    if (written) written = check_path(wallet_path);
    if (written && ::rename(temporary.c_str(), wallet_path.c_str()) != 0) written = fail(Error::last_os());
    if (!written) {
        remove_own_file(temporary, fd);
        return written;
    }
    std::filesystem::path folder = wallet_path.parent_path();
    sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
    // Closing the old file lets go of its lock, now that the path names
    // the new one, which is held.
    std::lock_guard guard(held_mutex);
    if (held_) held_->file = identity_of(fd);
    wallet_file_ = std::move(fd);
    return {};
}

void WalletLock::release() {
    std::unique_ptr<Held> held;
    std::lock_guard guard(held_mutex);
    wallet_file_.close();
    lock_file_.close();
    if (held_) std::erase(held_wallets, held_.get());
    held = std::move(held_);
}

}  // namespace orvane
