// The desktop's own file chooser in the program's hands: xdg-desktop-portal
// and its GTK dialogs on the test's desktop, answered through X as a user
// would (a typed path, Enter). A backup saved from Settings lands where the
// user typed and opens with the wallet's password; a file chosen on the entry
// screen fills the open form and opens. While a dialog is open the window
// keeps drawing and answering the window manager, and Escape, Ctrl+L and the
// idle lock close the dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/creation.hpp"
#include "core/session.hpp"
#include "desktop/user_desktop.hpp"
#include "main/prefs.hpp"
#include "step_asserts.hpp"
#include "test_seed.hpp"

namespace orvane::testing {
namespace {

constexpr std::string_view PASSWORD = "portal journey password";
constexpr std::uint32_t DEPTH = 20;
constexpr int FOCUS_ATTEMPTS = 4;
constexpr auto FOCUS_WAIT = std::chrono::seconds(10);
constexpr auto STILL_FOR = std::chrono::milliseconds(500);
constexpr auto STILL_LIMIT = std::chrono::seconds(60);
constexpr auto DIALOG_WAIT = std::chrono::seconds(30);
// A desktop shell offers to end a program that leaves its ping unanswered
// for about 5 s; the window answers from its event wait, which every frame
// enters at least every 250 ms.
constexpr auto PING_LIMIT = std::chrono::milliseconds(1000);
// The titles the program gives the dialogs (the portal client's own).
const std::string SAVE_DIALOG = "Save File";
const std::string OPEN_DIALOG = "Open File";

class RealPortalJourney : public ::testing::Test {
protected:
    void start_desktop(const std::string& name) {
        if (auto missing = DesktopPortal::missing_program()) GTEST_SKIP() << *missing << " is not installed";
        auto desktop = UserDesktop::start({.name = name, .screenshot_dir = ORVANE_SCREENSHOT_DIR, .real_portal = true});
        ASSERT_TRUE(desktop) << desktop.error().text();
        desktop_ = std::move(*desktop);
        for (std::uint32_t target : {2u, 6u, 12u})
            desktop_->network().chain().set_fee_estimate(target, 0.00001 * target);
    }

    // A wallet of the test phrase at `path`, closed again.
    void make_wallet(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        auto session = create_seed_wallet(path, PASSWORD, TEST_PHRASE, DEPTH);
        ASSERT_TRUE(session) << session.error().text();
    }

    // The open form, as the user last left it, points at `path`.
    void remember_wallet(const std::filesystem::path& path) {
        std::ofstream(desktop_->data_dir() / "ui.json", std::ios::binary)
            << prefs_bytes(Prefs{true, path.string(), true, false, false, false});
    }

    // Waits until the window has drawn nothing new for a while: the first
    // frames of a screen may still move what they show, and a click aimed
    // at a place read from one of them could miss.
    void wait_for_still_screen() {
        const auto deadline = std::chrono::steady_clock::now() + STILL_LIMIT;
        std::uint64_t seen = desktop_->frame().number;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(STILL_FOR);
            const std::uint64_t now = desktop_->frame().number;
            if (now == seen && now > 0) return;
            seen = now;
        }
        FAIL() << "the window never came to rest";
    }

    // Clicks the text field `name` until it has the keyboard: on a loaded
    // machine keys sent sooner could reach the window in the frame of the
    // click, before the field took them.
    void focus_field(std::string_view name) {
        auto focused = [&](const ShownFrame& frame) {
            return std::any_of(frame.items.begin(), frame.items.end(), [&](const ShownItem& item) {
                return item.kind == "text-edit" && item.name == name && item.focused;
            });
        };
        for (int attempt = 0; attempt < FOCUS_ATTEMPTS; ++attempt) {
            ASSERT_OK(desktop_->click("text-edit", name));
            if (desktop_->wait_until(focused, "the field to take the keyboard", FOCUS_WAIT)) return;
        }
        FAIL() << "the field " << name << " never took the keyboard";
    }

