#include "screens/chrome.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "main/entry_actions.hpp"
#include "skin/kit.hpp"
#include "texts/job_label.hpp"
#include "texts/tr.hpp"

// The plain first form of the chrome: brand, lock, the open form, the job
// and the status line. The full side bar, top bars and screens replace these
// bodies; the frame that calls them does not change.
namespace orvane {
namespace {

constexpr std::uint64_t TOAST_SECS = 12;

void draw_job_label(WalletApp& app, gui::Ui& ui) {
    if (!app.running_job) return;
    std::string seconds = std::to_string(app.now().since(app.job_started).whole_secs());
    muted_label(app.palette, ui, tr(job_label(*app.running_job)) + " · " + seconds + " s");
}

void draw_status_line(WalletApp& app, gui::Ui& ui) {
    if (!app.error_message.empty()) {
        ui.label(tr(app.error_message), {.size = 14, .color = app.palette.danger});
    } else if (!app.info_message.empty() && !app.now().since(app.info_shown_at).at_least_secs(TOAST_SECS)) {
        ui.label(tr(app.info_message), {.size = 14, .color = app.palette.success});
    }
}

void draw_open_form(WalletApp& app, gui::Ui& ui) {
    ui.set_max_width(std::min(ui.available_width(), 480.0f));
    text_field(app.palette, ui, "Файл кошелька", app.prefs.path, false, "Выберите файл .orvane или старый .murl");
    if (styled_button(app.palette, ui, "Выбрать файл…", false, ui.available_width()).clicked) {
        choose_wallet_file(app, false);
    }
    gui::Response password = text_field(app.palette, ui, "Пароль", app.password, true, "Пароль от файла кошелька");
    bool open = styled_button(app.palette, ui, "Открыть кошелёк", true, ui.available_width()).clicked;
    if (password.lost_focus && enter_pressed(ui.ctx())) open = true;
    if (open && !app.running_job) submit_open_wallet(app);
}

}  // namespace

void draw_sidebar(WalletApp& app, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        paint_logo(app.palette, row);
        heading(app.palette, row, "Orvane", 23);
    });
    ui.add_space(30);
    if (styled_button(app.palette, ui, "Заблокировать", false, ui.available_width()).clicked) lock_wallet(app);
}

void draw_wallet_topbar(WalletApp& app, gui::Context&, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        muted_label(app.palette, row, "Личное пространство");
        row.right_to_left([&](gui::Ui& group) {
            if (icon_button(group, app.palette, Icon::Lock, "Заблокировать кошелёк").clicked) lock_wallet(app);
            draw_job_label(app, group);
        });
    });
}

void draw_entry_topbar(WalletApp& app, gui::Context&, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        paint_logo(app.palette, row);
        heading(app.palette, row, "Orvane", 25);
    });
}

void central_panel_body(float fade, WalletApp& app, gui::Ui& ui) {
    if (std::isfinite(fade)) ui.multiply_opacity(std::clamp(fade, 0.0f, 1.0f));
    ui.scroll_area({.id = "central-scroll"}, [&](gui::Ui& page) {
        if (app.view) {
            draw_job_label(app, page);
            muted_label(app.palette, page, app.view->address);
        } else if (app.running_job) {
            draw_job_label(app, page);
        } else {
            draw_open_form(app, page);
        }
        page.add_space(16);
        draw_status_line(app, page);
    });
}

void draw_transaction_details(const Palette& palette, const HistoryRow& row, WalletApp&, gui::Ui& ui) {
    muted_label(palette, ui, row.txid);
}

}  // namespace orvane
