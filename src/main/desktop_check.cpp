#include "main/desktop_check.hpp"

#include <utility>

#include "main/appearance.hpp"
#include "main/jobs.hpp"

namespace orvane {
namespace {

void start_desktop_check(WalletApp& app) {
    app.desktop_check_wanted = false;
    bool theme = !app.prefs.theme_override;
    bool language = !app.prefs.language_override;
    if (!theme && !language) {
        // Both sides picked: there is nothing to ask.
        app.last_system_check = app.now();
        return;
    }
    auto [sender, receiver] = make_one_shot<DesktopAppearance>();
    app.desktop_check.emplace(DesktopCheck{std::move(receiver)});
    launch_worker([sender = std::move(sender), theme, language]() mutable {
        // A window that went meanwhile takes no answer; the send just fails.
        (void)sender.send(detect_appearance(theme, language));
    });
}

// Answers whether a detection is still running.
bool poll_desktop_check(WalletApp& app) {
    if (!app.desktop_check) return false;
    Polled<DesktopAppearance> polled = app.desktop_check->receiver.try_receive();
    if (polled.kind == Polled<DesktopAppearance>::Kind::Empty) return true;
    app.desktop_check.reset();
    app.last_system_check = app.now();
    // A worker that ended without an answer decided nothing; one asked before
    // the user gave a side back did not ask that side, and the fresh question
    // that follows at once answers for both.
    if (polled.message && !app.desktop_check_wanted) apply_desktop_appearance(app, *polled.message);
    return false;
}

}  // namespace

void run_desktop_check(WalletApp& app) {
    if (poll_desktop_check(app)) return;
    if (app.desktop_check_wanted || app.now().since(app.last_system_check).at_least_secs(SYSTEM_CHECK_SECS)) {
        start_desktop_check(app);
    }
}

void request_desktop_check(WalletApp& app) {
    app.desktop_check_wanted = true;
    if (!app.desktop_check) start_desktop_check(app);
}

void follow_system_theme(WalletApp& app) {
    follow_system_theme(app.prefs);
    request_desktop_check(app);
}

void follow_system_language(WalletApp& app) {
    follow_system_language(app.prefs);
    request_desktop_check(app);
}

}  // namespace orvane
