// The Settings tab on the real application: the backup copy through the fake
// file-chooser portal into a real file, the password change, the recovery
// depth field and its apply button, the appearance rows and ui.json.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/electrum_policy.hpp"
#include "fake_portal/test_portal.hpp"
#include "main/prefs.hpp"
#include "model/display_text.hpp"
#include "screen_fixture.hpp"
#include "screens/settings_parts.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

using gui::ItemKind;
using testing::APP_PASSWORD;
using testing::ScreenTest;

constexpr std::string_view NEW_PASSWORD = "a new password of mine";

// Fixture on ScreenTest, whose `app`, harness `h` and helpers run the real application frame by
// frame; each test also gets a scripted file-chooser portal.
class SettingsTest : public ScreenTest {
protected:
    // Sets the tab and section on the app state instead of clicking, then runs three frames so the
    // items are laid out and recorded.
    void open_settings(SettingsSection section) {
        app->tab = Tab::Settings;
        app->settings_section = section;
        h.step(3);
    }
    void open_advanced_recovery() {
        // Clicking only when the field is absent lets this be called twice, since a second click
        // would fold the header shut again.
        if (!h.has("recovery-depth")) h.click(ItemKind::CollapsingHeader, tr("Расширенное восстановление"));
        ASSERT_TRUE(h.has("recovery-depth"));
    }
    // Looks the button up by its visible text; the tests pass the Russian labels.
    const gui::ItemRecord& button(std::string_view text) const { return h.item(ItemKind::Button, text); }

    // Drags the depth field by `dx` pixels with the pointer held down.
    void drag_depth(float dx) {
        // Apart from the last press, so that the toolkit sees no double click.
        h.advance(std::chrono::seconds(1));
        // The drag starts at the field's centre as laid out in the last frame.
        gui::Vec2 from = h.item(ItemKind::DragValue, "recovery-depth").rect.center();
        auto& ctx = h.ctx();
        ctx.push_event(gui::InputEvent::pointer_moved(from));
        // Two frames pass with the button down before the pointer moves, so the press is seen
        // first.
        ctx.push_event(gui::InputEvent::pointer_button(gui::PointerButton::Primary, true));
        h.step(2);
        // Ten equal moves, one per frame: for dx = -400 the pointer goes 40 px per frame and ends
        // 400 px left of where it started.
        for (int i = 1; i <= 10; ++i) {
            ctx.push_event(gui::InputEvent::pointer_moved({from.x + dx * static_cast<float>(i) / 10, from.y}));
            h.step();
        }
        ctx.push_event(gui::InputEvent::pointer_button(gui::PointerButton::Primary, false));
        h.step(2);
    }

    // The portal answers the app's file dialogs from the script given to start(), and calls()
    // records each request it received.
    testing::TestPortal portal;
};

