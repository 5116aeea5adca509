/*
 * Creates and tears down the application object the window drives, and holds helpers the frame
 * loop and screens share. new_wallet_app resolves the data directory once, loads the preferences
 * and settles theme and language through a WindowHook, which turns appearance requests into a new
 * palette, a restyled context and a window title. Destruction abandons any running job, then wipes
 * the secret inputs. The screen key and fade opacity let a changed screen fade in.
 */
#include "main/wallet_app.hpp"

#include <algorithm>
#include <utility>

#include "core/random.hpp"
#include "main/appearance.hpp"
#include "main/data_dir.hpp"
#include "main/jobs.hpp"
#include "skin/style.hpp"

namespace orvane {
namespace {

// What the appearance actions ask of the window: the palette and the style,
// and the title.
class WindowHook final : public AppearanceHook {
public:
    explicit WindowHook(WalletApp& app) : app_(app) {}
    void restyle(bool dark) override {
        // The palette is replaced before apply_style, which is given it to style the context.
        app_.palette = Palette::for_theme(dark);
        apply_style(app_.palette, app_.context());
    }
    void send_title(const std::string& title) override { app_.context().set_title(title); }

private:
    WalletApp& app_;
};

const char* bool_text(bool value) { return value ? "true" : "false"; }

// A uniform draw from 0..bound-1 off the thread's generator (rejection
// sampling, so no position is favoured).
std::size_t uniform_below(std::size_t bound) {
    const std::uint64_t n = bound;
    // limit is the largest multiple of n not above UINT64_MAX, so every residue is hit by the same
    // number of accepted draws; for n = 24, UINT64_MAX % 24 is 15 and only the top 16 values are
    // redrawn. n must not be zero.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    for (;;) {
        std::uint64_t draw = thread_random_u64();
        if (draw < limit) return static_cast<std::size_t>(draw % n);
    }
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
    // Reached only for a value outside the enum; it falls back to the first tab's name.
    return "Overview";
}

WalletApp::WalletApp(gui::Context& ctx) : context_(&ctx) {
    gui::Instant created = ctx.now();
    // All six clocks start at the same instant, so every interval is first measured from creation.
    job_started = info_shown_at = screen_changed_at = last_activity = last_sync = last_system_check = created;
    verify_indices = pick_verify_word_indices();
}

// Runs before the members are destroyed, so the wipe reaches buffers that still exist.
WalletApp::~WalletApp() { drop_wallet_app(*this); }

void WalletApp::set_info_message(std::string_view text) {
    info_message = std::string(text);
    info_shown_at = now();
    error_message.clear();
}

std::unique_ptr<WalletApp> new_wallet_app(gui::Context& ctx) {
    // The fonts are the toolkit's: the window was opened with the skin's sizes.
    auto app = std::make_unique<WalletApp>(ctx);
    // Resolved once for both: without HOME that may make a private folder.
    const Result<std::filesystem::path> data_folder = data_dir();
    app->prefs = load_prefs(data_folder);
    // The open form shows why no wallet is proposed and nothing is remembered.
    if (!data_folder) app->error_message = data_folder.error().message();
    WindowHook hook(*app);
    settle_appearance(app->prefs, hook);
    return app;
}

void drop_wallet_app(WalletApp& app) {
    // A job still running lets go of the wallet at once.
    abandon_running_job(app);
    wipe_all_secret_inputs(app);
}

bool enter_pressed(const gui::Context& ctx) { return ctx.enter_pressed(); }
bool escape_pressed(const gui::Context& ctx) { return ctx.escape_pressed(); }
bool lock_shortcut_pressed(const gui::Context& ctx) { return ctx.lock_shortcut_pressed(); }
bool any_input_event(const gui::Context& ctx) { return ctx.any_input_event(); }

void apply_animation_setting(gui::Context& ctx, bool animations) {
    ctx.set_animation_time(animations ? ANIMATION_SECS : 0.0f);
}

std::string screen_key(const WalletApp& app) {
    // Tab Send, mode Restore, step Seed, section Storage, dark, no wallet, no review gives
    // "Send-2-1-1-true-false-false".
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
    // x is the fraction of FADE_SECS elapsed, held at 1 afterwards; at 0.1 s, x = 0.5, rest = 0.5,
    // and the opacity is 0.25 + 0.75 * 0.875, about 0.906.
    float x = std::min(since_change.as_secs_f32() / FADE_SECS, 1.0f);
    float rest = 1 - x;
    return FADE_START_OPACITY + (1 - FADE_START_OPACITY) * (1 - rest * rest * rest);
}

std::array<std::size_t, VERIFY_WORD_COUNT> pick_verify_word_indices() {
    std::array<std::size_t, SEED_WORD_COUNT> positions{};
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    // The first few steps of a Fisher-Yates shuffle.
    std::array<std::size_t, VERIFY_WORD_COUNT> picked{};
    for (std::size_t i = 0; i < picked.size(); ++i) {
        // Step i draws uniformly among positions i..23, the ones not yet taken, so the three picks
        // are distinct and each set of three is equally likely: bounds 24, 23 and 22.
        std::size_t j = i + uniform_below(positions.size() - i);
        std::swap(positions[i], positions[j]);
        picked[i] = positions[i];
    }
    std::sort(picked.begin(), picked.end());
    return picked;
}

void wipe_entry_secret_inputs(WalletApp& app) {
    app.password.wipe();
    app.password_repeat.wipe();
    app.seed_phrase.wipe();
    for (SecretBuffer& word : app.verify_words) word.wipe();
    app.context().wipe_edit_state();
}

// Unlike the entry wipe, this also wipes the three change-password fields.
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

void set_language(WalletApp& app, bool english) {
    WindowHook hook(app);
    set_language(app.prefs, hook, english);
}

}  // namespace orvane
