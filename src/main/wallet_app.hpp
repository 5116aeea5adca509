#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_account.hpp"
#include "core/hwi.hpp"
#include "core/job_kind.hpp"
#include "core/payments.hpp"
#include "core/session.hpp"
#include "core/sync.hpp"
#include "main/appearance.hpp"
#include "main/job_reply.hpp"
#include "main/one_shot.hpp"
#include "main/prefs.hpp"
#include "model/wallet_view.hpp"
#include "orvane/cancellation.hpp"
#include "orvane/error.hpp"
#include "orvane/gui/clock.hpp"
#include "orvane/gui/context.hpp"
#include "orvane/gui/native.hpp"
#include "orvane/portal/file_chooser.hpp"
#include "orvane/secret.hpp"
#include "skin/palette.hpp"

namespace orvane {

// The one-byte selectors the screens write.
enum class Tab : std::uint8_t { Overview = 0, Activity = 1, Receive = 2, Send = 3, Settings = 4 };
enum class OnboardingMode : std::uint8_t { Open = 0, Create = 1, Restore = 2, Hardware = 3 };
enum class OnboardingStep : std::uint8_t { Intro = 0, Seed = 1, Verify = 2, Password = 3 };
enum class SettingsSection : std::uint8_t { Wallet = 0, Storage = 1, Appearance = 2 };

// "Overview", "Activity", "Receive", "Send", "Settings": the tab's part of the screen key.
std::string_view tab_debug_name(Tab tab);

// No input for more than this locks an open wallet (or a typed seed phrase).
inline constexpr std::uint64_t IDLE_LOCK_SECS = 300;
// An open wallet refreshes itself when more than this has passed since the
// last refresh request or result.
inline constexpr std::uint64_t AUTO_SYNC_SECS = 60;
// The desktop's theme and language are asked again after at least this.
inline constexpr std::uint64_t SYSTEM_CHECK_SECS = 3;
// Every frame asks for the next one after this, so that a finished job is
// noticed without input: workers never wake the window.
inline constexpr std::chrono::milliseconds REPAINT_MS{250};
// A changed screen fades in over this, from a quarter of its opacity.
inline constexpr float FADE_SECS = 0.2f;
inline constexpr float FADE_START_OPACITY = 0.25f;
inline constexpr std::uint64_t DEFAULT_GAP = 50;
inline constexpr std::uint64_t DEFAULT_FEE_RATE = 2;
// The toolkit's animation time while animations are on.
inline constexpr float ANIMATION_SECS = 0.15f;
inline constexpr std::size_t SEED_WORD_COUNT = 24;
inline constexpr std::size_t VERIFY_WORD_COUNT = 3;

// Three distinct positions among the 24 seed words, uniformly drawn, ascending.
std::array<std::size_t, VERIFY_WORD_COUNT> pick_verify_word_indices();

// What the application waits for off the window thread besides a job's
// reply. Plain handles: the operations on them (desktop_check.hpp,
// device_search.hpp, file_dialog.hpp) take the application.

// A detection of the desktop's theme and language running on a worker: the
// settings programs it waits for (up to their time limit each) never hold
// the window.
struct DesktopCheck {
    OneShotReceiver<DesktopAppearance> receiver;
};

// The hardware card's search for connected devices while `hwi enumerate`
// runs on a worker (up to the tool's time limit).
struct DeviceSearch {
    OneShotReceiver<Result<std::vector<HardwareDevice>>> receiver;
    // False once the user left the card: the answer is then dropped.
    bool wanted = true;
};

// What a file dialog was opened for; its answer is applied accordingly.
enum class FileDialogPurpose : std::uint8_t {
    WalletFile,      // the open or save dialog of the entry forms: the path of ui.json
    Backup,          // the backup copy of the open wallet
    RawTransaction,  // the raw export of one transaction of the open wallet
};

// The one file dialog the application may have open. The window keeps
// drawing while it is; the answer is applied in a later frame.
struct PendingFileDialog {
    FileDialogPurpose purpose = FileDialogPurpose::WalletFile;
    std::unique_ptr<portal::FileDialog> dialog;
    // Opened for the wallet that was open then: when it is gone, so is the
    // dialog, and its answer with it.
    bool for_open_wallet = false;
    // RawTransaction: the bytes to write.
    std::vector<std::uint8_t> raw_tx;
};

// The application object the window drives: everything the window shows,
// every input buffer, the open wallet's session while no job holds it, the
// running job and the timers. Screens read it and write its inputs,
// selectors and pending action; the shell operations (jobs.hpp,
// entry_actions.hpp, file_dialog.hpp, device_search.hpp, desktop_check.hpp)
// do the rest, and the frame loop (frame.hpp) drives them all. Lives on the
// GUI thread only.
struct WalletApp final : gui::App {
    explicit WalletApp(gui::Context& ctx);
    ~WalletApp() override;
    WalletApp(const WalletApp&) = delete;
    WalletApp& operator=(const WalletApp&) = delete;

    // The frame loop's one frame (defined with it, in frame.cpp).
    void update(gui::Context& ctx) override;

    // The context that created the application; it outlives it. The shell
    // operations take their clock from it and wipe its edit state.
    gui::Context& context() const { return *context_; }
    gui::Instant now() const { return context_->now(); }

    // Shows a status toast for 12 s from now, and closes the error banner.
    void set_info_message(std::string_view text);

