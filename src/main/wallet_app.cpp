#include "main/wallet_app.hpp"

#include <algorithm>
#include <utility>

#include "main/appearance.hpp"
#include "main/data_dir.hpp"
#include "main/entry_actions.hpp"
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

// What the appearance actions ask of the window: the palette and the style,
// and the title.
class WindowHook final : public AppearanceHook {
public:
    explicit WindowHook(WalletApp& app) : app_(app) {}
    void restyle(bool dark) override {
        app_.palette = Palette::for_theme(dark);
        apply_style(app_.palette, app_.context());
    }
    void send_title(const std::string& title) override { app_.context().set_title(title); }

private:
    WalletApp& app_;
};

const char* bool_text(bool value) { return value ? "true" : "false"; }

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

}  // namespace

std::string_view tab_debug_name(Tab tab) {
    switch (tab) {
        case Tab::Overview: return "Overview";
        case Tab::Activity: return "Activity";
        case Tab::Receive: return "Receive";
        case Tab::Send: return "Send";
        case Tab::Settings: return "Settings";
    }
    return "Overview";
}

WalletApp::WalletApp(gui::Context& ctx) : context_(&ctx) {
    gui::Instant created = ctx.now();
    job_started = info_shown_at = screen_changed_at = last_activity = last_sync = last_system_check = created;
    verify_indices = pick_verify_word_indices();
}

WalletApp::~WalletApp() { drop_wallet_app(*this); }

void WalletApp::set_info_message(std::string_view text) {
    info_message = std::string(text);
    info_shown_at = now();
    error_message.clear();
}

void WalletApp::update(gui::Context& ctx) { update_frame(*this, ctx); }

std::unique_ptr<WalletApp> new_wallet_app(gui::Context& ctx) {
    // The fonts are the toolkit's: the window was opened with the skin's sizes.
    auto app = std::make_unique<WalletApp>(ctx);
    app->prefs = load_prefs();
    // The open form shows why no wallet is proposed and nothing is remembered.
    if (auto folder = data_dir(); !folder) app->error_message = folder.error().message();
    WindowHook hook(*app);
    settle_appearance(app->prefs, hook);
    return app;
}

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

    dispatch_pending_action(app);
    // The dialog is modal for the user, not for the window: while it is open
    // the window draws on but its input goes to no widget.
    ctx.hold_input(app.file_dialog != nullptr);
}

void drop_wallet_app(WalletApp& app) { wipe_all_secret_inputs(app); }

bool enter_pressed(const gui::Context& ctx) { return ctx.enter_pressed(); }
bool escape_pressed(const gui::Context& ctx) { return ctx.escape_pressed(); }
bool lock_shortcut_pressed(const gui::Context& ctx) { return ctx.lock_shortcut_pressed(); }
bool any_input_event(const gui::Context& ctx) { return ctx.any_input_event(); }

void apply_animation_setting(gui::Context& ctx, bool animations) {
    ctx.set_animation_time(animations ? ANIMATION_SECS : 0.0f);
}

std::string screen_key(const WalletApp& app) {
    std::string key(tab_debug_name(app.tab));
    for (auto number : {static_cast<unsigned>(app.mode), static_cast<unsigned>(app.step),
                        static_cast<unsigned>(app.settings_section)}) {
        key += '-';
        key += std::to_string(number);
    }
    for (bool flag : {app.prefs.dark, app.view.has_value(), app.prepared.has_value()}) {
        key += '-';
        key += bool_text(flag);
    }
    return key;
}

float screen_fade_opacity(gui::Duration since_change, bool animations) {
    if (!animations) return 1;
    float x = std::min(since_change.as_secs_f32() / FADE_SECS, 1.0f);
    float rest = 1 - x;
    return FADE_START_OPACITY + (1 - FADE_START_OPACITY) * (1 - rest * rest * rest);
}

void wipe_entry_secret_inputs(WalletApp& app) {
    app.password.wipe();
    app.password_repeat.wipe();
    app.seed_phrase.wipe();
    for (SecretBuffer& word : app.verify_words) word.wipe();
    app.context().wipe_edit_state();
}

void wipe_all_secret_inputs(WalletApp& app) {
    app.seed_phrase.wipe();
    app.password.wipe();
    app.password_repeat.wipe();
    for (SecretBuffer& word : app.verify_words) word.wipe();
    app.current_password.wipe();
    app.new_password.wipe();
    app.new_password_repeat.wipe();
    app.context().wipe_edit_state();
}

void clear_send_form(WalletApp& app) {
    app.prepared.reset();
    app.recipient.clear();
    app.amount_text.clear();
    app.send_all = false;
}

void apply_desktop_appearance(WalletApp& app, const DesktopAppearance& detected) {
    WindowHook hook(app);
    recheck_appearance(app.prefs, hook, detected);
}

void set_theme(WalletApp& app, bool dark) {
    WindowHook hook(app);
    set_theme(app.prefs, hook, dark);
}

void follow_system_theme(WalletApp& app) {
    follow_system_theme(app.prefs);
    request_desktop_check(app);
}

void set_language(WalletApp& app, bool english) {
    WindowHook hook(app);
    set_language(app.prefs, hook, english);
}

void follow_system_language(WalletApp& app) {
    follow_system_language(app.prefs);
    request_desktop_check(app);
}

}  // namespace orvane
