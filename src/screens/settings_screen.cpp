/*
 * Draws the Settings page: a header, a row of three section tabs, and below it only the cards of
 * the selected section, capped at SETTINGS_MAX_WIDTH. Wallet shows network status and a
 * collapsible recovery-depth control. Storage shows the wallet file path with a backup button, and
 * the password form. Appearance shows language, theme, animations and an auto-lock note. Buttons
 * that start work go through gated_button and are disabled while app.running_job is set. A click
 * either sets app.pending_action, opens a file dialog or starts the password job directly. The
 * animations toggle saves the preferences at once.
 */
#include <array>
#include <string>
#include <utility>

#include "core/electrum_policy.hpp"
#include "main/desktop_check.hpp"
#include "main/file_dialog.hpp"
#include "main/jobs.hpp"
#include "main/prefs.hpp"
#include "model/display_text.hpp"
#include "screens/screens.hpp"
#include "screens/settings_parts.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

constexpr float SPACE_AFTER_SECTIONS = 16;
constexpr float SPACE_BETWEEN_CARDS = 16;
constexpr float NETWORK_HEADING_SIZE = 24;
constexpr float CARD_HEADING_SIZE = 21;
constexpr float LANGUAGE_HEADING_SIZE = 16;
constexpr float AUTO_LOCK_HEADING_SIZE = 19;
constexpr float PATH_TEXT_SIZE = 14;
constexpr float SPACE_AFTER_NETWORK_TEXT = 16;
constexpr float SPACE_BEFORE_VPN_NOTE = 12;
constexpr float SPACE_BEFORE_THEME = 14;
constexpr float SPACE_BEFORE_AUTO_LOCK = 12;
constexpr float APPLY_BUTTON_WIDTH = 230;
constexpr float BACKUP_BUTTON_WIDTH = 290;
constexpr float PASSWORD_BUTTON_WIDTH = 210;
constexpr float LANGUAGE_BUTTON_WIDTH = 140;
constexpr float THEME_BUTTON_WIDTH = 125;
constexpr float FOLLOW_SYSTEM_BUTTON_WIDTH = 160;

constexpr std::string_view NEW_PASSWORDS_DIFFER_MESSAGE = "Новые пароли не совпадают";

// The text is both the translated tab label and, left untranslated, the widget id.
struct SectionEntry {
    SettingsSection section;
    std::string_view text;
};
// The tabs appear in the order of this array.
constexpr std::array<SectionEntry, 3> SECTIONS{{
    {SettingsSection::Wallet, "Кошелёк"},
    {SettingsSection::Storage, "Хранилище"},
    {SettingsSection::Appearance, "Внешний вид"},
}};

// A button that cannot be clicked while `enabled` is off.
bool gated_button(const Palette& palette, gui::Ui& ui, std::string_view text, bool primary, float min_width,
                  bool enabled) {
    // The click happens inside the nested closure and is carried out through this flag.
    bool clicked = false;
    // A layout like the caller's; the disabled state ends with it.
    ui.nested(ui.layout(), [&](gui::Ui& holder) {
        holder.set_enabled(enabled);
        clicked = styled_button(palette, holder, text, primary, min_width).clicked;
    });
    return clicked;
}

}  // namespace

// For example, 42 seconds gives "orvane-backup-42.orvane".
std::string backup_file_name(std::uint64_t unix_seconds) {
    return "orvane-backup-" + std::to_string(unix_seconds) + ".orvane";
}

portal::DialogOptions backup_dialog_options(std::uint64_t unix_seconds) {
    portal::DialogOptions options;
    // There is one filter, named BACKUP_FILTER_NAME, that accepts two extensions.
    options.filters = {{std::string(BACKUP_FILTER_NAME), {"orvane", "murl"}}};
    options.current_name = backup_file_name(unix_seconds);
    return options;
}

