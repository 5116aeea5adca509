#include "main/entry_actions.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "core/password.hpp"
#include "main/data_dir.hpp"
#include "main/device_search.hpp"
#include "main/file_dialog.hpp"
#include "main/jobs.hpp"
#include "orvane/utf8.hpp"

namespace orvane {

bool something_exists_at(const std::filesystem::path& path) {
    // Metadata that cannot be read counts as free (the create checks again).
    // A dangling link is something: the create would not replace it either.
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return !error && std::filesystem::exists(status);
}

void lock_wallet(WalletApp& app) {
    // A dialog's late answer must not land in the locked (or a next) wallet.
    close_file_dialog(app);
    app.session.reset();
    app.view.reset();
    abandon_running_job(app);
    app.pending_action.reset();
    clear_send_form(app);
    app.review_confirmed = false;
    wipe_all_secret_inputs(app);
    app.synced = false;
    app.mode = OnboardingMode::Open;
    app.step = OnboardingStep::Intro;
    // The next phrase typed after the lock starts masked, whatever the last
    // form showed.
    app.seed_visible = false;
    app.selected_txid.reset();
    abandon_device_search(app);
    app.set_info_message(WALLET_LOCKED_STATUS);
}

void reset_entry_flow(WalletApp& app, OnboardingMode mode) {
    app.mode = mode;
    app.step = OnboardingStep::Intro;
    app.error_message.clear();
    wipe_entry_secret_inputs(app);
    // Create and Restore share the flag: a grid shown in one must not leave
    // the other's phrase field unmasked.
    app.seed_visible = false;
    app.verify_indices = pick_verify_word_indices();
    app.restore_gap = DEFAULT_GAP;
    app.devices.clear();
    app.selected_device = 0;
    app.device_account.reset();
    abandon_device_search(app);
    if (mode != OnboardingMode::Open) {
        std::string name = "wallet-" + std::to_string(unix_now()) + ".orvane";
        if (auto folder = wallets_dir()) {
            app.prefs.path = path_as_text(*folder / name);
        } else {
            // Nowhere safe to propose a file: the user chooses one.
            app.prefs.path.clear();
            app.error_message = folder.error().message();
        }
    }
}

void submit_open_wallet(WalletApp& app) {
    std::filesystem::path path(app.prefs.path);
    SecretBuffer password = std::move(app.password);  // the field is left empty
    app.context().wipe_edit_state();
    start_free_job(app, JobKind::Open, [path = std::move(path), password = std::move(password)]() mutable {
        return job_open(std::move(path), std::move(password));
    });
}

void submit_create_wallet(WalletApp& app) {
    if (app.password.view() != app.password_repeat.view()) {
        app.error_message = std::string(PASSWORDS_DIFFER_MESSAGE);
        return;
    }
    if (count_code_points(app.password.view()) < MIN_PASSWORD_CHARS) {
        app.error_message = std::string(PASSWORD_TOO_SHORT_MESSAGE);
        return;
    }
    std::filesystem::path path(app.prefs.path);
    if (something_exists_at(path)) {
        app.error_message = std::string(FILE_EXISTS_MESSAGE);
        return;
    }
    SecretBuffer seed_phrase = app.seed_phrase.clone();
    SecretBuffer password = std::move(app.password);  // the field is left empty
    app.password_repeat.wipe();
    app.context().wipe_edit_state();
    start_free_job(app, JobKind::Create,
                   [path = std::move(path), password = std::move(password), seed_phrase = std::move(seed_phrase),
                    gap = app.restore_gap]() mutable {
                       return job_create(std::move(path), std::move(password), std::move(seed_phrase), gap);
                   });
}

void choose_wallet_file(WalletApp& app, bool save) {
    std::filesystem::path folder = std::filesystem::path(app.prefs.path).parent_path();
    if (folder.empty()) folder = ".";
    portal::DialogOptions options;
    options.filters = {{std::string(WALLET_FILE_FILTER_NAME), {"orvane", "murl"}}};
    options.current_folder = std::move(folder);
    if (save) options.current_name = std::string(PROPOSED_WALLET_FILE_NAME);
    start_file_dialog(app, FileDialogPurpose::WalletFile, save ? portal::DialogKind::save : portal::DialogKind::open,
                      std::move(options));
}

}  // namespace orvane
