// The frame's timing rules on the real application with the fake clock.
// A view without a session stands for an open wallet where no job is
// needed: a refresh it asks for is refused quietly for want of a session.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "app_fixture.hpp"
#include "core/amount.hpp"
#include "main/data_dir.hpp"
#include "main/desktop_check.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::EnvironmentScope;

// Its helpers place single frames at exact instants on the fake clock and wait for the desktop
// check that runs on a worker.
class FrameLoopTest : public AppTest {
protected:
    // A frame at `since` after `from`, on the fake clock.
    void frame_at(gui::Instant from, std::chrono::nanoseconds since) {
        // Times are absolute, measured from a reference instant, so the clock moves by whatever is
        // left. After a frame at start+200s, frame_at(start, 301s) advances 101s.
        h.advance((from + since).since_start - h.clock().now().since_start);
        h.frame_now();
    }
    gui::Instant now() { return h.clock().now(); }
    // Frames, the clock standing still, until the desktop's answer is applied.
    void finish_desktop_check() {
        // Waits up to 30 s for the worker's answer, which ends desktop_check once it is applied.
        ASSERT_TRUE(run_until([&] { return !app->desktop_check; }, 30s)) << "the desktop did not answer";
    }
};

TEST_F(FrameLoopTest, IdleLockNotAtExactlyThreeHundredSecondsButInTheFirstFramePast) {
    app->view.emplace();
    // The idle period counts from last_activity, not from the clock's start.
    gui::Instant start = app->last_activity;
    frame_at(start, 300s);
    EXPECT_TRUE(app->view.has_value()) << "exactly 300.000000000 s is not more than 300 s";
    // The first frame past 300 s, by a single nanosecond, locks: the rule is strictly more than
    // 300 s.
    frame_at(start, 300s + 1ns);
    EXPECT_FALSE(app->view.has_value());
    EXPECT_EQ(app->info_message, "Кошелёк заблокирован");
}

TEST_F(FrameLoopTest, IdleLockAlsoTakesASeedPhraseBeingTyped) {
    app->seed_phrase = SecretBuffer::from(testing::TEST_PHRASE);
    app->mode = OnboardingMode::Restore;
    gui::Instant start = app->last_activity;
    frame_at(start, 300s);
    EXPECT_FALSE(app->seed_phrase.empty());
    // At 301 s the lock takes the phrase being typed and returns the form to Open.
    frame_at(start, 301s);
    EXPECT_TRUE(test::wiped(app->seed_phrase));
    EXPECT_EQ(app->mode, OnboardingMode::Open);
    EXPECT_EQ(app->info_message, "Кошелёк заблокирован");
}

TEST_F(FrameLoopTest, NoIdleLockWithNothingToGuard) {
    gui::Instant start = app->last_activity;
    // With no view and no seed phrase there is nothing to guard, so an hour passes without a lock
    // message.
    frame_at(start, 3600s);
    EXPECT_TRUE(app->info_message.empty());
}

TEST_F(FrameLoopTest, InputPostponesTheIdleLock) {
    app->view.emplace();
    gui::Instant start = app->last_activity;
    frame_at(start, 200s);
    // Input moves last_activity to the frame's time, at least start+200s.
    h.move_to(gui::Vec2{600, 500});
    gui::Instant moved = app->last_activity;
    EXPECT_GE(moved, start + 200s);
    // 301 s after start is only about 101 s after the move, so the wallet stays open.
    frame_at(start, 301s);
    EXPECT_TRUE(app->view.has_value());
    // The lock now counts from the move and fires at its first frame past 300 s.
    frame_at(moved, 300s + 1ns);
    EXPECT_FALSE(app->view.has_value());
}

TEST_F(FrameLoopTest, CtrlLLocksAtOnce) {
    app->view.emplace();
    // Ctrl+L locks within the frame that handles the key, with no wait for the idle period.
    h.press(gui::Key::L, {.ctrl = true});
    EXPECT_FALSE(app->view.has_value());
    EXPECT_EQ(app->info_message, "Кошелёк заблокирован");
}