void draw_settings_screen(WalletApp& app, gui::Ui& ui, const WalletView& view) {
    // A copy taken once: every card in this frame draws with it, whatever the handlers called
    // below do to app.palette.
    const Palette palette = app.palette;
    draw_page_header(app, ui, "Настройки", "Ваше пространство и защита кошелька");
    draw_settings_sections(app, ui);
    ui.add_space(SPACE_AFTER_SECTIONS);
    ui.column([&](gui::Ui& page) {
        page.set_max_width(SETTINGS_MAX_WIDTH);
        // Only the selected section's cards are drawn in a frame.
        switch (app.settings_section) {
            case SettingsSection::Wallet:
                // Each card sits in its own named scope, so widget ids in different cards stay
                // apart.
                page.scope("network-card", [&](gui::Ui& scoped) {
                    card(palette, scoped, [&](gui::Ui& content) { draw_network_card(palette, content, view); });
                });
                page.add_space(SPACE_BETWEEN_CARDS);
                page.scope("advanced-recovery", [&](gui::Ui& scoped) {
                    scoped.collapsing(tr("Расширенное восстановление"), false, [&](gui::Ui& body) {
                        // The depth lives in app.settings_gap and is passed by reference. The drag
                        // edits it directly, and the button writes app.pending_action.
                        draw_advanced_recovery(palette, body, app.running_job, app.settings_gap, app.pending_action);
                    });
                });
                break;
            case SettingsSection::Storage:
                page.scope("backup-card", [&](gui::Ui& scoped) {
                    card(palette, scoped, [&](gui::Ui& content) { draw_backup_card(palette, content, app); });
                });
                page.add_space(SPACE_BETWEEN_CARDS);
                page.scope("password-card", [&](gui::Ui& scoped) {
                    card(palette, scoped, [&](gui::Ui& content) { draw_password_card(palette, content, app); });
                });
                break;
            case SettingsSection::Appearance:
                page.scope("appearance-card", [&](gui::Ui& scoped) {
                    card(palette, scoped, [&](gui::Ui& content) { draw_appearance_card(palette, content, app); });
                });
                break;
        }
    });
}

void draw_settings_sections(WalletApp& app, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        for (const SectionEntry& entry : SECTIONS) {
            if (row.selectable(app.settings_section == entry.section, tr(entry.text), entry.text).clicked) {
                app.settings_section = entry.section;
            }
        }
    });
}

void draw_network_card(const Palette& palette, gui::Ui& ui, const WalletView& view) {
    heading(palette, ui, "Всегда в вашей сети", NETWORK_HEADING_SIZE);
    muted_label(palette, ui,
                "Orvane автоматически подключается к Bitcoin, обновляет баланс и переключается на доступный "
                "источник данных при сбое.");
    ui.add_space(SPACE_AFTER_NETWORK_TEXT);
    chip(palette, ui, "Bitcoin · основная сеть", true);
    // A last_sync of 0 means no sync has happened yet, so a placeholder shows instead of a time.
    std::string when = view.last_sync != 0 ? format_time(view.last_sync) : "получаем данные…";
    muted_label(palette, ui, "Последняя синхронизация: " + when);
    ui.add_space(SPACE_BEFORE_VPN_NOTE);
    muted_label(palette, ui,
                "Используйте VPN. Публичные серверы могут сохранять IP и запросы адресов. VPN скрывает исходный IP, "
                "но не делает историю транзакций анонимной.");
}

void draw_advanced_recovery(const Palette& palette, gui::Ui& ui, const std::optional<JobKind>& running_job,
                            std::uint64_t& depth, std::optional<JobKind>& pending_action) {
    muted_label(palette, ui, "Если восстановленная история неполная, увеличьте число проверяемых пустых адресов.");
    // Dragging only changes the number, within RECOVERY_DEPTH_MIN and RECOVERY_DEPTH_MAX; nothing
    // is saved until the button queues SaveSettings.
    ui.drag_value(depth, {.id = "recovery-depth", .min = RECOVERY_DEPTH_MIN, .max = RECOVERY_DEPTH_MAX});
    if (apply_recovery_button(palette, ui, !running_job)) pending_action = JobKind::SaveSettings;
}

bool apply_recovery_button(const Palette& palette, gui::Ui& ui, bool enabled) {
    return gated_button(palette, ui, "Применить и обновить", false, APPLY_BUTTON_WIDTH, enabled);
}

void draw_backup_card(const Palette& palette, gui::Ui& ui, WalletApp& app) {
    heading(palette, ui, "Файл кошелька", CARD_HEADING_SIZE);
    ui.label(app.prefs.path, {.size = PATH_TEXT_SIZE});
    muted_label(palette, ui, "Seed и данные кошелька зашифрованы на диске.");
    // The click only opens the save dialog; the backup itself starts when a path comes back.
    if (save_backup_button(palette, ui, !app.running_job)) save_backup_copy(app);
}

bool save_backup_button(const Palette& palette, gui::Ui& ui, bool enabled) {
    return gated_button(palette, ui, "Сохранить резервную копию…", false, BACKUP_BUTTON_WIDTH, enabled);
}

void save_backup_copy(WalletApp& app) {
    // The chosen path starts the Backup job when the answer comes.
    start_file_dialog(app, FileDialogPurpose::Backup, portal::DialogKind::save, backup_dialog_options(unix_now()));
}