    // ---- background jobs ----
    std::optional<JobKind> running_job;
    // Present exactly while a job runs.
    std::optional<OneShotReceiver<JobReply>> job_receiver;
    // The running job's cancellation, raised when the job is abandoned (on a
    // lock, and when the window closes): its network work ends at once.
    std::shared_ptr<Cancellation> job_cancellation;
    // Asked for by a screen in this frame; taken at the end of every frame.
    std::optional<JobKind> pending_action;
    gui::Instant job_started;
    // The desktop's theme and language being asked on a worker.
    std::optional<DesktopCheck> desktop_check;
    // The user gave a side back to the desktop since the running detection
    // (if any) started: the desktop is to be asked afresh without waiting.
    bool desktop_check_wanted = false;

    // ---- the native file dialog, while one is open ----
    std::unique_ptr<PendingFileDialog> file_dialog;

    // ---- the open wallet ----
    std::optional<WalletSession> session;  // absent while a job holds it
    std::optional<WalletView> view;        // present exactly while a wallet is open
    std::optional<PreparedPayment> prepared;
    std::optional<FeeSuggestions> fee_suggestions;
    std::uint64_t fees_fetched_at = 0;  // UNIX seconds
    std::uint64_t fee_rate = DEFAULT_FEE_RATE;
    std::optional<DeviceAccount> device_account;
    std::vector<HardwareDevice> devices;
    std::size_t selected_device = 0;
    // The hardware card's device search while the tool runs on a worker.
    std::optional<DeviceSearch> device_search;
    std::optional<std::string> selected_txid;

    // ---- preferences and look ----
    Prefs prefs;
    Palette palette;

    // ---- secret inputs: wiped (zeros over their whole capacity) on every
    // occasion the shell's wipe rules name ----
    SecretBuffer seed_phrase;
    SecretBuffer password;
    SecretBuffer password_repeat;
    std::array<SecretBuffer, VERIFY_WORD_COUNT> verify_words;
    SecretBuffer current_password;
    SecretBuffer new_password;
    SecretBuffer new_password_repeat;

    // ---- other inputs and texts ----
    std::string recipient;
    std::string amount_text;
    std::string request_amount;
    std::string history_search;
    std::string error_message;   // the error banner (Russian; translated when drawn)
    std::string info_message;    // the status toast
    std::string transition_key;  // the last screen key

    // ---- clocks ----
    gui::Instant info_shown_at;
    gui::Instant screen_changed_at;
    gui::Instant last_activity;
    gui::Instant last_sync;          // last automatic refresh request or refresh result
    gui::Instant last_system_check;  // when the last desktop re-check ended

    // ---- numbers ----
    std::array<std::size_t, VERIFY_WORD_COUNT> verify_indices{};
    std::uint64_t settings_gap = DEFAULT_GAP;
    std::uint64_t restore_gap = DEFAULT_GAP;

    // ---- flags ----
    bool seed_visible = false;
    bool review_confirmed = false;
    bool send_all = false;
    bool amount_in_btc = true;
    bool amounts_visible = true;
    bool synced = false;

    // ---- selectors ----
    Tab tab = Tab::Overview;
    OnboardingMode mode = OnboardingMode::Open;
    OnboardingStep step = OnboardingStep::Intro;
    SettingsSection settings_section = SettingsSection::Wallet;

    // ---- window state ----
    // The status banner last brought into view (0: none shown).
    std::uint64_t banner_in_view = 0;

private:
    gui::Context* context_;
};

// The creator the window is given: loads ui.json, settles theme and
// language with the desktop, styles the window and sends its title.
std::unique_ptr<WalletApp> new_wallet_app(gui::Context& ctx);

// What dropping the application does before its fields go: every secret
// input wiped in place, and the toolkit's copy of a text under edit. The
// fields' own release then drops the session (key wiped, lock released) and
// the reply channel (a running job's reply is discarded). Saves nothing.
void drop_wallet_app(WalletApp& app);

// This frame's input.
bool enter_pressed(const gui::Context& ctx);
bool escape_pressed(const gui::Context& ctx);
bool lock_shortcut_pressed(const gui::Context& ctx);
bool any_input_event(const gui::Context& ctx);

// The toolkit's animation time: 0.15 s when animations are on, else 0.
void apply_animation_setting(gui::Context& ctx, bool animations);

// The text that changes whenever the user sees another screen: tab, mode,
// step and section, theme, whether a wallet is open and whether a payment
// is under review ("Overview-0-0-0-true-true-false"). Not the language.
std::string screen_key(const WalletApp& app);

// Opacity of the central panel `since_change` after the screen key last
// changed: 1 with animations off; else a cubic ease-out from 25 % to 1
// over FADE_SECS.
float screen_fade_opacity(gui::Duration since_change, bool animations);

// Wipes every secret input (zeros over the whole capacity, then empty) and
// the toolkit's edit state.
void wipe_all_secret_inputs(WalletApp& app);
// Wipes the entry forms' secrets: password, repeat, seed phrase and the three
// verify words, and the toolkit's edit state.
void wipe_entry_secret_inputs(WalletApp& app);

// Empties the send form: the payment under review goes, recipient and amount
// are emptied (not wiped: they are no secrets), "send all" is off. What the
// lock and a published payment share; the lock also takes the review's tick
// away.
void clear_send_form(WalletApp& app);

// The periodic re-check's result, applied to the window: palette, style and
// title again when the theme or the language changed.
void apply_desktop_appearance(WalletApp& app, const DesktopAppearance& detected);

// The appearance picks of the top bars and the settings, on the window (the
// two that give a side back to the desktop ask it: desktop_check.hpp).
void set_theme(WalletApp& app, bool dark);
void set_language(WalletApp& app, bool english);

}  // namespace orvane
