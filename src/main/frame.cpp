#include "main/frame.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "main/desktop_check.hpp"
#include "main/device_search.hpp"
#include "main/entry_actions.hpp"
#include "main/file_dialog.hpp"
#include "main/jobs.hpp"
#include "screens/chrome.hpp"
#include "skin/style.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

constexpr float SIDE_PANEL_WIDTH = 220;
constexpr gui::Margin SIDE_PANEL_MARGIN{18, 18, 24, 24};
constexpr gui::Margin WALLET_TOPBAR_MARGIN{32, 32, 18, 18};
constexpr gui::Margin ENTRY_HEADER_MARGIN{32, 32, 20, 20};
constexpr gui::Margin CENTRAL_PANEL_MARGIN{32, 32, 16, 16};
constexpr float DETAILS_WINDOW_WIDTH = 570;
constexpr std::string_view DETAILS_WINDOW_TITLE = "Детали транзакции";

void draw_panels(WalletApp& app, gui::Context& ctx) {
    if (app.view) {
        ctx.side_panel({.id = "navigation",
                        .width = SIDE_PANEL_WIDTH,
                        .fill = app.palette.surface,
                        .inner_margin = SIDE_PANEL_MARGIN},
                       [&](gui::Ui& ui) { draw_sidebar(app, ui); });
        ctx.top_panel({.id = "topbar", .fill = app.palette.background, .inner_margin = WALLET_TOPBAR_MARGIN},
                      [&](gui::Ui& ui) { draw_wallet_topbar(app, ctx, ui); });
    } else {
        ctx.top_panel({.id = "entry-header", .fill = app.palette.background, .inner_margin = ENTRY_HEADER_MARGIN},
                      [&](gui::Ui& ui) { draw_entry_topbar(app, ctx, ui); });
    }
}

void draw_screen(WalletApp& app, gui::Context& ctx) {
    std::string key = screen_key(app);
    if (key != app.transition_key) {
        app.transition_key = std::move(key);
        app.screen_changed_at = ctx.now();
        // The panels above were drawn, and this screen is laid out, with the
        // last screen's sizes and scroll position.
        ctx.mark_layout_stale();
    }
    gui::Duration since_change = ctx.now().since(app.screen_changed_at);
    float fade = screen_fade_opacity(since_change, app.prefs.animations);
    if (app.prefs.animations && since_change.as_secs_f32() / FADE_SECS < 1) ctx.request_animation_frame();
    ctx.central_panel({.id = "central", .fill = app.palette.background, .inner_margin = CENTRAL_PANEL_MARGIN},
                      [&](gui::Ui& ui) { central_panel_body(fade, app, ui); });
}

// `escape_taken`: this frame's Escape closed a file dialog, not the window.
void draw_details_window(WalletApp& app, gui::Context& ctx, bool escape_taken) {
    if (!app.view || !app.selected_txid) return;
    const auto& history = app.view->history;
    auto row =
        std::find_if(history.begin(), history.end(), [&](const HistoryRow& r) { return r.txid == *app.selected_txid; });
    if (row == history.end()) {
        app.selected_txid.reset();
        return;
    }
    // The window may lock the wallet (which drops the view) while it draws.
    HistoryRow shown = *row;
    bool open = true;
    std::string title = tr(DETAILS_WINDOW_TITLE);
    ctx.window({.title = title,
                .id = DETAILS_WINDOW_TITLE,
                .default_width = DETAILS_WINDOW_WIDTH,
                .resizable = false,
                .collapsible = false},
               open, [&](gui::Ui& ui) { draw_transaction_details(app.palette, shown, app, ui); });
    if (!open || (escape_pressed(ctx) && !escape_taken)) app.selected_txid.reset();
}

// A secret field refuses what it cannot keep as it was given, rather than
// keep something else; the user learns of it in the error box, and the
// field holds what it held before.
void report_refused_input(WalletApp& app, const gui::Context& ctx) {
    switch (ctx.refused_input()) {
        case gui::Context::Refused::nothing: return;
        case gui::Context::Refused::typed_character:
            app.error_message = "Поле не принимает столько разных редких символов; последний не добавлен.";
            return;
        case gui::Context::Refused::paste:
            app.error_message = "Вставка отклонена: поле не может принять некоторые символы из буфера обмена.";
            return;
    }
}

}  // namespace

// The toolkit's hook into the application is the frame loop itself, so it
// is defined here, above the screens, rather than with the object below them.
void WalletApp::update(gui::Context& ctx) { update_frame(*this, ctx); }

void update_frame(WalletApp& app, gui::Context& ctx) {
    apply_style(app.palette, ctx);
    apply_animation_setting(ctx, app.prefs.animations);

    run_desktop_check(app);

    poll_job(app);
    poll_device_search(app);

    if (any_input_event(ctx)) app.last_activity = ctx.now();
    if (lock_shortcut_pressed(ctx)) lock_wallet(app);

    if ((app.view || !app.seed_phrase.empty()) && ctx.now().since(app.last_activity).more_than_secs(IDLE_LOCK_SECS)) {
        lock_wallet(app);
    }

    bool escape_taken = step_file_dialog(app);

    // No refresh starts under an open dialog: the job would hold the session
    // that the dialog's answer (a backup) needs.
    if (app.view && !app.prepared && !app.running_job && !app.file_dialog &&
        ctx.now().since(app.last_sync).more_than_secs(AUTO_SYNC_SECS)) {
        app.last_sync = ctx.now();
        app.pending_action = JobKind::Refresh;
    }

    ctx.request_repaint_after(REPAINT_MS);

    draw_panels(app, ctx);
    draw_screen(app, ctx);
    draw_details_window(app, ctx, escape_taken);
    report_refused_input(app, ctx);

    dispatch_pending_action(app);
    // The dialog is modal for the user, not for the window: while it is open
    // the window draws on but its input goes to no widget.
    ctx.hold_input(app.file_dialog != nullptr);
}

}  // namespace orvane
