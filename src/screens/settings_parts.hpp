#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/job_kind.hpp"
#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/gui/ui.hpp"
#include "orvane/portal/file_chooser.hpp"
#include "skin/palette.hpp"

// The pieces of the Settings tab.
namespace orvane {

inline constexpr float SETTINGS_MAX_WIDTH = 780;
inline constexpr std::string_view BACKUP_FILTER_NAME = "Orvane wallet";

// "orvane-backup-<UNIX seconds>.orvane".
std::string backup_file_name(std::uint64_t unix_seconds);
// The save dialog of a backup copy proposed at that time.
portal::DialogOptions backup_dialog_options(std::uint64_t unix_seconds);

void draw_settings_sections(WalletApp& app, gui::Ui& ui);

void draw_network_card(const Palette& palette, gui::Ui& ui, const WalletView& view);
void draw_advanced_recovery(const Palette& palette, gui::Ui& ui, const std::optional<JobKind>& running_job,
                            std::uint64_t& depth, std::optional<JobKind>& pending_action);
// The button closures: drawn disabled when `enabled` is off; true on a click.
bool apply_recovery_button(const Palette& palette, gui::Ui& ui, bool enabled);

void draw_backup_card(const Palette& palette, gui::Ui& ui, WalletApp& app);
bool save_backup_button(const Palette& palette, gui::Ui& ui, bool enabled);
// Opens the save dialog; a chosen path starts the Backup job.
void save_backup_copy(WalletApp& app);

void draw_password_card(const Palette& palette, gui::Ui& ui, WalletApp& app);
bool change_password_button(const Palette& palette, gui::Ui& ui, bool enabled);
// Unequal new passwords keep every field and say so; equal ones leave all
// three fields empty and start the ChangePassword job.
void submit_password_change(WalletApp& app);

void draw_appearance_card(const Palette& palette, gui::Ui& ui, WalletApp& app);
void draw_language_selector(const Palette& palette, gui::Ui& ui, WalletApp& app);
void draw_theme_selector(const Palette& palette, gui::Ui& ui, WalletApp& app);

}  // namespace orvane