    // Until the dialog titled `title` is on screen (or, with `shown` false,
    // gone from it).
    void wait_for_dialog(const std::string& title, bool shown) {
        const auto deadline = std::chrono::steady_clock::now() + DIALOG_WAIT;
        while (find_window(desktop_->display(), title).empty() == shown) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the dialog " << title << (shown ? " never showed" : " stayed open") << "; on screen:\n"
                << describe_frame(desktop_->frame());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The wallet of the test phrase, opened, on its Settings' Storage section.
    void open_storage_settings(const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(start_desktop(name));
        if (IsSkipped()) return;
        const auto wallet = desktop_->data_dir() / "wallets" / "personal.orvane";
        ASSERT_NO_FATAL_FAILURE(make_wallet(wallet));
        remember_wallet(wallet);
        ASSERT_OK(desktop_->start_program());
        ASSERT_NO_FATAL_FAILURE(open_with_password());
        ASSERT_OK(desktop_->click("", "Настройки"));
        ASSERT_OK(desktop_->click("selectable", "Хранилище"));
    }

    // Password, Enter, and the wallet's Overview after its first refresh.
    void open_with_password() {
        ASSERT_NO_FATAL_FAILURE(wait_for_still_screen());
        ASSERT_NO_FATAL_FAILURE(focus_field("Пароль"));
        ASSERT_OK(desktop_->type(PASSWORD));
        ASSERT_OK(desktop_->key("Return"));
        ASSERT_OK(desktop_->wait_for("", "Обзор кошелька"));
        ASSERT_OK(desktop_->wait_for("", "Успешная синхронизация"));
    }

    std::unique_ptr<UserDesktop> desktop_;
};

// The same wallet: the first receive address of each.
std::string first_address(const WalletSession& session) {
    auto script = session.wallet().peek_address(wallet::KeychainKind::External, 0);
    return script ? std::string(script->begin(), script->end()) : std::string();
}

TEST_F(RealPortalJourney, BackupSavedThroughTheDesktopsDialogOpensWithThePassword) {
    ASSERT_NO_FATAL_FAILURE(open_storage_settings("real-portal-backup"));
    if (IsSkipped()) return;
    ASSERT_OK(desktop_->click("button", "Сохранить резервную копию…"));
    // A space in the name, but only ASCII: xdotool types other letters by
    // remapping a spare key, which a busy X server can mix up.
    const auto backup = desktop_->home() / "backups" / "wallet copy.orvane";
    std::filesystem::create_directories(backup.parent_path());
    ASSERT_OK(desktop_->use_file_dialog(SAVE_DIALOG, {"key:ctrl+a", "type:" + backup.string(), "key:Return"}));
    ASSERT_OK(desktop_->wait_for("", "Зашифрованная копия сохранена"));
    ASSERT_OK(desktop_->screenshot("saved"));

    ASSERT_TRUE(std::filesystem::is_regular_file(backup));
    struct stat info {};
    ASSERT_EQ(::stat(backup.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto copy = open_wallet_file(backup, PASSWORD);
    ASSERT_TRUE(copy) << copy.error().text();
    // The program still holds its wallet's lock; its first address is the
    // copy's only if the copy is of this wallet.
    auto original = create_seed_wallet(desktop_->home() / "same-phrase.orvane", PASSWORD, TEST_PHRASE, DEPTH);
    ASSERT_TRUE(original) << original.error().text();
    EXPECT_EQ(first_address(*copy), first_address(*original));
    EXPECT_FALSE(open_wallet_file(backup, "not the password"));
}

TEST_F(RealPortalJourney, FileChosenThroughTheDesktopsDialogFillsTheOpenForm) {
    ASSERT_NO_FATAL_FAILURE(start_desktop("real-portal-open"));
    if (IsSkipped()) return;
    const auto wallet = desktop_->home() / "elsewhere" / "old wallet.orvane";
    ASSERT_NO_FATAL_FAILURE(make_wallet(wallet));
    remember_wallet(desktop_->data_dir() / "wallets" / "personal.orvane");
    ASSERT_OK(desktop_->start_program());

    // A click that missed would leave no dialog to wait for.
    ASSERT_NO_FATAL_FAILURE(wait_for_still_screen());
    ASSERT_OK(desktop_->click("button", "Выбрать файл…"));
    ASSERT_OK(
        desktop_->use_file_dialog(OPEN_DIALOG, {"key:ctrl+l", "key:ctrl+a", "type:" + wallet.string(), "key:Return"}));
    auto form = desktop_->wait_until(
        [&](const ShownFrame& frame) {
            for (const ShownItem& item : frame.items) {
                if (item.kind == "text-edit" && item.name == "Файл кошелька" && item.text == wallet.string()) {
                    return true;
                }
            }
            return false;
        },
        "the chosen path in the open form");
    ASSERT_TRUE(form) << form.error().text();
    ASSERT_OK(desktop_->screenshot("chosen"));
    ASSERT_NO_FATAL_FAILURE(open_with_password());
}

// The dialog is modal for the user, not for the window: it draws on and
// answers the window manager's ping, and the save still lands.
TEST_F(RealPortalJourney, TheWindowDrawsAndAnswersWhileTheSaveDialogStaysOpen) {
    ASSERT_NO_FATAL_FAILURE(open_storage_settings("real-portal-open-dialog"));
    if (IsSkipped()) return;
    ASSERT_OK(desktop_->click("button", "Сохранить резервную копию…"));
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(SAVE_DIALOG, true));
    const std::int64_t from = UserDesktop::monotonic_micros();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    auto answered = desktop_->ping_window(PING_LIMIT);
    ASSERT_TRUE(answered) << answered.error().text();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::int64_t to = UserDesktop::monotonic_micros();
    ASSERT_FALSE(find_window(desktop_->display(), SAVE_DIALOG).empty()) << "the dialog stayed open all along";
    ASSERT_OK(desktop_->screenshot("dialog-open"));

    const auto marks = desktop_->frame_log();
    // Frames that match the screen are run and then skipped rather than
    // presented again, so the count is of the frames the loop ran.
    const auto run = std::count_if(marks.begin(), marks.end(), [&](const UserDesktop::FrameMark& mark) {
        return mark.micros >= from && mark.micros <= to;
    });
    // An idle window runs about four frames a second; the bounds leave room
    // for a loaded machine and still fail a window that waits on the dialog
    // (no frame at all for the 10 s).
    EXPECT_GE(run, 10) << "frames run while the dialog was open";
    EXPECT_LT(longest_frame_gap(marks, from, to), 3'000'000) << "microseconds without a frame";

    const auto backup = desktop_->home() / "backups" / "while open.orvane";
    std::filesystem::create_directories(backup.parent_path());
    ASSERT_OK(desktop_->use_file_dialog(SAVE_DIALOG, {"key:ctrl+a", "type:" + backup.string(), "key:Return"}));
    ASSERT_OK(desktop_->wait_for("", "Зашифрованная копия сохранена"));
    EXPECT_TRUE(open_wallet_file(backup, PASSWORD));
}

// Cancel in the dialog changes nothing; Escape in the window closes the
// dialog as a cancel, and the window takes its input again.
TEST_F(RealPortalJourney, CancelAndEscapeCloseTheDialogAndChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(open_storage_settings("real-portal-escape"));
    if (IsSkipped()) return;
    ASSERT_OK(desktop_->click("button", "Сохранить резервную копию…"));
    ASSERT_OK(desktop_->use_file_dialog(SAVE_DIALOG, {"key:alt+c"}));

    ASSERT_NO_FATAL_FAILURE(wait_for_still_screen());
    // The pointer is where it was when the dialog covered it: the click
    // comes without a move before it.
    ASSERT_OK(desktop_->click("button", "Сохранить резервную копию…"));
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(SAVE_DIALOG, true));
    ASSERT_OK(desktop_->focus_window());
    ASSERT_OK(desktop_->key("Escape"));
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(SAVE_DIALOG, false));
    ASSERT_OK(desktop_->screenshot("escaped"));
    const ShownFrame frame = desktop_->frame();
    for (const ShownItem& item : frame.items) EXPECT_FALSE(shows(item, "Закрыть")) << "no error box";
    EXPECT_FALSE(std::filesystem::exists(desktop_->home() / "backups"));
    // The window is the user's again: the section selector answers.
    ASSERT_OK(desktop_->click("selectable", "Кошелёк"));
    ASSERT_OK(desktop_->wait_for("", "Всегда в вашей сети"));
}

// Ctrl+L and the idle lock with the dialog open: the dialog goes, the wallet
// locks, and nothing is saved where the dialog pointed.
TEST_F(RealPortalJourney, LockingWithTheDialogOpenClosesItAndLocks) {
    ASSERT_NO_FATAL_FAILURE(open_storage_settings("real-portal-lock"));
    if (IsSkipped()) return;
    ASSERT_OK(desktop_->click("button", "Сохранить резервную копию…"));
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(SAVE_DIALOG, true));
    ASSERT_OK(desktop_->focus_window());
    ASSERT_OK(desktop_->key("ctrl+l"));
    ASSERT_OK(desktop_->wait_for("", "Кошелёк заблокирован"));
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(SAVE_DIALOG, false));
    ASSERT_OK(desktop_->screenshot("locked"));
}

