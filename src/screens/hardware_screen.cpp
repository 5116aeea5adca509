/*
 * Draws the hardware-wallet card and moves it through three stages: search for connected devices,
 * read the chosen device's account key, then create the watch-only wallet file. Each stage shows
 * only once the previous one has left its state on the shared WalletApp: a non-empty device list
 * opens the device chooser, and a present device_account swaps the chooser for the password and
 * file form. The searches, key reads and creation run as background jobs. The buttons check
 * device_search_running and running_job, so only one of them starts at a time.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/creation.hpp"
#include "core/hwi.hpp"
#include "core/password.hpp"
#include "main/device_search.hpp"
#include "main/entry_actions.hpp"
#include "main/jobs.hpp"
#include "orvane/shorten.hpp"
#include "orvane/utf8.hpp"
#include "screens/hardware_card.hpp"
#include "screens/screens.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

// The hardware-wallet card of the entry screen: find the device, read its
// account key, then create the watch-only wallet file.
namespace orvane {
namespace {

constexpr float HEADING_SIZE = 29;
constexpr float REQUIREMENTS_HEADING_SIZE = 17;
constexpr float SPACE_AFTER_HEADER = 20;
constexpr float SPACE_AROUND_REQUIREMENTS = 18;
constexpr float SPACE_BEFORE_DEVICES = 12;
constexpr float SPACE_BEFORE_CONFIRMED = 14;
constexpr float SPACE_AFTER_CONFIRMED_CHIP = 8;
constexpr float SPACE_BEFORE_CLOSING_NOTE = 14;
constexpr float SPACE_BEFORE_STATUS = 10;

// Clamps a stale selection to the last device, so 5 with three devices gives index 2. The device
// list must not be empty; the only callers run after draw_hardware_onboarding has checked that.
std::size_t shown_device_index(const WalletApp& app) { return std::min(app.selected_device, app.devices.size() - 1); }

// The checks run in order and stop at the first failure, leaving both password fields filled so
// the user can correct them. The wallet must not overwrite any existing file or folder at the
// chosen path.
void submit_create_hardware(WalletApp& app) {
    if (count_code_points(app.password.view()) < MIN_PASSWORD_CHARS) {
        app.error_message = std::string(PASSWORD_TOO_SHORT_MESSAGE);
        return;
    }
    if (app.password.view() != app.password_repeat.view()) {
        app.error_message = std::string(PASSWORDS_DIFFER_MESSAGE);
        return;
    }
    std::filesystem::path path(app.prefs.path);
    if (something_exists_at(path)) {
        app.error_message = std::string(HARDWARE_FILE_EXISTS_MESSAGE);
        return;
    }
    SecretBuffer password = std::move(app.password);  // the field is left empty
    // Once the password has moved into the job, the repeat field and the editor state are cleared
    // so no copy of it stays in the form.
    app.password_repeat.wipe();
    app.context().wipe_edit_state();
    // The dereference relies on the caller: only draw_confirmed_section calls this, and it is
    // drawn only while device_account is set.
    start_create_hardware_job(app, std::move(path), std::move(password), *app.device_account, DEFAULT_GAP);
}

void draw_device_section(WalletApp& app, const Palette& palette, gui::Ui& ui) {
    ui.add_space(SPACE_BEFORE_DEVICES);
    std::size_t shown = shown_device_index(app);
    std::string face = device_label(app.devices[shown]);
    std::string label = tr("Устройство");
    std::optional<std::size_t> chosen;
    // The combo's visible label goes through tr, but its id stays the untranslated text, so the
    // widget keeps its identity when the language changes.
    ui.combo_box(label, "Устройство", face,
                 [&](gui::ComboList& list) { chosen = draw_device_list(list, app.devices, app.selected_device); });
    // Stored after the combo closes, so the button below already reads the device picked this
    // frame.
    if (chosen) app.selected_device = *chosen;
    // While a search runs the list is about to be replaced, and the tool is
    // busy with the device.
    ui.nested(ui.layout(), [&](gui::Ui& holder) {
        holder.set_enabled(!device_search_running(app));
        if (styled_button(palette, holder, "Подключить и сверить отпечаток", false, holder.available_width()).clicked &&
            !app.running_job) {
            // Recomputes the index instead of reusing `shown`, because `chosen` may have changed
            // selected_device since `shown` was taken.
            start_request_xpub_job(app, app.devices[shown_device_index(app)]);
        }
    });
}

// The search button, disabled with a spinner under it while the tool runs.
void draw_search_button(WalletApp& app, const Palette& palette, gui::Ui& ui) {
    // Read once, so the disabled state and the spinner below agree within the frame.
    bool searching = device_search_running(app);
    ui.nested(ui.layout(), [&](gui::Ui& holder) {
        holder.set_enabled(!searching);
        if (styled_button(palette, holder, "Найти подключённое устройство", true, holder.available_width()).clicked) {
            start_device_search(app);
        }
    });
    if (searching) ui.spinner();
}

void draw_confirmed_section(WalletApp& app, const Palette& palette, gui::Ui& ui) {
    ui.add_space(SPACE_BEFORE_CONFIRMED);
    chip(palette, ui, "ПУБЛИЧНЫЙ КЛЮЧ ПОЛУЧЕН", true);
    ui.add_space(SPACE_AFTER_CONFIRMED_CHIP);
    muted_label(palette, ui,
                "Проверьте на экране устройства, что оно показывает стандартный путь Bitcoin Native SegWit "
                "(m/84'/0'/0').");
    text_field(palette, ui, "Пароль для зашифрованного файла · от 12 символов", app.password, true, "");
    text_field(palette, ui, "Повторите пароль", app.password_repeat, true, "");
    text_field(palette, ui, "Файл кошелька", app.prefs.path, false, "");
    if (ui.button(tr("Изменить расположение…"), {.id = "Изменить расположение…"}).clicked) {
        choose_wallet_file(app, true);
    }
    // A click while a job runs is ignored rather than queued.
    if (styled_button(palette, ui, "Создать watch-only кошелёк", true, ui.available_width()).clicked &&
        !app.running_job) {
        submit_create_hardware(app);
    }
}

}  // namespace

std::string device_label(const HardwareDevice& device) {
    // The tool's output is only bounded as a whole: one absurd name must not
    // make every frame lay out megabytes of text.
    const std::string& name = device.model && !device.model->empty() ? *device.model : device.type;
    return shorten_for_message(name) + " · " + shorten_for_message(device.fingerprint);
}

std::optional<std::size_t> draw_device_list(gui::ComboList& list, const std::vector<HardwareDevice>& devices,
                                            std::size_t selected) {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Each option's id comes from its index, so two devices with identical labels remain
        // distinct entries. If several report a click, the last one wins. With no click the result
        // is empty.
        if (list.option(i == selected, device_label(devices[i]), "device-" + std::to_string(i))) chosen = i;
    }
    return chosen;
}

void draw_hardware_header(WalletApp& app, const Palette& palette, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        if (row.button(tr("← Назад"), {.id = "← Назад"}).clicked) reset_entry_flow(app, OnboardingMode::Open);
        chip(palette, row, "LEDGER · TREZOR", false);
    });
}

void draw_requirements_card(const Palette& palette, gui::Ui& ui) {
    card(palette, ui, [&](gui::Ui& body) {
        heading(palette, body, "Что понадобится", REQUIREMENTS_HEADING_SIZE);
        muted_label(palette, body,
                    "Подключите устройство кабелем, разблокируйте его и откройте приложение Bitcoin. Для Linux "
                    "установите правила доступа HWI/udev.");
    });
}

void draw_hardware_onboarding(float column_width, WalletApp& app, const Palette& palette, gui::Ui& ui) {
    float width = column_width - 2 * CARD_MARGIN;
    // A NaN or infinite column width, or one narrower than both card margins, gives a width of 0
    // rather than a negative width.
    ui.set_width(std::isfinite(width) ? std::max(width, 0.0f) : 0.0f);
    draw_hardware_header(app, palette, ui);
    ui.add_space(SPACE_AFTER_HEADER);
    heading(palette, ui, "Аппаратный кошелёк", HEADING_SIZE);
    muted_label(palette, ui,
                "Orvane хранит только публичный ключ и адреса. Seed и подписи остаются внутри устройства.");
    ui.add_space(SPACE_AROUND_REQUIREMENTS);
    draw_requirements_card(palette, ui);
    ui.add_space(SPACE_AROUND_REQUIREMENTS);
    draw_search_button(app, palette, ui);
    // The chooser shows only between a successful search and a successful key read. Once
    // device_account is set, the confirmed section takes its place.
    if (!app.devices.empty() && !app.device_account) draw_device_section(app, palette, ui);
    if (app.device_account) draw_confirmed_section(app, palette, ui);
    ui.add_space(SPACE_BEFORE_CLOSING_NOTE);
    muted_label(palette, ui,
                "Перевод готовится в Orvane, затем подписывается физическим устройством после проверки адреса и "
                "суммы на его экране. Подпись производится через официальный Bitcoin Core HWI.");
    ui.add_space(SPACE_BEFORE_STATUS);
    draw_status_banner(app, ui);
}

void draw_hardware_column(const Palette& palette, float column_width, WalletApp& app, gui::Ui& ui) {
    // The palette may be the application's own, which a click below could
    // restyle; the card keeps the colours it started with.
    Palette colours = palette;
    card(colours, ui, [&](gui::Ui& body) { draw_hardware_onboarding(column_width, app, colours, body); });
}

}  // namespace orvane
