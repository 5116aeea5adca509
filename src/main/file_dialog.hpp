#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "orvane/portal/file_chooser.hpp"

namespace orvane {

struct WalletApp;

// Shown when the portal could not put a dialog up, and when a dialog that
// was up ended in a failure (the portal left the bus, a broken answer).
inline constexpr std::string_view FILE_DIALOG_UNAVAILABLE_MESSAGE =
    "Окно выбора файла недоступно. Нужна служба xdg-desktop-portal.";
inline constexpr std::string_view FILE_DIALOG_FAILED_MESSAGE =
    "Окно выбора файла закрылось с ошибкой. Попробуйте ещё раз.";

// What a file dialog was opened for; its answer is applied accordingly.
enum class FileDialogPurpose : std::uint8_t {
    WalletFile,      // the open or save dialog of the entry forms: the path of ui.json
    Backup,          // the backup copy of the open wallet
    RawTransaction,  // the raw export of one transaction of the open wallet
};

// The one file dialog the application may have open. The window keeps
// drawing while it is; the answer is applied in a later frame.
struct PendingFileDialog {
    FileDialogPurpose purpose = FileDialogPurpose::WalletFile;
    std::unique_ptr<portal::FileDialog> dialog;
    // Opened for the wallet that was open then: when it is gone, so is the
    // dialog, and its answer with it.
    bool for_open_wallet = false;
    // RawTransaction: the bytes to write.
    std::vector<std::uint8_t> raw_tx;
};

// Starts a dialog unless one is open already (a second one is refused
// silently). The parent window is the application's.
void start_file_dialog(WalletApp& app, FileDialogPurpose purpose, portal::DialogKind kind,
                       portal::DialogOptions options, std::vector<std::uint8_t> raw_tx = {});

// Once a frame, after the lock rules: Escape closes the dialog as a cancel;
// a dialog whose wallet is gone is closed; an answer that has come is
// applied. True when this frame's Escape was taken to close the dialog.
bool step_file_dialog(WalletApp& app);

// Dismisses the open dialog, if any; an answer that comes later is dropped.
void close_file_dialog(WalletApp& app);

}  // namespace orvane