void draw_password_card(const Palette& palette, gui::Ui& ui, WalletApp& app) {
    heading(palette, ui, "Изменить пароль", CARD_HEADING_SIZE);
    text_field(palette, ui, "Текущий пароль", app.current_password, true, "");
    text_field(palette, ui, "Новый пароль · минимум 12 символов", app.new_password, true, "");
    text_field(palette, ui, "Повторите новый пароль", app.new_password_repeat, true, "");
    if (change_password_button(palette, ui, !app.running_job)) submit_password_change(app);
}

bool change_password_button(const Palette& palette, gui::Ui& ui, bool enabled) {
    return gated_button(palette, ui, "Изменить пароль", true, PASSWORD_BUTTON_WIDTH, enabled);
}

void submit_password_change(WalletApp& app) {
    // The new passwords are compared through their views. On a mismatch the error banner shows and
    // every field keeps what was typed.
    if (app.new_password.view() != app.new_password_repeat.view()) {
        app.error_message = std::string(NEW_PASSWORDS_DIFFER_MESSAGE);
        return;
    }
    // Moving the secrets into locals takes them out of the app's fields before the job gets them.
    SecretBuffer current = std::move(app.current_password);
    SecretBuffer replacement = std::move(app.new_password);
    app.new_password_repeat.wipe();
    // The toolkit may still hold the text of a focused field.
    app.context().wipe_edit_state();
    // The job takes ownership of both the current and the new password.
    start_change_password_job(app, std::move(current), std::move(replacement));
}

void draw_appearance_card(const Palette& palette, gui::Ui& ui, WalletApp& app) {
    heading(palette, ui, "Внешний вид", CARD_HEADING_SIZE);
    heading(palette, ui, "Язык интерфейса", LANGUAGE_HEADING_SIZE);
    ui.scope("language-row", [&](gui::Ui& scoped) { draw_language_selector(palette, scoped, app); });
    ui.add_space(SPACE_BEFORE_THEME);
    heading(palette, ui, "Тема оформления", CARD_HEADING_SIZE);
    ui.scope("theme-row", [&](gui::Ui& scoped) { draw_theme_selector(palette, scoped, app); });
    muted_label(palette, ui, "Тема и язык могут следовать настройкам компьютера.");
    std::string_view animations = "Плавные переходы и анимации";
    // The preferences are written only when the box actually changes, not on every frame.
    if (ui.checkbox(app.prefs.animations, tr(animations), animations).changed) save_prefs(app.prefs);
    ui.add_space(SPACE_BEFORE_AUTO_LOCK);
    heading(palette, ui, "Автоблокировка", AUTO_LOCK_HEADING_SIZE);
    muted_label(palette, ui, "Через 5 минут бездействия. Быстрая блокировка: Ctrl+L.");
}

void draw_language_selector(const Palette& palette, gui::Ui& ui, WalletApp& app) {
    // With no override, only "Как в системе" is highlighted. With an override and english off,
    // "Русский" is highlighted.
    bool picked = app.prefs.language_override;
    bool english = app.prefs.english;
    ui.row([&](gui::Ui& row) {
        if (styled_button(palette, row, "Русский", picked && !english, LANGUAGE_BUTTON_WIDTH).clicked) {
            set_language(app, false);
        }
        if (styled_button(palette, row, "English", picked && english, LANGUAGE_BUTTON_WIDTH).clicked) {
            set_language(app, true);
        }
        if (styled_button(palette, row, "Как в системе", !picked, FOLLOW_SYSTEM_BUTTON_WIDTH).clicked) {
            follow_system_language(app);
        }
    });
}

void draw_theme_selector(const Palette& palette, gui::Ui& ui, WalletApp& app) {
    bool picked = app.prefs.theme_override;
    // The highlight reads palette.dark, the palette in use, rather than a stored preference. With
    // no override, only the follow-system button is highlighted.
    bool dark = palette.dark;
    ui.row([&](gui::Ui& row) {
        if (styled_button(palette, row, "Светлая", picked && !dark, THEME_BUTTON_WIDTH).clicked) set_theme(app, false);
        if (styled_button(palette, row, "Тёмная", picked && dark, THEME_BUTTON_WIDTH).clicked) set_theme(app, true);
        if (styled_button(palette, row, "Как в системе", !picked, FOLLOW_SYSTEM_BUTTON_WIDTH).clicked) {
            follow_system_theme(app);
        }
    });
}

}  // namespace orvane
