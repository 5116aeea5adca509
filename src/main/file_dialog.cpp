#include "main/file_dialog.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "core/new_file.hpp"
#include "core/wallet_file.hpp"
#include "main/data_dir.hpp"
#include "main/jobs.hpp"

namespace orvane {
namespace {

constexpr std::string_view RAW_TRANSACTION_SAVED_STATUS = "Транзакция сохранена";
// A raw transaction holds no secret: the file gets the mode any new file
// gets, less the umask.
constexpr ::mode_t RAW_TRANSACTION_FILE_MODE = 0666;

// The picked file becomes the path and is saved in ui.json.
void apply_chosen_wallet_file(WalletApp& app, const std::filesystem::path& picked) {
    app.prefs.path = path_as_text(picked);
    save_prefs(app.prefs);
}

// Writes the transaction to the chosen path as a new file: an existing one
// is never replaced, and a write that fails leaves no partial transaction.
// A toast, or the system's text in the error banner.
void save_raw_transaction(WalletApp& app, const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    if (auto written = write_new_file(path, bytes, RAW_TRANSACTION_FILE_MODE); !written) {
        app.error_message = written.error().text();
        return;
    }
    app.set_info_message(RAW_TRANSACTION_SAVED_STATUS);
}

// The answer, for what the dialog was opened for.
void apply_pick(WalletApp& app, PendingFileDialog& pending, std::filesystem::path picked) {
    switch (pending.purpose) {
        case FileDialogPurpose::WalletFile: apply_chosen_wallet_file(app, picked); break;
        case FileDialogPurpose::Backup: start_save_backup_job(app, std::move(picked)); break;
        case FileDialogPurpose::RawTransaction: save_raw_transaction(app, picked, pending.raw_tx); break;
    }
}

}  // namespace

void start_file_dialog(WalletApp& app, FileDialogPurpose purpose, portal::DialogKind kind,
                       portal::DialogOptions options, std::vector<std::uint8_t> raw_tx) {
    if (app.file_dialog) return;
    if (auto window = app.context().x11_window()) options.parent_window = portal::x11_parent_window(*window);
    auto pending = std::make_unique<PendingFileDialog>();
    pending->purpose = purpose;
    pending->dialog = portal::FileDialog::start(kind, options);
    pending->for_open_wallet = app.view.has_value();
    pending->raw_tx = std::move(raw_tx);
    app.file_dialog = std::move(pending);
}

bool step_file_dialog(WalletApp& app) {
    if (!app.file_dialog) return false;
    if (escape_pressed(app.context())) {
        // Also the way out of a portal that never shows its dialog.
        close_file_dialog(app);
        return true;
    }
    if (app.file_dialog->for_open_wallet && !app.view) {
        close_file_dialog(app);
        return false;
    }
    auto outcome = app.file_dialog->dialog->poll();
    if (!outcome) return false;
    std::unique_ptr<PendingFileDialog> pending = std::move(app.file_dialog);
    if (!*outcome) {
        app.error_message =
            std::string(pending->dialog->shown() ? FILE_DIALOG_FAILED_MESSAGE : FILE_DIALOG_UNAVAILABLE_MESSAGE);
        return false;
    }
    // The user just answered in the dialog: that is activity.
    app.last_activity = app.now();
    if (**outcome) apply_pick(app, *pending, std::move(***outcome));
    return false;
}

void close_file_dialog(WalletApp& app) {
    if (!app.file_dialog) return;
    app.file_dialog->dialog->close();
    app.file_dialog.reset();
}

}  // namespace orvane