TEST_F(FrameLoopTest, RefreshEverySixtySecondsCountedFromTheLastRequest) {
    app->view.emplace();
    gui::Instant start = app->last_sync;
    frame_at(start, 60s);
    EXPECT_EQ(app->last_sync, start) << "exactly 60 s is not more than 60 s";
    // The request at 60 s plus 1 ns moves last_sync even though it is refused, so the period
    // counts from the request and not from a reply.
    frame_at(start, 60s + 1ns);
    gui::Instant requested = app->last_sync;
    EXPECT_EQ(requested, now());
    EXPECT_FALSE(app->running_job) << "without a session the refresh is refused quietly";
    frame_at(requested, 60s);
    EXPECT_EQ(app->last_sync, requested);
    // 61 s after the last request is past the 60 s period, so another request goes in.
    frame_at(requested, 61s);
    EXPECT_EQ(app->last_sync, now());
}

TEST_F(FrameLoopTest, NoRefreshWithoutAWalletOrWithAPaymentUnderReview) {
    gui::Instant start = app->last_sync;
    // With no wallet open no request goes in, however long it has been.
    frame_at(start, 120s);
    EXPECT_EQ(app->last_sync, start) << "no wallet open";
    app->view.emplace();
    app->prepared.emplace();
    // A prepared payment holds back the refresh even though it is long overdue.
    frame_at(start, 290s);
    EXPECT_EQ(app->last_sync, start) << "a payment under review";
    app->prepared.reset();
    // Once the review is gone, the overdue refresh goes in on the very next frame.
    frame_at(start, 291s);
    EXPECT_EQ(app->last_sync, now());
}

TEST_F(FrameLoopTest, ARefreshResultRestartsThePeriod) {
    app->view.emplace();
    gui::Instant start = app->last_sync;
    frame_at(start, 30s);
    // A refresh that failed: the reply handling counts from it.
    ASSERT_TRUE(start_free_job(*app, JobKind::Refresh, [] {
        return JobReply{std::nullopt, std::unexpected(std::string("connection refused"))};
    }));
    finish(JobKind::Refresh);
    gui::Instant result = app->last_sync;
    EXPECT_EQ(result, now());
    EXPECT_FALSE(app->synced);
    // The raw "connection refused" is shown as the translated no-network message.
    EXPECT_EQ(app->error_message, "Нет доступа к сети. Проверьте интернет — подключение повторится автоматически.");
    // 61 s after start is only about 31 s after the result, which now sets the period.
    frame_at(start, 61s);
    EXPECT_EQ(app->last_sync, result);
    frame_at(result, 60s + 1ns);
    EXPECT_EQ(app->last_sync, now());
}

TEST_F(FrameLoopTest, TheDesktopIsAskedAgainThreeWholeSecondsAfterTheLastAnswer) {
    // The fixture starts dark, so the light answer below shows as a change.
    ASSERT_TRUE(app->prefs.dark);
    gui::Instant start = app->last_system_check;
    // The desktop is made to report a light side; the later "15;0" brings dark back.
    EnvironmentScope::set("COLORFGBG", "0;15");
    frame_at(start, 2999ms);
    EXPECT_FALSE(app->desktop_check.has_value()) << "2.999 s is not yet 3 whole seconds";
    // Here the check fires at exactly 3 s, while the idle lock and the refresh both need strictly
    // more than their period.
    frame_at(start, 3s);
    ASSERT_TRUE(app->desktop_check.has_value());
    finish_desktop_check();
    EXPECT_FALSE(app->prefs.dark);
    EXPECT_EQ(app->palette, Palette::for_theme(false));
    ASSERT_TRUE(h.last_output().title.has_value()) << "a change sends the title again";
    EXPECT_EQ(*h.last_output().title, "Orvane · Bitcoin-кошелёк");
    gui::Instant checked = app->last_system_check;
    EXPECT_EQ(checked, now()) << "the next check counts from the answer";
    EnvironmentScope::set("COLORFGBG", "15;0");
    frame_at(checked, 2999ms);
    EXPECT_FALSE(app->desktop_check.has_value());
    frame_at(checked, 3s);
    finish_desktop_check();
    EXPECT_TRUE(app->prefs.dark);
    // Following the desktop changes prefs in memory only; no prefs file is written.
    EXPECT_FALSE(std::filesystem::exists(prefs_file())) << "the re-check saves nothing";
}