TEST(BackupName, TheUnixTimeBetweenPrefixAndExtension) {
    // The seconds go into the name unpadded, so 0 gives "orvane-backup-0.orvane".
    EXPECT_EQ(backup_file_name(1'700'000'000), "orvane-backup-1700000000.orvane");
    EXPECT_EQ(backup_file_name(0), "orvane-backup-0.orvane");
}

TEST_F(SettingsTest, TheBackupDialogProposesTheNameAndTheCopyOpensWithThePassword) {
    // "pick:<path>" answers the save dialog with this path, which is where the copy is expected to
    // appear.
    const auto backup = wallet_path("copies-backup.orvane");
    portal.start({"pick:" + backup.string()});
    open_in_app(make_wallet_file({150'000}));
    open_settings(SettingsSection::Storage);
    // backup_dialog_options is checked directly with a fixed time, because the name the click
    // proposes depends on the clock.
    EXPECT_EQ(backup_dialog_options(1'700'000'000).current_name, "orvane-backup-1700000000.orvane");

    // The copy may be written within the frame that starts it: its job waits
    // at the gate until the test has seen it running.
    testing::Gate& workers = hold_workers();
    // Reading the clock before and after the click gives the range of seconds the proposed name
    // may carry, so a second ticking over during the click still passes.
    const std::uint64_t before = unix_now();
    h.click(ItemKind::Button, "Сохранить резервную копию…");
    const std::uint64_t after = unix_now();
    finish_file_dialog();
    // The job can be seen running only because the gate holds the worker; without it the copy
    // might already be done.
    EXPECT_EQ(app->running_job, JobKind::Backup);
    workers.open();
    finish_all_jobs();
    EXPECT_EQ(app->info_message, "Зашифрованная копия сохранена");
    EXPECT_TRUE(app->error_message.empty()) << app->error_message;

    auto all = portal.calls();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].method, "SaveFile");
    EXPECT_EQ(all[0].title, "Save File") << "no title of its own: the portal client's default";
    EXPECT_EQ(all[0].option("current_folder"), nullptr) << "no start folder";
    ASSERT_NE(all[0].option("current_name"), nullptr);
    const std::string* proposed_text = all[0].option("current_name")->value.as_string();
    ASSERT_NE(proposed_text, nullptr);
    const std::string proposed = *proposed_text;
    bool named_then = false;
    for (std::uint64_t t = before; t <= after; ++t) named_then = named_then || proposed == backup_file_name(t);
    EXPECT_TRUE(named_then) << proposed;
    ASSERT_NE(all[0].option("filters"), nullptr);
    // The filter is recorded as one named entry with both patterns.
    EXPECT_EQ(all[0].option("filters")->value, testing::recorded_filters("Orvane wallet", {"*.orvane", "*.murl"}));

    ASSERT_TRUE(std::filesystem::exists(backup));
    // The copy opens with the wallet's password and not with another, so it is encrypted like the
    // wallet.
    auto copy = open_wallet_file(backup, APP_PASSWORD);
    ASSERT_TRUE(copy) << copy.error().text();
    EXPECT_FALSE(open_wallet_file(backup, "not the password"));
}

TEST_F(SettingsTest, ACancelledBackupDialogDoesNothingAndAnExistingTargetIsRefused) {
    const auto existing = wallet_path("taken.orvane");
    { std::ofstream(existing) << "keep me"; }
    // The script's answers are used in order: the first dialog is cancelled, and the second picks
    // the file that already exists.
    portal.start({"cancel", "pick:" + existing.string()});
    open_in_app(make_wallet_file());
    open_settings(SettingsSection::Storage);
    app->error_message.clear();  // the test servers give no fee estimates

    h.click(ItemKind::Button, "Сохранить резервную копию…");
    finish_file_dialog();
    // A cancelled dialog starts no job and sets no error.
    EXPECT_FALSE(app->running_job.has_value());
    EXPECT_TRUE(app->error_message.empty()) << app->error_message;

    h.step(2);
    h.click(ItemKind::Button, "Сохранить резервную копию…");
    finish_file_dialog();
    finish_all_jobs();
    // The refused copy leaves the existing file's bytes unchanged, and the wallet stays open.
    EXPECT_FALSE(app->error_message.empty()) << "the job refuses a path that exists";
    EXPECT_EQ(testing::read_text(existing), "keep me");
    EXPECT_TRUE(app->view.has_value());
}

// Walking away from an open backup dialog no longer leaves the wallet open:
// Ctrl+L and the idle lock close the dialog and lock, and the answer that
// comes afterwards copies nothing anywhere. No refresh starts meanwhile.
TEST_F(SettingsTest, LockingWithTheBackupDialogOpenDropsItsAnswer) {
    // Each lock case runs the whole sequence with the same wallet, the same target path and the
    // one portal script.
    const std::vector<LockCase> cases = lock_cases();
    const auto backup = wallet_path("late-backup.orvane");
    portal.start({"crossing:" + backup.string()});
    const auto wallet = make_wallet_file();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        open_in_app(wallet);
        open_settings(SettingsSection::Storage);
        h.click(ItemKind::Button, "Сохранить резервную копию…");
        // calls() keeps growing across cases, so index i is this case's dialog; waiting for i + 1
        // calls means the dialog is open.
        ASSERT_TRUE(run_until([&] { return portal.calls().size() == i + 1; }, std::chrono::seconds(30)));
        EXPECT_FALSE(app->running_job) << "no refresh under the dialog";
        cases[i].lock();
        EXPECT_FALSE(app->file_dialog);
        EXPECT_FALSE(app->view.has_value()) << "locked";
        EXPECT_EQ(app->info_message, "Кошелёк заблокирован");
        EXPECT_TRUE(run_until([&] { return portal.calls()[i].closed; }, std::chrono::seconds(30)))
            << "the portal was told";
        // The portal picks the backup's path right after the Close: an answer
        // that crossed the lock, given time to arrive.
        run_frames_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(app->running_job);
        // Because no copy ever appears, the same target path can serve every case.
        EXPECT_FALSE(std::filesystem::exists(backup)) << "the late answer made no copy";
    }
}

TEST_F(SettingsTest, UnequalNewPasswordsKeepEveryFieldEqualOnesEmptyAllThreeAtTheClick) {
    const auto path = make_wallet_file();
    open_in_app(path);
    open_settings(SettingsSection::Storage);
    h.type_into("Текущий пароль", APP_PASSWORD);
    h.type_into("Новый пароль · минимум 12 символов", NEW_PASSWORD);
    h.type_into("Повторите новый пароль", "a new password of yours");
    // Unequal new passwords are caught at the click, before any job: no job starts and all three
    // fields keep their text for correction.
    h.click(ItemKind::Button, "Изменить пароль");
    EXPECT_EQ(app->error_message, "Новые пароли не совпадают");
    EXPECT_FALSE(app->running_job.has_value());
    EXPECT_EQ(app->current_password.view(), APP_PASSWORD);
    EXPECT_EQ(app->new_password.view(), NEW_PASSWORD);
    EXPECT_EQ(app->new_password_repeat.view(), "a new password of yours");

    // Emptying the repeat field first makes its content exactly NEW_PASSWORD after typing.
    app->new_password_repeat.wipe();
    h.type_into("Повторите новый пароль", NEW_PASSWORD);
    h.click(ItemKind::Button, "Изменить пароль");
    // An accepted click empties all three fields at once, before the job runs.
    EXPECT_TRUE(app->current_password.empty());
    EXPECT_TRUE(app->new_password.empty());
    EXPECT_TRUE(test::wiped(app->new_password_repeat));
    finish_all_jobs();
    EXPECT_EQ(app->info_message, "Пароль изменён. Старые резервные копии остаются со старым паролем.");

    // Locking first means the checks below read the file the job wrote, not the session in memory.
    lock_wallet(*app);
    EXPECT_FALSE(open_wallet_file(path, APP_PASSWORD)) << "the old password no longer opens it";
    auto reopened = open_wallet_file(path, NEW_PASSWORD);
    EXPECT_TRUE(reopened) << reopened.error().text();
}

// Characters above U+FFFF typed into the three fields reach the change as
// themselves: the file is keyed with them, and with nothing that merely
// looks like them to a field of 16-bit characters.
TEST_F(SettingsTest, ANewPasswordOfCharactersAboveTheBmpKeysTheFileAsTyped) {
    // The two strings differ in a single character above U+FFFF, so LOOKALIKE opening the file
    // would mean that character was not kept as typed.
    constexpr std::string_view RARE = "𐌰𐌱𐌲🔑🦊🌍 𝐀𝐁𝐂 Жж";
    constexpr std::string_view LOOKALIKE = "𐌰𐌱𐌲🔑🦊🐸 𝐀𝐁𝐂 Жж";
    const auto path = make_wallet_file();
    open_in_app(path);
    open_settings(SettingsSection::Storage);
    h.type_into("Текущий пароль", APP_PASSWORD);
    h.type_into("Новый пароль · минимум 12 символов", RARE);
    h.type_into("Повторите новый пароль", RARE);
    // Checked before the click, because the click empties the fields.
    EXPECT_EQ(app->new_password.view(), RARE);
    EXPECT_EQ(app->new_password_repeat.view(), RARE);
    h.click(ItemKind::Button, "Изменить пароль");
    finish_all_jobs();
    EXPECT_EQ(app->info_message, "Пароль изменён. Старые резервные копии остаются со старым паролем.")
        << app->error_message;

    lock_wallet(*app);
    EXPECT_FALSE(open_wallet_file(path, LOOKALIKE));
    auto reopened = open_wallet_file(path, RARE);
    EXPECT_TRUE(reopened) << reopened.error().text();
}

TEST_F(SettingsTest, AShortNewPasswordEmptiesTheFieldsAndTheJobRefusesIt) {
    const auto path = make_wallet_file();
    open_in_app(path);
    open_settings(SettingsSection::Storage);
    h.type_into("Текущий пароль", APP_PASSWORD);
    h.type_into("Новый пароль · минимум 12 символов", "short");
    h.type_into("Повторите новый пароль", "short");
    h.click(ItemKind::Button, "Изменить пароль");
    // Even a five-character password empties the fields at the click; the 12-character rule is
    // applied by the job, so its error appears only after finish_all_jobs.
    EXPECT_TRUE(app->current_password.empty() && app->new_password.empty() && app->new_password_repeat.empty());
    finish_all_jobs();
    EXPECT_EQ(app->error_message, "Новый пароль: минимум 12 символов");
    lock_wallet(*app);
    // The refused change leaves the old password working.
    EXPECT_TRUE(open_wallet_file(path, APP_PASSWORD)) << "the password is unchanged";
}

TEST_F(SettingsTest, TheDepthFieldHoldsTo20Through10000) {
    show(WalletView{}, Tab::Settings);
    open_advanced_recovery();
    struct Case {
        std::uint64_t set;
        std::uint64_t shown;
    };
    // Values written straight into app state are clamped by the next frame: 50000 and 10001 become
    // 10000, 0 and 19 become 20, and 20 and 777 stay.
    for (Case c : {Case{50000, 10000}, Case{10001, 10000}, Case{0, 20}, Case{19, 20}, Case{20, 20}, Case{777, 777}}) {
        app->settings_gap = c.set;
        h.step();
        EXPECT_EQ(app->settings_gap, c.shown) << c.set;
        // The field's text already shows the clamped value in that same frame.
        EXPECT_EQ(h.item(ItemKind::DragValue, "recovery-depth").text, std::to_string(c.shown));
    }
    app->settings_gap = 50;
    h.step();
    // From 50, a 400 px drag to the left runs far past the floor of 20.
    drag_depth(-400);
    EXPECT_EQ(app->settings_gap, 20u) << "dragged far below the minimum";
    // Dragging right from the floor raises the value again.
    drag_depth(300);
    EXPECT_GT(app->settings_gap, 20u);
    // 9990 is only 10 below the ceiling, so a 400 px drag to the right overshoots it.
    app->settings_gap = 9990;
    h.step();
    drag_depth(400);
    EXPECT_EQ(app->settings_gap, 10000u) << "dragged far above the maximum";
    // Changing the depth queues no job.
    EXPECT_FALSE(app->pending_action.has_value()) << "editing only changes the value in memory";
}

TEST_F(SettingsTest, TheDepthTypedIntoTheFieldIsHeldTo20Through10000) {
    show(WalletView{}, Tab::Settings);
    open_advanced_recovery();
    struct Case {
        std::string_view typed;
        std::uint64_t kept;
    };
    // The 23-digit entry is beyond the range of uint64 and still ends at 10000.
    for (Case c : {Case{"50000", 10000}, Case{"0", 20}, Case{"99999999999999999999999", 10000}, Case{"345", 345}}) {
        // A second's gap keeps the previous case's clicks from joining this double click into a
        // triple one.
        h.advance(std::chrono::seconds(1));
        gui::Vec2 field = h.item(ItemKind::DragValue, "recovery-depth").rect.center();
        // A double click turns the field into a text field holding its value.
        h.click_at(field);
        h.click_at(field);
        // Ctrl+A selects the field's text, so the typed value replaces it.
        h.press(gui::Key::A, {.ctrl = true});
        h.type(c.typed);
        h.press(gui::Key::Enter);
        // Two frames after Enter let the typed value be committed and clamped.
        h.step(2);
        EXPECT_EQ(app->settings_gap, c.kept) << c.typed;
    }
}

TEST_F(SettingsTest, ApplyingTheDepthSavesItAndRefreshes) {
    const auto path = make_wallet_file();
    open_in_app(path);
    open_settings(SettingsSection::Wallet);
    open_advanced_recovery();
    // The depth is set in memory only; the click below is what saves it.
    app->settings_gap = 30;
    h.step();
    // Holding the workers lets the test see SaveSettings as the running job before it ends.
    testing::Gate& workers = hold_workers();
    h.click(ItemKind::Button, "Применить и обновить");
    EXPECT_EQ(app->running_job, JobKind::SaveSettings);
    workers.open();
    // The save's own message is checked before the remaining jobs run.
    finish(JobKind::SaveSettings);
    EXPECT_EQ(app->info_message, "Настройки сети сохранены");
    finish_all_jobs();
    ASSERT_TRUE(app->session.has_value());
    // After the jobs, the session's settings and the editing value both hold 30, and the reopened
    // file holds it too.
    EXPECT_EQ(app->session->vault.settings.gap, 30u);
    EXPECT_EQ(app->settings_gap, 30u);
    lock_wallet(*app);
    auto reopened = open_wallet_file(path, APP_PASSWORD);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->vault.settings.gap, 30u) << "saved in the file";
}

TEST_F(SettingsTest, WhileAJobRunsOnlyTheThreeActionButtonsAreDisabled) {
    portal.start({"pick:" + wallet_path("never.orvane").string()});
    open_in_app(make_wallet_file());
    // Holding the servers keeps the refresh running until the gate opens.
    testing::Gate& gate = hold_servers();
    // A pending action becomes the running job on the next frame.
    app->pending_action = JobKind::Refresh;
    h.step();
    ASSERT_EQ(app->running_job, JobKind::Refresh);

    open_settings(SettingsSection::Wallet);
    open_advanced_recovery();
    EXPECT_FALSE(button("Применить и обновить").enabled);
    EXPECT_TRUE(h.item(ItemKind::DragValue, "recovery-depth").enabled);
    for (std::string_view section : {"Кошелёк", "Хранилище", "Внешний вид"}) {
        EXPECT_TRUE(h.item(ItemKind::Selectable, section).enabled) << section;
    }
    // Clicking the disabled button's centre queues nothing.
    h.click_at(button("Применить и обновить").rect.center());
    EXPECT_FALSE(app->pending_action.has_value());

    open_settings(SettingsSection::Storage);
    EXPECT_FALSE(button("Сохранить резервную копию…").enabled);
    EXPECT_FALSE(button("Изменить пароль").enabled);
    for (std::string_view field : {"Текущий пароль", "Новый пароль · минимум 12 символов", "Повторите новый пароль"}) {
        EXPECT_TRUE(h.item(ItemKind::TextEdit, field).enabled) << field;
    }
    // Clicks on the disabled backup and password buttons open no portal dialog and set no error.
    h.click_at(button("Сохранить резервную копию…").rect.center());
    h.click_at(button("Изменить пароль").rect.center());
    EXPECT_TRUE(portal.calls().empty()) << "no dialog opened";
    EXPECT_TRUE(app->error_message.empty());

    open_settings(SettingsSection::Appearance);
    for (std::string_view text : {"Русский", "English", "Светлая", "Тёмная"}) {
        EXPECT_TRUE(button(text).enabled) << text;
    }
    EXPECT_TRUE(h.item(ItemKind::Checkbox, "Плавные переходы и анимации").enabled);
    // The appearance buttons stay enabled, and a theme click takes effect even while the refresh
    // runs.
    h.click(ItemKind::Button, "Светлая");
    EXPECT_FALSE(app->palette.dark) << "the appearance actions also run while a job does";

    gate.open();
    finish_all_jobs();
    open_settings(SettingsSection::Storage);
    // Once the jobs finish, both storage buttons are enabled again.
    EXPECT_TRUE(button("Сохранить резервную копию…").enabled);
    EXPECT_TRUE(button("Изменить пароль").enabled);
}

TEST_F(SettingsTest, TheSectionSelectorSwitchesAndIsKeptAcrossTabs) {
    show(WalletView{}, Tab::Settings);
    // A fresh app opens on the Wallet section, whose text is checked next.
    EXPECT_TRUE(h.item(ItemKind::Selectable, "Кошелёк").selected);
    EXPECT_TRUE(h.has("Всегда в вашей сети"));
    h.click(ItemKind::Selectable, "Хранилище");
    EXPECT_EQ(app->settings_section, SettingsSection::Storage);
    EXPECT_TRUE(h.item(ItemKind::Selectable, "Хранилище").selected);
    EXPECT_TRUE(h.has("Файл кошелька"));
    // Leaving for Overview and coming back keeps settings_section at Storage.
    app->tab = Tab::Overview;
    h.step();
    app->tab = Tab::Settings;
    h.step();
    EXPECT_EQ(app->settings_section, SettingsSection::Storage);
    h.click(ItemKind::Selectable, "Внешний вид");
    EXPECT_TRUE(h.has("Язык интерфейса"));
}

TEST_F(SettingsTest, TheNetworkCardSaysWhenItLastSynced) {
    WalletView view;
    show(view, Tab::Settings);
    // With no sync recorded, the card shows the fetching text instead of a time.
    EXPECT_TRUE(h.has("Последняя синхронизация: получаем данные…"));
    view.last_sync = 1'700'000'000;
    show(view, Tab::Settings);
    EXPECT_TRUE(h.has("Последняя синхронизация: " + format_time(1'700'000'000)));

    // English texts apply from here to the end of the test; last_sync is reset to zero because the
    // view still holds the time set above.
    test::LanguageScope english{1};
    view.last_sync = 0;
    show(view, Tab::Settings);
    EXPECT_TRUE(h.has("Last wallet sync: syncing…"));
    view.last_sync = 1'700'000'000;
    show(view, Tab::Settings);
    EXPECT_TRUE(h.has("Last wallet sync: " + format_time(1'700'000'000)));
}

TEST_F(SettingsTest, EachAppearanceRowHasExactlyOnePrimaryButton) {
    show(WalletView{}, Tab::Settings);
    app->settings_section = SettingsSection::Appearance;
    h.step(2);
    // Fresh prefs follow the system for both language and theme, so "Как в системе" is the only
    // primary button in each row.
    ASSERT_FALSE(app->prefs.language_override);
    ASSERT_FALSE(app->prefs.theme_override);
    EXPECT_EQ(primary_buttons("language-row"), std::vector<std::string>{"Как в системе"});
    EXPECT_EQ(primary_buttons("theme-row"), std::vector<std::string>{"Как в системе"});

    // find_in looks only inside the named row; once English is chosen the row is in English, so
    // the next choice is found as "Russian", and after it the labels are Russian again.
    h.click_at(find_in("language-row", ItemKind::Button, "English")->rect.center());
    EXPECT_TRUE(app->prefs.language_override);
    EXPECT_TRUE(app->prefs.english);
    EXPECT_EQ(primary_buttons("language-row"), std::vector<std::string>{"English"});
    // Every click saves the prefs: the file's bytes equal prefs_bytes of the current prefs.
    EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs));

    h.click_at(find_in("language-row", ItemKind::Button, "Russian")->rect.center());
    EXPECT_FALSE(app->prefs.english);
    EXPECT_EQ(primary_buttons("language-row"), std::vector<std::string>{"Русский"});

    h.click_at(find_in("language-row", ItemKind::Button, "Как в системе")->rect.center());
    EXPECT_FALSE(app->prefs.language_override);
    EXPECT_EQ(primary_buttons("language-row"), std::vector<std::string>{"Как в системе"});
    EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs)) << "saved";

    struct ThemeCase {
        std::string_view click;
        bool override_on;
        bool dark;
    };
    // Light, dark, light again, then follow the system: the override is off only in the last case,
    // where the dark test desktop gives dark.
    for (ThemeCase c : {ThemeCase{"Светлая", true, false}, ThemeCase{"Тёмная", true, true},
                        ThemeCase{"Светлая", true, false}, ThemeCase{"Как в системе", false, true}}) {
        h.click_at(find_in("theme-row", ItemKind::Button, c.click)->rect.center());
        EXPECT_EQ(app->prefs.theme_override, c.override_on) << c.click;
        EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs));
        // Following the desktop again asks it on a worker; its answer comes
        // a few frames later.
        if (!c.override_on) {
            ASSERT_TRUE(run_until([&] { return !app->desktop_check; }, std::chrono::seconds(30)));
        }
        EXPECT_EQ(app->palette.dark, c.dark) << c.click << " (the test desktop is dark)";
        // The primary button is the clicked label while the override is on, otherwise "Как в
        // системе".
        EXPECT_EQ(primary_buttons("theme-row"),
                  std::vector<std::string>{std::string(c.override_on ? c.click : "Как в системе")})
            << c.click;
        // Theme clicks never change the language row's single primary button.
        EXPECT_EQ(primary_buttons("language-row").size(), 1u);
    }
}

TEST_F(SettingsTest, InEnglishTheCardTitleAndTheThemeHeadingBothReadAppearance) {
    show(WalletView{}, Tab::Settings);
    app->settings_section = SettingsSection::Appearance;
    // With true, the texts become the English ones checked below.
    set_language(*app, true);
    h.step(2);
    std::size_t appearance = 0;
    // Counts the labels in the appearance card that read exactly "Appearance": the card title and
    // the theme heading make 2.
    for (const auto* item : items_in("appearance-card", ItemKind::Label)) appearance += item->text == "Appearance";
    EXPECT_EQ(appearance, 2u);
    EXPECT_TRUE(h.has("Interface language"));
    EXPECT_TRUE(h.has("Follow system"));
    EXPECT_TRUE(h.has("Smooth transitions and animations"));
    EXPECT_TRUE(h.has("After 5 minutes of inactivity. Lock immediately with Ctrl+L."));
}

// Counts the renames onto ui.json in the data directory (save_prefs writes a
// temporary file and moves it over).
class PrefsWrites {
public:
    // The descriptor is non-blocking, so take() can drain the queue without waiting; both renames
    // into the folder and finished writes in it are watched.
    explicit PrefsWrites(const std::filesystem::path& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
        inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~PrefsWrites() { ::close(fd_); }
    int take() {
        int count = 0;
        // Aligned for inotify_event, since records are read in place from the buffer; 4096 bytes
        // holds several records per read.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // On the non-blocking descriptor an empty queue makes read fail, which ends the drain
            // and returns the count so far.
            if (n <= 0) return count;
            // Each record is the fixed header followed by `len` bytes of name, so the next record
            // starts after both.
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                // Events with len 0 concern the watched folder itself and have no name; only those
                // naming ui.json count, so a write to the temporary file does not.
                if (event->len > 0 && std::string_view(event->name) == "ui.json") ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    int fd_;
};

TEST_F(SettingsTest, EachAnimationsClickWritesUiJsonOnce) {
    show(WalletView{}, Tab::Settings);
    app->settings_section = SettingsSection::Appearance;
    h.step(2);
    // Watching starts after the first frames, so earlier writes are not counted.
    PrefsWrites writes(desktop.app_data());
    ASSERT_TRUE(app->prefs.animations);
    for (bool expected : {false, true, false}) {
        h.click(ItemKind::Checkbox, "Плавные переходы и анимации");
        // Five more frames after the click: a write repeated in them would push the count above 1.
        h.step(5);
        EXPECT_EQ(app->prefs.animations, expected);
        EXPECT_EQ(writes.take(), 1) << "one write for the click, none in the frames after";
        EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs));
        EXPECT_EQ(h.item(ItemKind::Checkbox, "Плавные переходы и анимации").selected, expected);
    }
    // Ten idle frames after the last click write nothing.
    h.step(10);
    EXPECT_EQ(writes.take(), 0);
}

TEST_F(SettingsTest, InEnglishNoCyrillicReachesTheScreen) {
    test::LanguageScope english{1};
    app->prefs.path = wallet_path("plain.orvane").string();
    show(WalletView{}, Tab::Settings);
    for (SettingsSection section : {SettingsSection::Wallet, SettingsSection::Storage, SettingsSection::Appearance}) {
        app->settings_section = section;
        h.step(3);
        // The advanced recovery rows are opened so their texts are checked too.
        if (section == SettingsSection::Wallet) open_advanced_recovery();
        EXPECT_EQ(cyrillic_on_screen(), std::vector<std::string>{}) << int(section);
    }
    // An error set in Russian is shown in its English form, with no Cyrillic left on screen.
    app->error_message = "Новые пароли не совпадают";
    h.step();
    EXPECT_TRUE(h.has("The new passwords do not match"));
    EXPECT_EQ(cyrillic_on_screen(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvane
