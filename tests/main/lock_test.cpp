// Locking while a job runs, jobs that end without replying, workers that
// cannot be started or never return.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "app_fixture.hpp"
#include "main/app_main.hpp"
#include "main/jobs.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::APP_PASSWORD;
using testing::AppTest;

constexpr std::string_view LOCKED_BY_ANOTHER = "Этот кошелёк уже открыт другим процессом";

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

TEST_F(LockTest, LockingDuringARefreshReturnsAtOnceAndTheLateReplyIsDiscarded) {
    auto path = make_wallet_file();
    testing::Gate& servers = hold_servers();
    submit_open();
    ASSERT_EQ(app->running_job, JobKind::Refresh);
    ASSERT_TRUE(run_until([&] { return servers.waiting() > 0; })) << "the refresh never reached a server";

    auto before = std::chrono::steady_clock::now();
    h.press(gui::Key::L, {.ctrl = true});
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "the lock does not wait for the worker";
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->running_job.has_value());
    EXPECT_FALSE(app->job_receiver.has_value());
    EXPECT_EQ(app->info_message, "Кошелёк заблокирован");
    EXPECT_NE(h.find(gui::ItemKind::Panel, "entry-header"), nullptr) << "the entry screen shows at once";

    // The abandoned worker still holds the session, and with it the file's lock.
    EXPECT_FALSE(lock_file_free());
    EXPECT_EQ(running_workers(), 1u);
    submit_open();
    EXPECT_TRUE(app->error_message.starts_with(LOCKED_BY_ANOTHER)) << app->error_message;
    EXPECT_FALSE(app->view.has_value());

    servers.open();
    ASSERT_TRUE(run_until([&] { return running_workers() == 0; }));
    EXPECT_TRUE(lock_file_free()) << "the worker tore its session down";
    h.step(5);
    EXPECT_FALSE(app->view.has_value()) << "the late reply is never applied";
    EXPECT_NE(app->info_message, "Баланс и история обновлены");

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
