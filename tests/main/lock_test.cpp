// Locking while a job runs, jobs that end without replying, workers that
// cannot be started or never return.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "main/app_main.hpp"
#include "main/jobs.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::APP_PASSWORD;
using testing::AppTest;

class LockTest : public AppTest {
protected:
    // Whether the wallet file's lock is free now (taken and given back at once).
    bool lock_file_free() { return acquire_wallet_lock(wallet_path()).has_value(); }

    void submit_open() {
        app->prefs.path = wallet_path().string();
        app->password = SecretBuffer::from(APP_PASSWORD);
        submit_open_wallet(*app);
        finish(JobKind::Open);
    }
};

// A refresh waiting on a server that does not answer: the lock returns at
// once, and the abandoned job's connection is shut down with it, so the job
// lets go of the wallet at once instead of when its attempts run out. Each
// Open the user makes meanwhile is refused in the words of this process's
// abandoned job, never those of another process.
TEST_F(LockTest, LockingDuringASlowRefreshLetsTheWalletOpenAgainWithinThreeSeconds) {
    auto path = make_wallet_file();
    for (auto& lock : lock_cases()) {
        SCOPED_TRACE(lock.name);
        testing::Gate& servers = hold_servers();
        submit_open();
        ASSERT_EQ(app->running_job, JobKind::Refresh);
        ASSERT_TRUE(run_until([&] { return servers.waiting() > 0; })) << "the refresh never reached a server";

        const auto locked_at = std::chrono::steady_clock::now();
        lock.lock();
        EXPECT_LT(std::chrono::steady_clock::now() - locked_at, 10s) << "the lock does not wait for the worker";
        EXPECT_FALSE(app->view.has_value());
        EXPECT_FALSE(app->running_job.has_value());
        EXPECT_FALSE(app->job_receiver.has_value());
        EXPECT_EQ(app->info_message, "Кошелёк заблокирован");
        EXPECT_NE(h.find(gui::ItemKind::Panel, "entry-header"), nullptr) << "the entry screen shows at once";

        // The user opens the file again, and again, until it opens.
        std::optional<std::chrono::steady_clock::duration> opened_after;
        while (std::chrono::steady_clock::now() - locked_at < 10s) {
            const auto submitted = std::chrono::steady_clock::now();
            submit_open();
            if (app->view) {
                opened_after = submitted - locked_at;
                break;
            }
            EXPECT_EQ(app->error_message, WALLET_HELD_BY_ABANDONED_JOB);
            run_frames_for(50ms);
        }
        ASSERT_TRUE(opened_after.has_value()) << "the wallet did not open again: " << app->error_message;
        EXPECT_LT(*opened_after, 3s);
        EXPECT_NE(app->info_message, "Баланс и история обновлены") << "the late reply is never applied";
        // The refresh the reopened wallet starts waits at the same servers.
        lock_wallet(*app);
        servers.open();
        ASSERT_TRUE(run_until([&] { return running_workers() == 0; }));
    }
}

