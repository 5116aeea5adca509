#include "screens/transaction_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/file_descriptor.hpp"
#include "main/file_dialog.hpp"

namespace orvane {
namespace {

constexpr std::string_view RAW_TRANSACTION_EXTENSION = ".txn";
constexpr std::string_view SAVED_STATUS = "Транзакция сохранена";

Result<void> write_and_flush(const FileDescriptor& fd, std::span<const std::uint8_t> bytes) {
    if (auto written = write_all(fd, bytes); !written) return fail(written.error());
    // "Saved" should mean on disk; a late write error shows up here.
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return fail(Error::last_os());
    }
    return {};
}

// Removes the file this process created at `path` and still holds open as
// `fd`, but only while the path still names that file: in a shared folder
// someone may have put another one there since.
void remove_own_file(const std::filesystem::path& path, const FileDescriptor& fd) {
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0 || ::lstat(path.c_str(), &named) != 0) return;
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) ::unlink(path.c_str());
}

}  // namespace

Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // O_EXCL also refuses a symbolic link at the path, dangling or not.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return fail(Error::last_os());
    auto written = write_and_flush(fd, bytes);
    // A partly written transaction is no transaction: the file was ours alone.
    if (!written) remove_own_file(path, fd);
    return written;
}

void export_raw_transaction(WalletApp& app, const HistoryRow& row) {
    portal::DialogOptions options;
    options.current_name = row.txid + std::string(RAW_TRANSACTION_EXTENSION);
    start_file_dialog(app, FileDialogPurpose::RawTransaction, portal::DialogKind::save, std::move(options), row.raw_tx);
}

void save_raw_transaction(WalletApp& app, const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    if (auto written = write_new_file(path, bytes); !written) {
        app.error_message = written.error().text();
        return;
    }
    app.set_info_message(SAVED_STATUS);
}

}  // namespace orvane