TEST_F(FrameLoopTest, ASlowDesktopIsAskedOnceAtATimeWhileTheFramesGoOn) {
    std::filesystem::path runs = desktop.home() / "runs";
    // Each run of the settings program is logged, then takes its time.
    std::string slow = "echo run >> '" + runs.string() + "'; sleep 0.4; echo \"'prefer-light'\"";
    desktop.gsettings(slow, "exit 1");
    gui::Instant start = app->last_system_check;
    frame_at(start, 3s);
    ASSERT_TRUE(app->desktop_check.has_value());
    // However far the clock runs while the program answers, no second one starts.
    for (int i = 1; i <= 5; ++i) frame_at(start, 3s + i * 10s);
    EXPECT_TRUE(app->prefs.dark) << "the answer is not in yet";
    finish_desktop_check();
    EXPECT_FALSE(app->prefs.dark);
    // A single line in the log shows that the program started only once.
    EXPECT_EQ(testing::read_text(runs), "run\n");
    gui::Instant answered = app->last_system_check;
    EXPECT_EQ(answered, now());
    frame_at(answered, 2999ms);
    EXPECT_FALSE(app->desktop_check.has_value());
    frame_at(answered, 3s);
    finish_desktop_check();
    EXPECT_EQ(testing::read_text(runs), "run\nrun\n");
}

TEST_F(FrameLoopTest, APickMadeWhileTheDesktopIsAskedWins) {
    std::string slow = "sleep 0.4; echo \"'prefer-light'\"";
    desktop.gsettings(slow, "exit 1");
    frame_at(app->last_system_check, 3s);
    ASSERT_TRUE(app->desktop_check.has_value());
    // The user picks dark while the older question runs, and theme_override marks the pick.
    set_theme(*app, true);
    finish_desktop_check();
    EXPECT_TRUE(app->prefs.dark) << "the user's pick is not undone by an older question";
    EXPECT_TRUE(app->prefs.theme_override);
}