// The same when the window closes: the job's network work ends with it.
TEST_F(LockTest, ClosingTheWindowEndsASlowRefreshAtOnce) {
    make_wallet_file();
    testing::Gate& servers = hold_servers();
    submit_open();
    ASSERT_EQ(app->running_job, JobKind::Refresh);
    ASSERT_TRUE(run_until([&] { return servers.waiting() > 0; })) << "the refresh never reached a server";
    const auto closed_at = std::chrono::steady_clock::now();
    app.reset();
    while (running_workers() > 0 && std::chrono::steady_clock::now() - closed_at < 10s)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(running_workers(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 2s);
    EXPECT_TRUE(lock_file_free());
    app = new_wallet_app(h.ctx());
}

// An abandoned job that waits on something no lock can cut short still
// holds the wallet; an Open says that it is this process's own job, and
// once the job has ended the wallet opens.
TEST_F(LockTest, AnOpenWhileTheAbandonedJobStillHoldsTheWalletSaysSo) {
    auto path = make_wallet_file();
    submit_open();
    finish_all_jobs();
    // Static: the worker may still be leaving it when the test ends.
    static testing::Gate worker;
    worker.close();
    struct OpenAtTheEnd {
        ~OpenAtTheEnd() { worker.open(); }
    } open_at_the_end;
    ASSERT_TRUE(start_session_job(*app, JobKind::NewAddress, [](WalletSession session) {
        worker.wait();
        return job_new_address(std::move(session));
    }));
    ASSERT_TRUE(run_until([&] { return worker.waiting() > 0; }));
    h.press(gui::Key::L, {.ctrl = true});
    ASSERT_FALSE(app->view.has_value());

    submit_open();
    EXPECT_EQ(app->error_message, WALLET_HELD_BY_ABANDONED_JOB);
    EXPECT_FALSE(app->view.has_value());

    // The abandoned job still does its work (the address it reveals is
    // saved), then lets go; its reply is never applied.
    const std::string before = testing::read_text(path);
    worker.open();
    ASSERT_TRUE(run_until([&] { return running_workers() == 0; }));
    EXPECT_TRUE(lock_file_free()) << "the worker tore its session down";
    EXPECT_NE(testing::read_text(path), before);
    h.step(5);
    EXPECT_FALSE(app->view.has_value()) << "the late reply is never applied";
    EXPECT_NE(app->info_message, "Новый адрес сохранён");
    submit_open();
    EXPECT_TRUE(app->view.has_value()) << app->error_message;
    finish_all_jobs();
}

TEST_F(LockTest, AWorkerThatNeverReturnsDoesNotHoldTheWindow) {
    make_wallet_file();
    testing::Gate& servers = hold_servers();
    submit_open();
    ASSERT_TRUE(run_until([&] { return servers.waiting() > 0; }));
    // Frames go on while the job hangs: time passes, the busy label counts.
    for (int i = 0; i < 20; ++i) h.step();
    EXPECT_EQ(app->running_job, JobKind::Refresh);
    EXPECT_TRUE(app->view.has_value());
    // Actions asked for meanwhile are dropped, the lock button works.
    app->pending_action = JobKind::NewAddress;
    h.step();
    EXPECT_FALSE(app->pending_action.has_value());
    h.click("Заблокировать");
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->running_job.has_value());
}

TEST_F(LockTest, AnOperationThatThrowsIsAnInterruptedJob) {
    auto path = make_wallet_file();
    submit_open();
    finish_all_jobs();
    std::string before = testing::read_text(path);
    ASSERT_TRUE(start_session_job(
        *app, JobKind::Refresh, [](WalletSession) -> JobReply { throw std::runtime_error("the operation gave up"); }));
    EXPECT_FALSE(app->session.has_value());
    finish(JobKind::Refresh);
    EXPECT_EQ(app->error_message, INTERRUPTED_MESSAGE);
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->session.has_value());
    EXPECT_FALSE(app->job_receiver.has_value());
    EXPECT_NE(h.find(gui::ItemKind::Panel, "entry-header"), nullptr);
    // The session went down in the worker, before the channel closed.
    EXPECT_TRUE(lock_file_free());
    EXPECT_EQ(testing::read_text(path), before);
    submit_open();
    EXPECT_TRUE(app->view.has_value()) << app->error_message;
    finish_all_jobs();
}

