// choose_wallet_file and the pending dialog against the fake file-chooser
// portal on a private bus: the window keeps running frames while the dialog
// is open, and what the portal does, late or wrong, changes only what it may.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "fake_portal/test_portal.hpp"
#include "main/file_dialog.hpp"
#include "main/prefs.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

using testing::AppTest;
using testing::PortalCall;

class FileDialogTest : public AppTest {
protected:
    // Until the portal has received `count` calls (the dialog is up).
    void wait_for_calls(std::size_t count) {
        ASSERT_TRUE(run_until([&] { return portal.calls().size() >= count; }, std::chrono::seconds(30)));
        ASSERT_EQ(portal.calls().size(), count);
    }
    // Until the portal saw the request of call `index` closed.
    void wait_for_close(std::size_t index) {
        EXPECT_TRUE(run_until(
            [&] {
                auto all = portal.calls();
                return all.size() > index && all[index].closed;
            },
            std::chrono::seconds(30)))
            << "Request.Close did not reach the portal";
    }
    // The open form's file button, once the form has settled its layout.
    void click_choose_file() {
        h.step(3);
        h.click("Выбрать файл…");
    }
    static json::Value wallet_filters() {
        return testing::recorded_filters("Кошелёк Orvane или MURL (старый формат)", {"*.orvane", "*.murl"});
    }

    testing::TestPortal portal;
};

TEST_F(FileDialogTest, TheOpenDialogStartsInTheFilesFolderAndThePickIsKept) {
    portal.start({"pick:/home/someone/старые/old.murl"});
    h.ctx().set_x11_window(0x3a0000c);
    app->prefs.path = "/home/someone/wallets/last.orvane";
    choose_wallet_file(*app, false);
    finish_file_dialog();
    EXPECT_EQ(app->prefs.path, "/home/someone/старые/old.murl");
    EXPECT_TRUE(app->error_message.empty());
    ASSERT_TRUE(std::filesystem::exists(prefs_file()));
    EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs));

    auto all = portal.calls();
    ASSERT_EQ(all.size(), 1u);
    const PortalCall& call = all.front();
    EXPECT_EQ(call.method, "OpenFile");
    EXPECT_EQ(call.parent_window, "x11:3a0000c");
    ASSERT_NE(call.option("filters"), nullptr);
    EXPECT_EQ(call.option("filters")->type, "a(sa(us))");
    EXPECT_EQ(call.option("filters")->value, wallet_filters());
    ASSERT_NE(call.option("current_folder"), nullptr);
    EXPECT_EQ(call.option("current_folder")->type, "ay");
    EXPECT_EQ(call.option("current_folder")->value, testing::recorded_bytes("/home/someone/wallets"));
    EXPECT_EQ(call.option("current_name"), nullptr) << "an open dialog proposes no name";
}

TEST_F(FileDialogTest, TheSaveDialogProposesWalletOrvane) {
    portal.start({"pick:/tmp/new wallet.orvane"});
    app->prefs.path = (desktop.app_data() / "wallets" / "wallet-1700000000.orvane").string();
    choose_wallet_file(*app, true);
    finish_file_dialog();
    EXPECT_EQ(app->prefs.path, "/tmp/new wallet.orvane");
    EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs));
    auto all = portal.calls();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].method, "SaveFile");
    EXPECT_EQ(all[0].parent_window, "") << "no native window in the harness";
    ASSERT_NE(all[0].option("current_name"), nullptr);
    EXPECT_EQ(all[0].option("current_name")->value, json::Value(std::string("wallet.orvane")));
    EXPECT_EQ(all[0].option("current_folder")->value,
              testing::recorded_bytes((desktop.app_data() / "wallets").string()));
    EXPECT_EQ(all[0].option("filters")->value, wallet_filters());
}

TEST_F(FileDialogTest, APathWithoutAFolderStartsInTheWorkingFolder) {
    portal.start({"cancel"});
    app->prefs.path = "wallet.orvane";
    choose_wallet_file(*app, false);
    finish_file_dialog();
    auto all = portal.calls();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].option("current_folder")->value,
              testing::recorded_bytes(std::filesystem::current_path().string()));
}

