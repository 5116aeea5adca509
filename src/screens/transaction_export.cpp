#include "screens/transaction_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/file_descriptor.hpp"
#include "main/entry_actions.hpp"
#include "orvane/portal/file_chooser.hpp"

namespace orvane {
namespace {

constexpr std::string_view RAW_TRANSACTION_EXTENSION = ".txn";
constexpr std::string_view SAVED_STATUS = "Транзакция сохранена";

}  // namespace

Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // O_EXCL also refuses a symbolic link at the path, dangling or not.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return fail(Error::last_os());
    if (auto written = write_all(fd, bytes); !written) return fail(written.error());
    // "Saved" should mean on disk; a late write error shows up here.
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return fail(Error::last_os());
    }
    return {};
}

void export_raw_transaction(WalletApp& app, const HistoryRow& row) {
    portal::DialogOptions options;
    if (auto window = app.context().x11_window()) options.parent_window = portal::x11_parent_window(*window);
    options.current_name = row.txid + std::string(RAW_TRANSACTION_EXTENSION);
    auto picked = portal::save_file(options);
    note_activity_after_dialog(app);
    if (!picked) {
        app.error_message = picked.error().text();
        return;
    }
    if (!*picked) return;
    if (auto written = write_new_file(**picked, row.raw_tx); !written) {
        app.error_message = written.error().text();
        return;
    }
    set_info_message(app, SAVED_STATUS);
}

}  // namespace orvane
