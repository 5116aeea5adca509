// The open form: the file, the password, Enter, and a wrong password.
#include <string>

#include "entry_fixture.hpp"
#include "entry_points.hpp"

namespace orvane {
namespace {

using gui::ItemKind;
using testing::APP_PASSWORD;
using testing::EntryTest;

// Clearing prefs.path first shows that typing into the file field is what fills it. Enter only
// submits from the password field.
TEST_F(EntryTest, EnterInThePasswordFieldOpensEnterInTheFileFieldDoesNot) {
    auto path = make_wallet_file();
    EXPECT_TRUE(h.has("С возвращением"));
    EXPECT_TRUE(h.has("Выберите файл и введите пароль."));
    app->prefs.path.clear();
    h.type_into("Файл кошелька", path.string());
    EXPECT_EQ(app->prefs.path, path.string());
    h.press(gui::Key::Enter);
    // No job has started, so Enter in the file field did not submit the form.
    EXPECT_FALSE(app->running_job.has_value()) << "Enter in the file field";

    h.type_into("Пароль", std::string(APP_PASSWORD));
    // The workers are held so the Open job stays running while the password buffer is checked.
    // This shows the buffer is wiped as soon as the job starts, before the job ends.
    testing::Gate& workers = hold_workers();
    h.press(gui::Key::Enter);
    ASSERT_EQ(app->running_job, JobKind::Open);
    EXPECT_TRUE(test::wiped(app->password));
    workers.open();
    // finish waits for the Open job. A view means the open succeeded, and error_message explains
    // why when it did not.
    finish(JobKind::Open);
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    finish_all_jobs();
    EXPECT_TRUE(app->synced) << app->error_message;
}

// A wrong password leaves no view, sets the fixed message and keeps the form in Open mode. A
// second try with the right password then clears the message.
TEST_F(EntryTest, TheOpenButtonOpensAndAWrongPasswordShowsTheCoresMessage) {
    auto path = make_wallet_file();
    app->prefs.path = path.string();
    h.step();
    h.type_into("Пароль", "not the password");
    testing::Gate& workers = hold_workers();
    h.click("Открыть кошелёк");
    ASSERT_EQ(app->running_job, JobKind::Open);
    workers.open();
    finish(JobKind::Open);
    EXPECT_FALSE(app->view.has_value());
    EXPECT_EQ(app->error_message, "Неверный пароль или повреждённый файл");
    // One more frame draws the failed form so that the message can be found on screen.
    h.step();
    EXPECT_TRUE(h.has("Неверный пароль или повреждённый файл")) << "shown at the end of the form";
    EXPECT_TRUE(test::wiped(app->password)) << "the field is empty afterwards";
    EXPECT_EQ(app->mode, OnboardingMode::Open);

    // The right password then opens it, and the error goes.
    h.type_into("Пароль", std::string(APP_PASSWORD));
    // The workers are not held this time, so finish alone carries the job to its end.
    h.click("Открыть кошелёк");
    finish(JobKind::Open);
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    EXPECT_TRUE(app->error_message.empty());
    finish_all_jobs();
}

// Opening a path that does not exist must fail without creating the wallet file or the lock file
// beside it.
TEST_F(EntryTest, AMissingFileIsReportedAndNothingIsCreated) {
    app->prefs.path = wallet_path("missing.orvane").string();
    h.step();
    h.type_into("Пароль", "whatever it is");
    h.click("Открыть кошелёк");
    finish(JobKind::Open);
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->error_message.empty());
    EXPECT_FALSE(std::filesystem::exists(wallet_path("missing.orvane")));
    EXPECT_FALSE(std::filesystem::exists(wallet_path("missing.lock"))) << "no lock file for a file that is not there";
}

// A wallet kept in a synced folder and opened through a link: the refresh
// saves into the file the link names, the link stays a link, and the open
// form proposes the link again.
TEST_F(EntryTest, AWalletOpenedThroughALinkIsSavedWhereTheLinkPoints) {
    // The real file is synced-w.orvane, and w.orvane is a symlink to it. prefs.path is set to the
    // link.
    const auto target = make_wallet_file({}, "synced-w.orvane");
    const auto link = wallet_path("w.orvane");
    std::filesystem::create_symlink(target, link);
    app->prefs.path = link.string();
    h.step();
    h.type_into("Пароль", std::string(APP_PASSWORD));
    h.click("Открыть кошелёк");
    finish(JobKind::Open);
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    finish_all_jobs();
    ASSERT_TRUE(app->synced) << app->error_message;
    EXPECT_EQ(app->prefs.path, link.string());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // After the jobs finish, no w.lock is left beside the link.
    EXPECT_FALSE(std::filesystem::exists(wallet_path("w.lock")));
    lock_wallet(*app);
    // The wallet is locked first, then the target is reopened directly. A non-zero last_sync shows
    // that the refresh wrote into it.
    auto reopened = open_wallet_file(target, APP_PASSWORD);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
    EXPECT_GT(reopened->vault.last_sync, 0u) << "the refresh saved into the target";
}

// After the switch to English, the open form, the restore form and the hardware column must each
// show no Cyrillic text.
TEST_F(EntryTest, EnglishOpenFormShowsNoCyrillic) {
    set_language(*app, true);
    h.step(2);
    EXPECT_TRUE(h.has("Welcome back"));
    EXPECT_TRUE(h.has("Open wallet"));
    EXPECT_TRUE(h.has("Ledger / Trezor"));
    EXPECT_TRUE(h.has("SELF-CUSTODY"));
    EXPECT_TRUE(h.has("Your Bitcoin.\nUnder your\ncontrol."));
    auto left = cyrillic_on_screen();
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    for (const char* mode : {"Восстановить", "Ledger / Trezor"}) {
        choose_mode(mode);
        h.step(2);
        left = cyrillic_on_screen();
        EXPECT_TRUE(left.empty()) << mode << ": " << ::testing::PrintToString(left);
    }
}

// The window tests click at fixed points of the window as it opens; each
// must lie well inside its item, on the road a user takes.
TEST_F(EntryTest, TheWindowTestsPointsLieOnTheirItems) {
    // This is the 1320×900 size that the window test asserts for its screenshot, so the fixed
    // points match between the two tests.
    h.set_screen({1320, 900});
    // Each call runs four frames, checks that the point lies more than 4 px inside every edge of
    // the item, then clicks there. Each call sees the screen the previous click led to, so the
    // order of the calls follows the road: password field, Create, Continue, then the seed
    // checkbox.
    auto expect_on = [&](testing::WindowPoint point, gui::ItemKind kind, std::string_view item) {
        h.step(4);
        gui::Rect rect = h.item(kind, item).rect;
        EXPECT_TRUE(point.x > rect.min.x + 4 && point.x < rect.max.x - 4 && point.y > rect.min.y + 4 &&
                    point.y < rect.max.y - 4)
            << item << " lies at (" << rect.min.x << ", " << rect.min.y << ")-(" << rect.max.x << ", " << rect.max.y
            << ")";
        h.click_at({static_cast<float>(point.x), static_cast<float>(point.y)});
    };
    expect_on(testing::OPEN_FORM_PASSWORD, gui::ItemKind::TextEdit, "Пароль");
    EXPECT_TRUE(h.item(gui::ItemKind::TextEdit, "Пароль").focused);
    expect_on(testing::CREATE_MODE_ENTRY, gui::ItemKind::Selectable, "Создать");
    EXPECT_EQ(app->mode, OnboardingMode::Create);
    expect_on(testing::CREATE_CONTINUE, gui::ItemKind::Button, "Продолжить");
    EXPECT_EQ(app->step, OnboardingStep::Seed);
    expect_on(testing::SHOW_SEED_CHECKBOX, gui::ItemKind::Checkbox, "Показать seed-фразу");
    EXPECT_TRUE(app->seed_visible);
}

}  // namespace
}  // namespace orvane