// A payment under review belongs to the session it was built in: an
// interrupted job drops it with its tick, and so does a newly opened wallet,
// which must never be offered to sign another wallet's payment.
TEST_F(LockTest, NoPaymentUnderReviewOutlivesItsSession) {
    make_wallet_file({50'000});
    submit_open();
    finish_all_jobs();
    app->prepared.emplace();
    app->review_confirmed = true;
    ASSERT_TRUE(start_session_job(*app, JobKind::NewAddress, [](WalletSession) -> JobReply {
        throw std::runtime_error("the operation gave up");
    }));
    finish(JobKind::NewAddress);
    ASSERT_EQ(app->error_message, INTERRUPTED_MESSAGE);
    EXPECT_FALSE(app->prepared.has_value());
    EXPECT_FALSE(app->review_confirmed);

    // However one was left behind, the next wallet opens without it, and its
    // periodic refresh is not held back by it.
    app->prepared.emplace();
    app->review_confirmed = true;
    submit_open();
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    EXPECT_FALSE(app->prepared.has_value());
    EXPECT_FALSE(app->review_confirmed);
    finish_all_jobs();
    h.advance(61s);
    h.step();
    EXPECT_EQ(app->running_job, JobKind::Refresh);
    finish_all_jobs();
}

void refuse_threads(std::move_only_function<void()>&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST_F(LockTest, AThreadThatCannotStartEndsTheJobAsInterrupted) {
    auto path = make_wallet_file();
    submit_open();
    finish_all_jobs();
    WorkerLauncher counting = set_worker_launcher(refuse_threads);
    app->pending_action = JobKind::NewAddress;
    h.frame_now();
    set_worker_launcher(counting);
    // The start went through, the worker never ran: the next poll sees it.
    EXPECT_EQ(app->running_job, JobKind::NewAddress);
    h.frame_now();
    EXPECT_FALSE(app->running_job.has_value());
    EXPECT_EQ(app->error_message, INTERRUPTED_MESSAGE);
    EXPECT_FALSE(app->view.has_value());
    EXPECT_TRUE(lock_file_free()) << "the session was released with the task";
    submit_open();
    EXPECT_TRUE(app->view.has_value()) << app->error_message;
    finish_all_jobs();
}

TEST_F(LockTest, TheFrameOfTheLockShowsTheEntryScreenWhereItStays) {
    // A short window, scrolled down the wallet screen: the screen after the
    // lock is laid out with that scroll and those sizes unless the frame
    // is laid out again before it is shown. A click on the screen the user
    // sees must land where the next frames keep the target.
    h.set_screen(WINDOW_MIN_INNER_SIZE);
    make_wallet_file({50'000});
    submit_open();
    finish_all_jobs();
    app->tab = Tab::Settings;
    h.step(2);
    h.scroll_at({600, 400}, -20);
    h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::LeftControl), true, {.ctrl = true}));
    h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::L), true, {.ctrl = true}));
    h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::L), false, {.ctrl = true}));
    h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::LeftControl), false, {}));
    for (int i = 0; i < 8 && app->view; ++i) h.step();
    ASSERT_FALSE(app->view.has_value()) << "Ctrl+L did not lock";
    const std::vector<gui::ItemRecord> first(h.log().items().begin(), h.log().items().end());
    h.step(3);
    for (std::string_view text : {"Открыть", "Восстановить", "Открыть кошелёк"}) {
        const auto shown = std::find_if(first.begin(), first.end(), [&](const auto& r) { return r.text == text; });
        ASSERT_NE(shown, first.end()) << text << " is not in the frame of the lock";
        EXPECT_EQ(shown->rect, h.item(text).rect) << text << "\n" << h.describe();
    }
}

TEST_F(LockTest, LockingKeepsWhatTheUserChoseAndClosesTheRest) {
    make_wallet_file({50'000});
    submit_open();
    finish_all_jobs();
    app->tab = Tab::Receive;
    app->settings_section = SettingsSection::Storage;
    app->recipient = testing::FOREIGN_ADDRESS;
    app->amount_text = "0.0001";
    app->request_amount = "0.5";
    app->history_search = "ab";
    app->send_all = true;
    app->prepared.emplace();
    app->review_confirmed = true;
    app->selected_txid = "aa";
    app->amounts_visible = false;
    app->fee_rate = 7;
    app->settings_gap = 99;
    app->error_message = "old error";
    Prefs prefs = app->prefs;
    lock_wallet(*app);
    EXPECT_FALSE(app->session.has_value());
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->prepared.has_value());
    EXPECT_FALSE(app->review_confirmed);
    EXPECT_TRUE(app->recipient.empty());
    EXPECT_TRUE(app->amount_text.empty());
    EXPECT_FALSE(app->send_all);
    EXPECT_FALSE(app->synced);
    EXPECT_FALSE(app->selected_txid.has_value());
    EXPECT_EQ(app->mode, OnboardingMode::Open);
    EXPECT_EQ(app->step, OnboardingStep::Intro);
    EXPECT_EQ(app->info_message, "Кошелёк заблокирован");
    EXPECT_TRUE(app->error_message.empty());
    // Left as they were.
    EXPECT_EQ(app->tab, Tab::Receive);
    EXPECT_EQ(app->settings_section, SettingsSection::Storage);
    EXPECT_EQ(app->prefs, prefs);
    EXPECT_EQ(app->request_amount, "0.5");
    EXPECT_EQ(app->history_search, "ab");
    EXPECT_FALSE(app->amounts_visible);
    EXPECT_EQ(app->fee_rate, 7u);
    EXPECT_EQ(app->settings_gap, 99u);
    EXPECT_TRUE(lock_file_free());
}

}  // namespace
}  // namespace orvane
