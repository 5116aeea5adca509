#include "screens/chrome.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "main/entry_actions.hpp"
#include "screens/screens.hpp"
#include "skin/kit.hpp"
#include "texts/job_label.hpp"
#include "texts/tr.hpp"

// The plain first form of the chrome: brand, lock, the job and the status
// line, and the dispatch to the screens. The frame that calls these does not
// change when they grow.
namespace orvane {
namespace {

constexpr std::uint64_t TOAST_SECS = 12;

void draw_job_label(WalletApp& app, gui::Ui& ui) {
    if (!app.running_job) return;
    std::string seconds = std::to_string(app.now().since(app.job_started).whole_secs());
    muted_label(app.palette, ui, tr(job_label(*app.running_job)) + " · " + seconds + " s");
}

}  // namespace

void draw_status_banner(WalletApp& app, gui::Ui& ui) {
    if (!app.error_message.empty()) {
        ui.label(tr(app.error_message), {.size = 14, .color = app.palette.danger});
    } else if (!app.info_message.empty() && !app.now().since(app.info_shown_at).at_least_secs(TOAST_SECS)) {
        ui.label(tr(app.info_message), {.size = 14, .color = app.palette.success});
    }
}

void draw_page_header(WalletApp& app, gui::Ui& ui, std::string_view title, std::string_view subtitle) {
    heading(app.palette, ui, title, 32);
    muted_label(app.palette, ui, subtitle);
    ui.add_space(18);
}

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
            WalletView view = *app.view;
            draw_job_label(app, page);
            switch (app.tab) {
            case Tab::Overview: draw_overview_screen(app, page, view); break;
            case Tab::Activity: draw_history_screen(app, page, view); break;
            case Tab::Receive: draw_receive_screen(app, page, view); break;
            case Tab::Send: draw_send_screen(app, page, view); break;
            case Tab::Settings: draw_settings_screen(app, page, view); break;
            }
            page.add_space(16);
            draw_status_banner(app, page);
        } else if (app.running_job) {
            draw_job_label(app, page);
        } else {
            draw_entry_screen(app, page);
        }
    });
}

}  // namespace orvane
