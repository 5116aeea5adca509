#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "main/wallet_app.hpp"
#include "orvane/portal/file_chooser.hpp"

namespace orvane {

// Shown when the portal could not put a dialog up, and when a dialog that
// was up ended in a failure (the portal left the bus, a broken answer).
inline constexpr std::string_view FILE_DIALOG_UNAVAILABLE_MESSAGE =
    "Окно выбора файла недоступно. Нужна служба xdg-desktop-portal.";
inline constexpr std::string_view FILE_DIALOG_FAILED_MESSAGE =
    "Окно выбора файла закрылось с ошибкой. Попробуйте ещё раз.";

// The one flow of every file dialog: started by the entry forms, the backup
// card and the raw export, stepped by the frame loop, its answer applied
// here for what it was opened for.
//
// Starts a dialog unless one is open already (a second one is refused
// silently). The parent window is the application's.
void start_file_dialog(WalletApp& app, FileDialogPurpose purpose, portal::DialogKind kind,
                       portal::DialogOptions options, std::vector<std::uint8_t> raw_tx = {});

// Once a frame, after the lock rules: Escape closes the dialog as a cancel;
// a dialog whose wallet is gone is closed; an answer that has come is
// applied (a wallet file becomes the path in ui.json, a backup destination
// starts the Backup job, a raw export is written as a new file). True when
// this frame's Escape was taken to close the dialog.
bool step_file_dialog(WalletApp& app);

// Dismisses the open dialog, if any; an answer that comes later is dropped.
void close_file_dialog(WalletApp& app);

}  // namespace orvane
