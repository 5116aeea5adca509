#pragma once

#include <filesystem>
#include <string_view>

#include "main/wallet_app.hpp"

namespace orvane {

inline constexpr std::string_view WALLET_LOCKED_STATUS = "Кошелёк заблокирован";
inline constexpr std::string_view PASSWORDS_DIFFER_MESSAGE = "Пароли не совпадают";
inline constexpr std::string_view PASSWORD_TOO_SHORT_MESSAGE = "Пароль должен содержать минимум 12 символов";
inline constexpr std::string_view FILE_EXISTS_MESSAGE = "Этот файл уже существует. Выберите новое имя.";
// The file dialogs' one filter; shown as it stands in both languages.
inline constexpr std::string_view WALLET_FILE_FILTER_NAME = "Кошелёк Orvane или MURL (старый формат)";
inline constexpr std::string_view PROPOSED_WALLET_FILE_NAME = "wallet.orvane";

// Closes the wallet at once (a running job is abandoned: its worker finishes
// on its own and its reply is discarded), wipes every secret input, empties
// the send form, returns to the open form and says "Кошелёк заблокирован".
void lock_wallet(WalletApp& app);

// Switches the entry form to `mode` and starts it afresh: Intro step, no
// error, the entry secrets wiped, new verify positions, default recovery
// depth, no device; every mode but Open proposes a new file
// wallet-<UNIX seconds>.orvane in the wallets folder (not saved).
void reset_entry_flow(WalletApp& app, OnboardingMode mode);

// Starts the Open job with the chosen file and the typed password, which is
// moved out of its field. Checks nothing itself.
void submit_open_wallet(WalletApp& app);

// Checks the password step of the create and restore forms (match first,
// then at least 12 characters, then nothing at the path) and starts the
// Create job with the path, the password (moved out), the seed phrase and
// the recovery depth.
void submit_create_wallet(WalletApp& app);

// Opens the desktop's file dialog for the wallet file (a save dialog
// proposing "wallet.orvane" when `save`), starting in the folder of the
// current path. Its answer comes in a later frame: a picked file becomes the
// path and is saved in ui.json; a cancelled dialog changes nothing; a dialog
// that cannot be shown says so in the banner (the user can still type the
// path).
void choose_wallet_file(WalletApp& app, bool save);

// Whether anything, a dangling link too, stands at the path; the create
// forms refuse such a path before they start.
bool something_exists_at(const std::filesystem::path& path);

}  // namespace orvane