TEST_F(FileDialogTest, CancellingChangesNothing) {
    portal.start({"cancel", "close"});
    const std::string path = "/home/someone/wallets/last.orvane";
    for (bool save : {false, true}) {
        app->prefs.path = path;
        choose_wallet_file(*app, save);
        finish_file_dialog();
        EXPECT_EQ(app->prefs.path, path);
        EXPECT_TRUE(app->error_message.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(prefs_file())) << "nothing was saved";
    EXPECT_EQ(portal.calls().size(), 2u);
}

// The failure is a system text of the table, in the user's language, not
// GDBus's English.
TEST_F(FileDialogTest, WithoutAPortalTheTranslatedErrorShowsAndThePathStays) {
    portal.start({});
    const std::string path = "/home/someone/wallets/last.orvane";
    app->prefs.path = path;
    choose_wallet_file(*app, true);
    finish_file_dialog();
    EXPECT_EQ(app->error_message, FILE_DIALOG_UNAVAILABLE_MESSAGE);
    EXPECT_EQ(app->prefs.path, path);
    EXPECT_FALSE(std::filesystem::exists(prefs_file()));
    test::LanguageScope english{ui_language_english};
    EXPECT_EQ(tr(app->error_message), "The file dialog is unavailable. It needs the xdg-desktop-portal service.");
}

TEST_F(FileDialogTest, APortalThatVanishesWithTheDialogOpenIsAFailureInBothLanguages) {
    portal.start({"never"});
    const std::string path = "/home/someone/wallets/last.orvane";
    app->prefs.path = path;
    choose_wallet_file(*app, false);
    wait_for_calls(1);
    // Until the portal's reply is in: the dialog is up.
    ASSERT_TRUE(
        run_until([&] { return app->file_dialog && app->file_dialog->dialog->shown(); }, std::chrono::seconds(30)));
    portal.stop_portal();
    finish_file_dialog();
    EXPECT_EQ(app->error_message, FILE_DIALOG_FAILED_MESSAGE);
    EXPECT_EQ(app->prefs.path, path);
    test::LanguageScope english{ui_language_english};
    EXPECT_EQ(tr(app->error_message), "The file dialog ended with an error. Please try again.");
}

// A portal that never shows its dialog must not leave the user stuck:
// Escape closes the request, as a cancel, and a new dialog can be opened.
TEST_F(FileDialogTest, EscapeClosesADialogThatNeverAnswers) {
    portal.start({"never", "pick:/tmp/second.orvane"});
    const std::string path = "/home/someone/wallets/last.orvane";
    app->prefs.path = path;
    click_choose_file();
    wait_for_calls(1);
    h.press(gui::Key::Escape);
    EXPECT_FALSE(app->file_dialog);
    wait_for_close(0);
    EXPECT_EQ(app->prefs.path, path);
    EXPECT_TRUE(app->error_message.empty()) << app->error_message;

    // The pointer has not moved since the click that opened the dialog, so
    // no move comes before the next click there: it must land all the same.
    h.ctx().push_event(gui::InputEvent::pointer_button(gui::PointerButton::Primary, true));
    h.step();
    h.ctx().push_event(gui::InputEvent::pointer_button(gui::PointerButton::Primary, false));
    h.step();
    finish_file_dialog();
    EXPECT_EQ(portal.calls().size(), 2u);
    EXPECT_EQ(app->prefs.path, "/tmp/second.orvane");
}

// While the dialog is open the window's own input reaches no widget: no
// second dialog, no typing, no job; Enter submits nothing.
TEST_F(FileDialogTest, TheWindowIgnoresItsInputWhileTheDialogIsOpen) {
    portal.start({"never"});
    click_choose_file();
    wait_for_calls(1);
    click_choose_file();
    h.type_into("Пароль", "typed while the dialog was open");
    h.press(gui::Key::Enter);
    h.click("Открыть кошелёк");
    run_frames_for(std::chrono::milliseconds(300));
    EXPECT_EQ(portal.calls().size(), 1u) << "no second dialog";
    EXPECT_TRUE(app->password.empty());
    EXPECT_FALSE(app->running_job);
    EXPECT_TRUE(app->file_dialog);

    h.press(gui::Key::Escape);
    EXPECT_FALSE(app->file_dialog);
    h.type_into("Пароль", "abc");
    EXPECT_EQ(app->password.view(), "abc") << "input works again once the dialog is closed";
}

TEST_F(FileDialogTest, AnAnswerAfterEscapeChangesNothing) {
    portal.start({"crossing:/tmp/late.orvane"});
    const std::string path = "/home/someone/wallets/last.orvane";
    app->prefs.path = path;
    click_choose_file();
    wait_for_calls(1);
    h.press(gui::Key::Escape);
    wait_for_close(0);
    run_frames_for(std::chrono::milliseconds(500));
    EXPECT_EQ(app->prefs.path, path);
    EXPECT_TRUE(app->error_message.empty()) << app->error_message;
    EXPECT_FALSE(std::filesystem::exists(prefs_file()));
}

TEST_F(FileDialogTest, OnlyTheFirstOfTwoAnswersCounts) {
    portal.start({"twice:/tmp/first.orvane"});
    click_choose_file();
    finish_file_dialog();
    run_frames_for(std::chrono::milliseconds(300));
    EXPECT_EQ(app->prefs.path, "/tmp/first.orvane");
    EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs));
}

// Ctrl+L and the idle lock close the dialog too; the idle lock keeps
// counting while it is open, and its late answer changes nothing.
TEST_F(FileDialogTest, LockingClosesTheDialogAndDropsItsLateAnswer) {
    const std::vector<LockCase> cases = lock_cases();
    portal.start({"crossing:/tmp/late.orvane"});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        reset_entry_flow(*app, OnboardingMode::Restore);
        app->prefs.path = "/home/someone/wallets/last.orvane";
        app->seed_phrase = SecretBuffer::from("abandon abandon about");
        app->step = OnboardingStep::Password;
        h.step();
        h.click("Изменить расположение…");
        wait_for_calls(i + 1);
        cases[i].lock();
        EXPECT_FALSE(app->file_dialog);
        EXPECT_TRUE(app->seed_phrase.empty()) << "the lock wiped the form";
        EXPECT_EQ(app->info_message, "Кошелёк заблокирован");
        wait_for_close(i);
        run_frames_for(std::chrono::milliseconds(500));
        EXPECT_EQ(app->prefs.path, "/home/someone/wallets/last.orvane") << "the late answer was dropped";
    }
}

}  // namespace
}  // namespace orvane