// Giving a side back to the desktop asks it at once, on the worker: the clock
// stands still here, so nothing waits for the 3 s of the periodic check.
TEST_F(FrameLoopTest, FollowingTheSystemAgainAsksTheDesktopAtOnce) {
    // A desktop that answers light after 60 ms and speaks English.
    desktop.gsettings("sleep 0.06; echo \"'prefer-light'\"", "exit 1");
    EnvironmentScope::set("LANG", "en_US.UTF-8");
    const struct {
        const char* side;
        void (*pick)(WalletApp&);
        void (*follow)(WalletApp&);
    } cases[] = {
        {"theme", [](WalletApp& a) { set_theme(a, true); }, [](WalletApp& a) { follow_system_theme(a); }},
        {"language", [](WalletApp& a) { set_language(a, false); }, [](WalletApp& a) { follow_system_language(a); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        // Each case starts with both sides picked, so only the side that follows the desktop again
        // is asked.
        set_theme(*app, true);
        set_language(*app, false);
        c.pick(*app);
        h.frame_now();
        // With both sides picked, a frame starts no check.
        ASSERT_FALSE(app->desktop_check.has_value());
        c.follow(*app);
        ASSERT_TRUE(app->desktop_check.has_value()) << "the desktop is asked at once";
        // The choice itself is kept at once; the answer is not in yet.
        Prefs saved = load_prefs(data_dir());
        EXPECT_FALSE(c.side == std::string_view("theme") ? saved.theme_override : saved.language_override);
        EXPECT_TRUE(app->prefs.dark);
        EXPECT_FALSE(app->prefs.english);
        finish_desktop_check();
        if (c.side == std::string_view("theme")) {
            EXPECT_FALSE(app->prefs.dark);
            EXPECT_EQ(app->palette, Palette::for_theme(false));
            EXPECT_FALSE(app->prefs.english) << "the picked language is not asked";
        } else {
            EXPECT_TRUE(app->prefs.english);
            EXPECT_TRUE(ui_language_is_english());
            ASSERT_TRUE(h.last_output().title.has_value());
            EXPECT_EQ(*h.last_output().title, "Orvane · Bitcoin Wallet");
            EXPECT_TRUE(app->prefs.dark) << "the picked theme is not asked";
        }
        // Applying the answer leaves the saved prefs as the choice wrote them.
        EXPECT_EQ(load_prefs(data_dir()), saved) << "the answer saves nothing";
    }
}

// A settings program that never answers holds no frame: the choice returns
// at once and the frames go on while it runs, up to its time limit.
TEST_F(FrameLoopTest, AHangingDesktopHoldsNoFrameWhenTheUserFollowsItAgain) {
    std::filesystem::path runs = desktop.home() / "runs";
    // Both commands hang, so only the program's time limit ends the check.
    desktop.gsettings("echo run >> '" + runs.string() + "'; exec sleep 1000", "exec sleep 1000");
    set_theme(*app, false);
    follow_system_theme(*app);
    EXPECT_FALSE(app->prefs.theme_override);
    ASSERT_TRUE(app->desktop_check.has_value());
    ASSERT_TRUE(run_until([&] { return testing::read_text(runs) == "run\n"; }, 10s))
        << "the settings program was not asked";
    // Twenty frames return while the program still runs; none of them waits for it.
    for (int i = 0; i < 20; ++i) h.frame_now();
    EXPECT_TRUE(app->desktop_check.has_value()) << "the settings program still runs";
    EXPECT_FALSE(app->prefs.dark) << "nothing answered yet";
    finish_desktop_check();
    // Once the time limit ends the check with no answer, the theme falls back to dark.
    EXPECT_TRUE(app->prefs.dark) << "no answer: the default, dark";
}

// The user gives the language back while the desktop is being asked for the
// theme alone: that question cannot answer for the language, so another
// follows as soon as it ends, without the 3 s wait.
TEST_F(FrameLoopTest, AChoiceMadeWhileTheDesktopIsAskedIsAskedAgain) {
    std::filesystem::path runs = desktop.home() / "runs";
    desktop.gsettings("echo run >> '" + runs.string() + "'; sleep 0.3; echo \"'prefer-dark'\"", "exit 1");
    // With the language picked, the periodic check asks only for the theme.
    set_language(*app, false);
    frame_at(app->last_system_check, 3s);
    ASSERT_TRUE(app->desktop_check.has_value());
    EnvironmentScope::set("LANG", "en_US.UTF-8");
    follow_system_language(*app);
    // The language is asked after the running theme check ends, with no 3 s wait.
    ASSERT_TRUE(run_until([&] { return app->prefs.english; }, 30s)) << "the language was never asked";
    EXPECT_TRUE(ui_language_is_english());
    finish_desktop_check();
    // Two lines in the log: the first question and the one that followed it.
    EXPECT_EQ(testing::read_text(runs), "run\nrun\n");
}

TEST_F(FrameLoopTest, TheLanguageFollowsTheDesktopUnlessPicked) {
    gui::Instant start = app->last_system_check;
    EnvironmentScope::set("LANG", "en_US.UTF-8");
    frame_at(start, 3s);
    finish_desktop_check();
    EXPECT_TRUE(app->prefs.english);
    EXPECT_TRUE(ui_language_is_english());
    ASSERT_TRUE(h.last_output().title.has_value());
    EXPECT_EQ(*h.last_output().title, "Orvane · Bitcoin Wallet");
    // The user picks Russian, and it holds against an English LANG at the next check.
    set_language(*app, false);
    EnvironmentScope::set("LANG", "en_US.UTF-8");
    frame_at(app->last_system_check, 3s);
    finish_desktop_check();
    EXPECT_FALSE(app->prefs.english) << "a picked language is never re-detected";
}

TEST_F(FrameLoopTest, EveryFrameAsksForTheNextAfterAQuarterSecond) {
    // Animations are off, so no fade asks for extra frames.
    app->prefs.animations = false;
    for (int i = 0; i < 5; ++i) {
        h.step();
        ASSERT_TRUE(h.last_output().repaint_at.has_value());
        EXPECT_LE(*h.last_output().repaint_at, now() + 250ms);
    }
    // Nothing else moving, it is exactly the quarter second.
    h.move_away();
    h.step(3);
    EXPECT_EQ(*h.last_output().repaint_at, now() + 250ms);
}

// The central panel's opacity as the frame drew it.
float central_opacity(const test::GuiHarness& h) {
    for (const auto& item : h.log().items()) {
        if (item.kind == gui::ItemKind::TextEdit && item.scope.find("central") != std::string_view::npos) {
            return item.opacity;
        }
    }
    ADD_FAILURE() << "no field in the central panel:\n" << h.describe();
    return -1;
}

TEST_F(FrameLoopTest, TheScreenFadesInAfterEveryChangeButNotALanguageChange) {
    // 500 ms lets any earlier fade finish, so the panel starts fully opaque.
    h.run_for(500ms);
    ASSERT_FLOAT_EQ(central_opacity(h), 1.0f);
    app->tab = Tab::Settings;
    h.frame_now();
    EXPECT_EQ(app->screen_changed_at, now());
    // The fade starts at a quarter of full opacity in the frame that sees the change.
    EXPECT_FLOAT_EQ(central_opacity(h), 0.25f);
    EXPECT_EQ(*h.last_output().repaint_at, now() + 16ms) << "the fade asks for 60 frames a second while it runs";
    h.advance(100ms);
    h.frame_now();
    // After 100 ms the opacity is 0.25 + 0.75 × 0.875 = 0.90625; by 200 ms it is full.
    EXPECT_FLOAT_EQ(central_opacity(h), 0.25f + 0.75f * 0.875f);
    EXPECT_EQ(*h.last_output().repaint_at, now() + 16ms);
    h.advance(100ms);
    h.frame_now();
    EXPECT_FLOAT_EQ(central_opacity(h), 1.0f);
    h.move_away();
    h.step(2);
    EXPECT_EQ(*h.last_output().repaint_at, now() + 250ms) << "a finished fade asks for no more frames";

    struct Change {
        const char* what;
        std::function<void()> apply;
        bool restarts;
    };
    // Of these changes only the language leaves screen_changed_at alone; every other one restarts
    // the fade.
    const std::vector<Change> changes = {
        {"tab", [&] { app->tab = Tab::Receive; }, true},
        {"mode", [&] { app->mode = OnboardingMode::Restore; }, true},
        {"step", [&] { app->step = OnboardingStep::Seed; }, true},
        {"section", [&] { app->settings_section = SettingsSection::Appearance; }, true},
        {"theme", [&] { set_theme(*app, false); }, true},
        {"language", [&] { set_language(*app, true); }, false},
        {"review", [&] { app->prepared.emplace(); }, true},
        {"review closed", [&] { app->prepared.reset(); }, true},
        {"wallet opened", [&] { app->view.emplace(); }, true},
        {"wallet closed", [&] { app->view.reset(); }, true},
    };
    for (const Change& change : changes) {
        // Each change starts from a settled screen, so `before` holds the last change's time.
        h.run_for(500ms);
        gui::Instant before = app->screen_changed_at;
        change.apply();
        h.frame_now();
        if (change.restarts) {
            EXPECT_EQ(app->screen_changed_at, now()) << change.what;
        } else {
            EXPECT_EQ(app->screen_changed_at, before) << change.what;
        }
    }
}

TEST_F(FrameLoopTest, TheScreenKeyNamesWhatTheUserSees) {
    app->prefs.dark = true;
    app->view.emplace();
    // The key joins tab, mode, step, settings section, dark, whether a view is open and whether a
    // payment is prepared. Hardware mode, the Password step and the Storage section give 3, 3 and
    // 1 below.
    EXPECT_EQ(screen_key(*app), "Overview-0-0-0-true-true-false");
    app->tab = Tab::Send;
    app->mode = OnboardingMode::Hardware;
    app->step = OnboardingStep::Password;
    app->settings_section = SettingsSection::Storage;
    app->prefs.dark = false;
    app->view.reset();
    app->prepared.emplace();
    EXPECT_EQ(screen_key(*app), "Send-3-3-1-false-false-true");
}

TEST_F(FrameLoopTest, WithAnimationsOffTheScreenIsOpaqueAtOnce) {
    app->prefs.animations = false;
    h.run_for(100ms);
    app->tab = Tab::Activity;
    h.frame_now();
    EXPECT_FLOAT_EQ(central_opacity(h), 1.0f);
    // The style's animation time is 0 with animations off and 0.15 s with them on.
    EXPECT_EQ(h.ctx().style().animation_time, 0.0f);
    app->prefs.animations = true;
    h.frame_now();
    EXPECT_EQ(h.ctx().style().animation_time, 0.15f);
}

TEST_F(FrameLoopTest, TheDetailsWindowClosesWithoutItsRowAndOnEscape) {
    app->view.emplace();
    HistoryRow row;
    // A txid of 64 characters, as a row carries. The selected id matches no row, so the frame
    // clears the selection.
    row.txid = std::string(64, 'a');
    app->view->history.push_back(row);
    app->selected_txid = std::string(64, 'b');
    h.frame_now();
    EXPECT_FALSE(app->selected_txid.has_value()) << "no row carries that id";
    app->selected_txid = row.txid;
    h.frame_now();
    EXPECT_TRUE(app->selected_txid.has_value());
    EXPECT_NE(h.find(gui::ItemKind::Window, "Детали транзакции"), nullptr) << h.describe();
    h.press(gui::Key::Escape);
    EXPECT_FALSE(app->selected_txid.has_value());
}

// ---- the dispatch ----

TEST_F(FrameLoopTest, WhileAJobRunsTheSpinnersAskForAboutFifteenFramesASecond) {
    // Animations are off, so only the spinners ask for frames.
    app->prefs.animations = false;
    std::latch release(1);
    ASSERT_TRUE(start_free_job(*app, JobKind::Open, [&release] {
        release.wait();
        return JobReply{std::nullopt, std::unexpected(std::string("stopped"))};
    }));
    h.move_away();
    for (int i = 0; i < 3; ++i) {
        h.advance(66ms);
        h.frame_now();
        ASSERT_FALSE(h.items(gui::ItemKind::Spinner).empty()) << h.describe();
        ASSERT_TRUE(h.last_output().repaint_at.has_value());
        // Each frame asks for the next one 66 ms later, about fifteen frames a second.
        EXPECT_EQ(*h.last_output().repaint_at, now() + 66ms);
    }
    release.count_down();
    finish(JobKind::Open);
    h.step(2);
    EXPECT_TRUE(h.items(gui::ItemKind::Spinner).empty());
    EXPECT_EQ(*h.last_output().repaint_at, now() + 250ms) << "no spinner, no spinner frames";
}

TEST_F(FrameLoopTest, AWorkerThatRepliedWakesTheWindowSoTheReplyIsDrawnAtOnce) {
    std::atomic<int> wakes{0};
    // The waker counts calls from the worker. It is replaced at the end because it captures a
    // local variable.
    h.ctx().set_waker([&wakes] { ++wakes; });
    std::latch release(1);
    ASSERT_TRUE(start_free_job(*app, JobKind::RequestXpub, [&release] {
        release.wait();
        return JobReply{std::nullopt, std::unexpected(std::string("stopped"))};
    }));
    h.frame_now();
    EXPECT_EQ(wakes.load(), 0) << "no wake-up before the reply";
    release.count_down();
    wait_for_workers();
    // The reply wakes the window exactly once.
    EXPECT_EQ(wakes.load(), 1);
    h.frame_now();
    EXPECT_FALSE(app->running_job.has_value()) << "the frame it woke applies the reply";
    h.ctx().set_waker([] {});
}

TEST_F(FrameLoopTest, AnActionAskedForWhileAJobRunsIsLost) {
    std::latch release(1);
    ASSERT_TRUE(start_free_job(*app, JobKind::RequestXpub, [&release] {
        release.wait();
        return JobReply{std::nullopt, std::unexpected(std::string("stopped"))};
    }));
    // A pending action that arrives while a job runs is dropped, not queued.
    app->pending_action = JobKind::Refresh;
    h.frame_now();
    EXPECT_FALSE(app->pending_action.has_value());
    EXPECT_EQ(app->running_job, JobKind::RequestXpub);
    release.count_down();
    finish(JobKind::RequestXpub);
    EXPECT_FALSE(app->pending_action.has_value()) << "nothing was queued meanwhile";
}

TEST_F(FrameLoopTest, AnUnparsableAmountShowsTheParsersMessageAndStartsNothing) {
    // A real session is needed because the amount is parsed only for an open wallet.
    auto session = create_seed_wallet(wallet_path(), testing::APP_PASSWORD, testing::TEST_PHRASE, testing::TEST_DEPTH);
    ASSERT_TRUE(session.has_value());
    app->session.emplace(std::move(*session));
    app->view = build_wallet_view(*app->session);
    app->recipient = testing::FOREIGN_ADDRESS;
    app->amount_text = "12,5.3x";
    app->pending_action = JobKind::Prepare;
    h.frame_now();
    auto expected = parse_amount("12,5.3x", true);
    ASSERT_FALSE(expected.has_value());
    // The message shown is the parser's own, with no added text.
    EXPECT_EQ(app->error_message, expected.error().message());
    EXPECT_FALSE(app->running_job.has_value());
    EXPECT_TRUE(app->session.has_value());
    EXPECT_EQ(app->amount_text, "12,5.3x") << "the form keeps its inputs";
}

TEST_F(FrameLoopTest, SendAllIgnoresTheAmountText) {
    auto session = create_seed_wallet(wallet_path(), testing::APP_PASSWORD, testing::TEST_PHRASE, testing::TEST_DEPTH);
    ASSERT_TRUE(session.has_value());
    app->session.emplace(std::move(*session));
    app->view = build_wallet_view(*app->session);
    app->recipient = testing::FOREIGN_ADDRESS;
    app->amount_text = "not a number";
    app->send_all = true;
    app->pending_action = JobKind::Prepare;
    // An empty wallet's payment fails at once: its reply could come within
    // the frame that starts it.
    testing::Gate& workers = hold_workers();
    h.frame_now();
    EXPECT_EQ(app->running_job, JobKind::Prepare);
    workers.open();
    finish(JobKind::Prepare);
    // An empty wallet cannot pay all it holds; the amount text played no part.
    EXPECT_FALSE(app->error_message.empty());
    // The error comes from paying out an empty wallet, not from parsing the amount text.
    EXPECT_NE(app->error_message, parse_amount("not a number", true).error().message());
}

TEST_F(FrameLoopTest, SignAndBroadcastTakesThePaymentOutOfReview) {
    // Without a session the start is refused and the payment discarded.
    app->view.emplace();
    app->prepared.emplace();
    app->review_confirmed = true;
    app->pending_action = JobKind::SignAndBroadcast;
    h.frame_now();
    // The refused start drops the prepared payment.
    EXPECT_FALSE(app->prepared.has_value());
    EXPECT_FALSE(app->running_job.has_value());
    // Nothing under review: nothing happens.
    app->pending_action = JobKind::SignAndBroadcast;
    h.frame_now();
    EXPECT_FALSE(app->running_job.has_value());
}

TEST_F(FrameLoopTest, JobsThatScreensStartThemselvesAreNotPendingActions) {
    app->view.emplace();
    // These kinds are cleared from pending_action and start no job, even with a view open.
    for (JobKind kind : {JobKind::Open, JobKind::Create, JobKind::CreateHardware, JobKind::RequestXpub, JobKind::Backup,
                         JobKind::ChangePassword}) {
        app->pending_action = kind;
        h.frame_now();
        EXPECT_FALSE(app->pending_action.has_value());
        EXPECT_FALSE(app->running_job.has_value()) << int(kind);
    }
}

}  // namespace
}  // namespace orvane
