#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/file_descriptor.hpp"
#include "orvane/cancellation.hpp"
#include "orvane/error.hpp"

namespace orvane {

// An open refused because a job of this very process, abandoned by a lock,
// still holds the wallet: it lets go as soon as its work has ended.
inline constexpr std::string_view WALLET_HELD_BY_ABANDONED_JOB =
    "Этот кошелёк ещё закрывается после блокировки. Повторите через несколько секунд.";
// A save refused because the wallet's path no longer names the file that was
// opened (its folder was moved, or another file was put in its place).
inline constexpr std::string_view WALLET_FILE_MOVED_OR_REPLACED =
    "Файл кошелька перемещён или заменён. Откройте кошелёк заново; последние изменения не сохранены.";

// What names one file however it is reached: through a symbolic link, a hard
// link or a renamed folder.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file an existing wallet path finally names: absolute, every symbolic
// link in it followed. A path that names nothing fails here with the
// operating system's error, before anything is created beside it; so do
// links that loop or point nowhere, and so does what is no regular file (a
// folder, a device, a FIFO).
[[nodiscard]] Result<std::filesystem::path> resolve_wallet_path(const std::filesystem::path& path);

// The same for the path of a wallet about to be created, whose folder exists:
// the folder resolved, the name kept. A name that is itself a link (one that
// points nowhere, since the file does not exist) is refused as an existing
// file: the first save would replace the link, not write where it points.
[[nodiscard]] Result<std::filesystem::path> resolve_new_wallet_path(const std::filesystem::path& path);

// The exclusive hold an open wallet has on its file, for the life of its
// session. Paths given here are resolved ones.
// - The flock of its lock file beside it: the lock of the path, which is the
//   only one while a new wallet has no file yet.
// - The flock of the wallet file itself, which refuses the same file reached
//   by another path (a hard link). Every save locks its new file before it
//   renames it into place and lets go of the old one only after, so the hold
//   is always on the file the path names; whoever opened the old file just
//   before the rename finds, once it holds its lock, that the path names
//   another file, and tries that one.
// - An entry in this process's list of held wallets, so that an open refused
//   here can tell this process's own abandoned job from another process.
class WalletLock {
public:
    WalletLock();  // holds nothing
    WalletLock(WalletLock&&) noexcept;
    WalletLock& operator=(WalletLock&&) noexcept;
    WalletLock(const WalletLock&) = delete;
    WalletLock& operator=(const WalletLock&) = delete;
    ~WalletLock();

    // The lock file, then the wallet file, as Open takes them.
    [[nodiscard]] static Result<WalletLock> lock_existing(const std::filesystem::path& wallet_path);
    // The lock file of a wallet that is about to be created.
    [[nodiscard]] static Result<WalletLock> lock_new(const std::filesystem::path& wallet_path);

    // The wallet file, held open and locked; none before a new wallet's
    // first save.
    const FileDescriptor& file() const { return wallet_file_; }

    // The job that carries the session from now on (none: the window). Open
    // refused meanwhile says so when that job was abandoned.
    void set_job(std::shared_ptr<const Cancellation> job);

    // Whether `wallet_path` still names the held file (for a new wallet:
    // names nothing yet). Otherwise "moved or replaced" (for a new wallet:
    // the file-exists text).
    [[nodiscard]] Result<void> check_path(const std::filesystem::path& wallet_path) const;

    // Replaces the wallet file atomically, only while `wallet_path` names the
    // held file: a new file beside it, locked, written and flushed, renamed
    // over it, the folder flushed; the new file is then the one held. On
    // failure the file on disk is unchanged and the temporary file removed.
    [[nodiscard]] Result<void> replace_file(const std::filesystem::path& wallet_path,
                                            std::span<const std::uint8_t> contents);

    // Lets go of both locks and the entry. Safe to call more than once.
    void release();

    struct Held;  // this process's record of the hold

private:
    FileDescriptor lock_file_;
    FileDescriptor wallet_file_;
    std::unique_ptr<Held> held_;
};

}  // namespace orvane