TEST_F(RealPortalJourney, TheIdleLockClosesAnOpenDialog) {
    if (auto missing = DesktopPortal::missing_program()) GTEST_SKIP() << *missing << " is not installed";
    // The program's clock runs fast, so five idle minutes pass in thirty
    // seconds; every step before the dialog is input, which restarts them.
    auto desktop = UserDesktop::start(
        {.name = "real-portal-idle", .clock_rate = 10, .screenshot_dir = ORVANE_SCREENSHOT_DIR, .real_portal = true});
    ASSERT_TRUE(desktop) << desktop.error().text();
    desktop_ = std::move(*desktop);
    const auto wallet = desktop_->data_dir() / "wallets" / "personal.orvane";
    ASSERT_NO_FATAL_FAILURE(make_wallet(wallet));
    remember_wallet(wallet);
    ASSERT_OK(desktop_->start_program());
    ASSERT_NO_FATAL_FAILURE(wait_for_still_screen());
    ASSERT_NO_FATAL_FAILURE(focus_field("Пароль"));
    ASSERT_OK(desktop_->type(PASSWORD));
    ASSERT_OK(desktop_->key("Return"));
    ASSERT_OK(desktop_->wait_for("", "Обзор кошелька"));
    ASSERT_NO_FATAL_FAILURE(wait_for_still_screen());
    ASSERT_OK(desktop_->click("", "Настройки"));
    ASSERT_OK(desktop_->click("selectable", "Хранилище"));
    ASSERT_NO_FATAL_FAILURE(wait_for_still_screen());
    ASSERT_OK(desktop_->click("button", "Сохранить резервную копию…"));
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(SAVE_DIALOG, true));
    ASSERT_OK(desktop_->wait_for("", "Кошелёк заблокирован", std::chrono::seconds(120)));
    ASSERT_NO_FATAL_FAILURE(wait_for_dialog(SAVE_DIALOG, false));
}

}  // namespace
}  // namespace orvane::testing
