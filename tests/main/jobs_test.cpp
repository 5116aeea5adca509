// Every kind of job, end to end: the real application, real wallet files,
// the local TLS Electrum servers and the fake hwi.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/publish.hpp"
#include "main/error_text.hpp"
#include "main/prefs.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::APP_PASSWORD;
using testing::AppTest;
using testing::FOREIGN_ADDRESS;
using testing::TEST_DEPTH;

// What the wallet core says when no server answers; it names no OS error,
// so the classification shows it as it is.
constexpr std::string_view CORE_NO_NETWORK =
    "Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.";
// A single device line for the fake hwi. Its tab-separated fields match, in order, the four values
// that ledger() returns.
constexpr std::string_view LEDGER_LINE = "ledger\tusb:1-2\t73c5da0a\tnanos\n";

// Adds helpers for ui.json checks, a fake Ledger, chain fee estimates, and starting a pending
// action in a frame.
class JobsTest : public AppTest {
protected:
    // ui.json is gone before a job, so the test sees whether its reply wrote it.
    void forget_prefs_file() { std::filesystem::remove(prefs_file()); }
    // Used after forget_prefs_file. The file must exist again and hold exactly the bytes
    // prefs_bytes makes from the in-memory prefs, which proves the reply both saved them and
    // remembered this wallet.
    void expect_prefs_saved_with(const std::filesystem::path& wallet) {
        ASSERT_TRUE(std::filesystem::exists(prefs_file())) << "the reply did not write ui.json";
        EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs));
        EXPECT_EQ(app->prefs.path, wallet.string());
    }
    // Writes the device file into the test directory and points ORVANE_FAKE_HWI_DEVICES at it. The
    // last argument of setenv overwrites any value a previous test left.
    void connect_ledger() {
        std::ofstream(dir_ / "devices", std::ios::binary) << LEDGER_LINE;
        ::setenv("ORVANE_FAKE_HWI_DEVICES", (dir_ / "devices").c_str(), 1);
    }
    static HardwareDevice ledger() { return {"ledger", "usb:1-2", "73c5da0a", "nanos"}; }
    // The three values go to the 12-, 6- and 2-block targets, slowest first. The first test shows
    // that they come back as the suggestions {3, 5, 9} in that order.
    void fee_estimates(double blocks_12, double blocks_6, double blocks_2) {
        network.chain().set_fee_estimate(12, blocks_12);
        network.chain().set_fee_estimate(6, blocks_6);
        network.chain().set_fee_estimate(2, blocks_2);
    }
    // Starts the pending action in the next frame and lets it end.
    void run_action(JobKind kind) {
        // The job only starts when the next frame picks up pending_action, so h.frame_now() is
        // required. If the start is refused, the assertion prints error_message and leaves the
        // helper.
        app->pending_action = kind;
        h.frame_now();
        ASSERT_EQ(app->running_job, kind) << app->error_message;
        finish(kind);
    }
};

// Follows the chain Open, Refresh, FetchFees. Each job is started by the frame that applies the
// one before it.
TEST_F(JobsTest, OpenShowsTheOverviewRefreshesInTheSameFrameThenFetchesFees) {
    auto path = make_wallet_file({150'000});
    fee_estimates(0.000029, 0.000049, 0.000089);  // 3, 5 and 9 sat/vB
    // The Settings tab is chosen first so the test can see a successful open switch to Overview.
    app->tab = Tab::Settings;
    forget_prefs_file();
    app->prefs.path = path.string();
    app->password = SecretBuffer::from(APP_PASSWORD);
    submit_open_wallet(*app);
    EXPECT_EQ(app->running_job, JobKind::Open);
    // submit_open_wallet hands the password to the job and leaves the field empty straight away.
    EXPECT_TRUE(app->password.empty()) << "the password went into the job";
    // The open's reply sets last_activity to the clock time read here, so the idle lock counts
    // from the open.
    gui::Instant before = h.clock().now();
    finish(JobKind::Open);
    EXPECT_EQ(app->running_job, JobKind::Refresh) << "the refresh starts in the frame that applied the open";
    EXPECT_TRUE(app->view.has_value());
    // While the chained refresh runs, it holds the wallet session, so the app has none.
    EXPECT_FALSE(app->session.has_value()) << "the refresh holds it";
    EXPECT_EQ(app->tab, Tab::Overview);
    EXPECT_EQ(app->step, OnboardingStep::Intro);
    EXPECT_FALSE(app->synced);
    EXPECT_EQ(app->info_message, "Кошелёк открыт");
    EXPECT_EQ(app->last_activity, before);
    EXPECT_EQ(app->settings_gap, TEST_DEPTH);
    expect_prefs_saved_with(path);

    finish(JobKind::Refresh);
    // The fee fetch is chained only because no suggestions are held yet. The last part of this
    // test shows the opposite case.
    EXPECT_EQ(app->running_job, JobKind::FetchFees) << "no fee suggestions are held yet";
    EXPECT_TRUE(app->synced);
    EXPECT_EQ(app->view->total, 150'000u);
    EXPECT_EQ(app->info_message, "Баланс и история обновлены");

    finish(JobKind::FetchFees);
    ASSERT_TRUE(app->fee_suggestions.has_value()) << app->error_message;
    EXPECT_EQ(*app->fee_suggestions, (FeeSuggestions{3, 5, 9}));
    // The fee rate takes the middle suggestion, 5 sat/vB.
    EXPECT_EQ(app->fee_rate, 5u);
    // fees_fetched_at is in Unix seconds and is compared with the current time to within 5
    // seconds.
    EXPECT_NEAR(static_cast<double>(app->fees_fetched_at), static_cast<double>(unix_now()), 5);
    EXPECT_EQ(app->info_message, "Комиссии обновлены");
    EXPECT_FALSE(app->running_job.has_value());
    EXPECT_TRUE(app->session.has_value());

    // With suggestions held, the next refresh asks for none.
    run_action(JobKind::Refresh);
    // After the second refresh nothing runs, so no FetchFees was chained.
    EXPECT_FALSE(app->running_job.has_value());
}

TEST_F(JobsTest, AFailedOpenShowsTheErrorAndLeavesThePasswordFieldEmpty) {
    auto path = make_wallet_file();
    app->prefs.path = path.string();
    app->password = SecretBuffer::from("not the password");
    submit_open_wallet(*app);
    finish(JobKind::Open);
    EXPECT_EQ(app->error_message, "Неверный пароль или повреждённый файл");
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->session.has_value());
    // A failed open wipes the password buffer instead of keeping it for a retry.
    EXPECT_TRUE(test::wiped(app->password));
    EXPECT_FALSE(app->pending_action.has_value());
    EXPECT_FALSE(app->running_job.has_value());

    // A path with no file behind it must get FILE_NOT_FOUND_MESSAGE, not the wrong-password text.
    app->prefs.path = wallet_path("missing.orvane").string();
    app->password = SecretBuffer::from(APP_PASSWORD);
    submit_open_wallet(*app);
    finish(JobKind::Open);
    EXPECT_EQ(app->error_message, FILE_NOT_FOUND_MESSAGE);
}

TEST_F(JobsTest, CreateWritesTheFileAndRefreshes) {
    reset_entry_flow(*app, OnboardingMode::Restore);
    app->prefs.path = wallet_path("restored.orvane").string();
    app->seed_phrase = SecretBuffer::from(testing::TEST_PHRASE);
    app->password = SecretBuffer::from(APP_PASSWORD);
    app->password_repeat = SecretBuffer::from(APP_PASSWORD);
    // restore_gap is set here, and after the create settings_gap must carry the same depth.
    app->restore_gap = TEST_DEPTH;
    app->step = OnboardingStep::Password;
    forget_prefs_file();
    submit_create_wallet(*app);
    ASSERT_EQ(app->running_job, JobKind::Create) << app->error_message;
    finish(JobKind::Create);
    EXPECT_TRUE(std::filesystem::exists(wallet_path("restored.orvane")));
    EXPECT_EQ(app->info_message, "Кошелёк создан. Можно получить адрес или подключиться к сети.");
    EXPECT_EQ(app->running_job, JobKind::Refresh);
    EXPECT_EQ(app->step, OnboardingStep::Intro);
    // After a successful create, the seed phrase and the repeated password are wiped. The password
    // itself went into the job.
    EXPECT_TRUE(test::wiped(app->seed_phrase));
    EXPECT_TRUE(test::wiped(app->password_repeat));
    EXPECT_EQ(app->settings_gap, TEST_DEPTH);
    expect_prefs_saved_with(wallet_path("restored.orvane"));
    // Lets the chained refresh, and any fee fetch after it, finish before the fixture tears down.
    finish_all_jobs();
}

TEST_F(JobsTest, AFailedCreateReturnsToThePasswordStepWithTheFormKept) {
    // a-file is a regular file. The wallet path below puts w.orvane under it as though it were a
    // directory, so the create fails.
    std::ofstream(wallet_path("a-file")) << "x";
    reset_entry_flow(*app, OnboardingMode::Restore);
    app->prefs.path = (wallet_path("a-file") / "w.orvane").string();
    app->seed_phrase = SecretBuffer::from(testing::TEST_PHRASE);
    app->password = SecretBuffer::from(APP_PASSWORD);
    app->password_repeat = SecretBuffer::from(APP_PASSWORD);
    // The step is Intro when submitting. The failure moves it to Password so the user can retry
    // with the kept seed phrase.
    app->step = OnboardingStep::Intro;
    submit_create_wallet(*app);
    finish(JobKind::Create);
    EXPECT_EQ(app->step, OnboardingStep::Password);
    EXPECT_FALSE(app->view.has_value());
    // Code 20 is not code 2: the text is shown as it came.
    EXPECT_NE(app->error_message.find("os error 20"), std::string::npos) << app->error_message;
    EXPECT_EQ(app->seed_phrase.view(), testing::TEST_PHRASE);
    EXPECT_FALSE(app->pending_action.has_value());
}

TEST_F(JobsTest, AHardwareWalletFromTheDevicesAccount) {
    connect_ledger();
    reset_entry_flow(*app, OnboardingMode::Hardware);
    // Asks the fake hwi for the account of the device written by connect_ledger. The fingerprint
    // checked below comes from that device line.
    ASSERT_TRUE(start_request_xpub_job(*app, ledger()));
    finish(JobKind::RequestXpub);
    ASSERT_TRUE(app->device_account.has_value()) << app->error_message;
    EXPECT_EQ(app->device_account->fingerprint, "73c5da0a");
    EXPECT_EQ(app->step, OnboardingStep::Seed);
    EXPECT_EQ(app->info_message, "Устройство подтверждено. Задайте пароль для файла кошелька.");
    // Confirming the device opens no wallet; it only moves the entry flow on to Seed.
    EXPECT_FALSE(app->session.has_value());

    auto path = wallet_path("hardware.orvane");
    ASSERT_TRUE(
        start_create_hardware_job(*app, path, SecretBuffer::from(APP_PASSWORD), *app->device_account, TEST_DEPTH));
    finish(JobKind::CreateHardware);
    EXPECT_EQ(app->info_message, "Аппаратный кошелёк создан. Адреса генерируются локально.");
    EXPECT_TRUE(app->view.has_value());
    EXPECT_EQ(app->running_job, JobKind::Refresh);
    finish_all_jobs();

    // The same file again: the core refuses, nothing opens.
    lock_wallet(*app);
    // The start is still accepted. The refusal arrives in the job's reply, after lock_wallet has
    // closed the wallet created above.
    ASSERT_TRUE(start_create_hardware_job(*app, path, SecretBuffer::from(APP_PASSWORD), DeviceAccount{}, TEST_DEPTH));
    finish(JobKind::CreateHardware);
    EXPECT_FALSE(app->error_message.empty());
    EXPECT_FALSE(app->view.has_value());
}

TEST_F(JobsTest, ADeviceThatAnswersNonsenseShowsTheError) {
    connect_ledger();
    ::setenv("ORVANE_FAKE_HWI_MODE", "bad-xpub", 1);
    ASSERT_TRUE(start_request_xpub_job(*app, ledger()));
    finish(JobKind::RequestXpub);
    EXPECT_FALSE(app->device_account.has_value());
    EXPECT_FALSE(app->error_message.empty());
    // The entry flow stays at Intro, and no device account is kept.
    EXPECT_EQ(app->step, OnboardingStep::Intro);
}

TEST_F(JobsTest, AFailedRefreshKeepsTheWalletOpenAndRestartsThePeriod) {
    open_in_app(make_wallet_file());
    unreachable_servers();
    forget_prefs_file();
    // The clock moves 10 s past the open, so last_sync equal to now proves the failed refresh
    // restarted the period.
    h.advance(10s);
    run_action(JobKind::Refresh);
    EXPECT_EQ(app->error_message, CORE_NO_NETWORK);
    EXPECT_FALSE(app->synced);
    // Setting last_sync on failure stops the 60 s auto refresh from retrying on every frame.
    EXPECT_EQ(app->last_sync, h.clock().now());
    EXPECT_TRUE(app->view.has_value());
    EXPECT_TRUE(app->session.has_value());
    EXPECT_FALSE(app->running_job.has_value()) << "a failure chains nothing";
    // ui.json is written even though the refresh failed.
    expect_prefs_saved_with(wallet_path());

    // Fees cannot be fetched either.
    run_action(JobKind::FetchFees);
    EXPECT_EQ(app->error_message, CORE_NO_NETWORK);
    EXPECT_TRUE(app->session.has_value());
}

TEST_F(JobsTest, NewAddressSavesTheNextAddress) {
    open_in_app(make_wallet_file());
    std::string first = app->view->address;
    forget_prefs_file();
    run_action(JobKind::NewAddress);
    EXPECT_EQ(app->info_message, "Новый адрес сохранён");
    EXPECT_NE(app->view->address, first);
    // The wallet now keeps two addresses: the one from the open and the new one.
    EXPECT_EQ(app->view->addresses.size(), 2u);
    expect_prefs_saved_with(wallet_path());
}

TEST_F(JobsTest, ThePaymentRoadFromReviewToActivity) {
    open_in_app(make_wallet_file({200'000}));
    app->tab = Tab::Send;
    app->recipient = FOREIGN_ADDRESS;
    app->amount_text = "0.0005";
    app->fee_rate = 3;
    run_action(JobKind::Prepare);
    ASSERT_TRUE(app->prepared.has_value()) << app->error_message;
    // 0.0005 BTC is 50,000 satoshis.
    EXPECT_EQ(app->prepared->amount, 50'000u);
    EXPECT_EQ(app->prepared->recipient, FOREIGN_ADDRESS);
    // Preparing the payment does not confirm the review; the user still has to.
    EXPECT_FALSE(app->review_confirmed);

    app->review_confirmed = true;
    app->pending_action = JobKind::SignAndBroadcast;
    h.frame_now();
    // Starting the job moves the prepared payment out of the app, so it cannot be signed twice.
    EXPECT_FALSE(app->prepared.has_value()) << "the payment went into the job";
    EXPECT_EQ(app->running_job, JobKind::SignAndBroadcast);
    finish(JobKind::SignAndBroadcast);
    ASSERT_TRUE(app->info_message.starts_with("Перевод опубликован: ")) << app->error_message;
    // The text after the prefix is the txid. Parsing it as display hex and finding it in the
    // mempool shows that the message names the published transaction.
    std::string txid = app->info_message.substr(std::string_view("Перевод опубликован: ").size());
    auto id = btc::Hash256::from_display_hex(txid);
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(network.chain().in_mempool(*id));
    EXPECT_EQ(app->tab, Tab::Activity);
    EXPECT_TRUE(app->recipient.empty());
    EXPECT_TRUE(app->amount_text.empty());
    EXPECT_FALSE(app->send_all);
    ASSERT_FALSE(app->view->history.empty());
    // The newest history entry is this payment.
    EXPECT_EQ(app->view->history.front().txid, txid);
}

TEST_F(JobsTest, PrepareWithTooLittleMoneyShowsTheFundsMessage) {
    open_in_app(make_wallet_file({10'000}));
    app->recipient = FOREIGN_ADDRESS;
    // 1 BTC is 100,000,000 satoshis, far more than the 10,000 the wallet holds.
    app->amount_text = "1";
    run_action(JobKind::Prepare);
    EXPECT_EQ(app->error_message, INSUFFICIENT_FUNDS_MESSAGE);
    EXPECT_FALSE(app->prepared.has_value());
    EXPECT_TRUE(app->session.has_value());
}

TEST_F(JobsTest, SendAllPreparesEverythingLessTheFee) {
    open_in_app(make_wallet_file({120'000, 30'000}));
    app->recipient = FOREIGN_ADDRESS;
    app->send_all = true;
    // With send_all set, amount_text is not parsed.
    app->amount_text = "ignored";
    run_action(JobKind::Prepare);
    ASSERT_TRUE(app->prepared.has_value()) << app->error_message;
    // Amount plus fee uses up both coins, 120,000 + 30,000, so no change is left.
    EXPECT_EQ(app->prepared->amount + app->prepared->fee, 150'000u);
}

TEST_F(JobsTest, ARefusedBroadcastKeepsTheFormAndTheQueueThenTheQueueIsPublishedAgain) {
    open_in_app(make_wallet_file({200'000}));
    app->recipient = FOREIGN_ADDRESS;
    app->amount_text = "0.001";
    run_action(JobKind::Prepare);
    ASSERT_TRUE(app->prepared.has_value()) << app->error_message;
    // Every fake server refuses the broadcast.
    network.on_all([](auto& faults) { faults.broadcast = test::BroadcastFault::refuse; });
    run_action(JobKind::SignAndBroadcast);
    EXPECT_FALSE(app->error_message.empty());
    EXPECT_EQ(app->recipient, FOREIGN_ADDRESS) << "the success follow-up did not run";
    EXPECT_EQ(app->amount_text, "0.001");
    EXPECT_NE(app->tab, Tab::Activity);
    // The signed transaction stays queued in the view, and Rebroadcast below publishes it from
    // there.
    ASSERT_EQ(app->view->queued_txids.size(), 1u);

    network.on_all([](auto& faults) { faults.broadcast = test::BroadcastFault::none; });
    run_action(JobKind::Rebroadcast);
    EXPECT_TRUE(app->error_message.empty()) << app->error_message;
    EXPECT_FALSE(app->info_message.empty());
    // A successful rebroadcast empties the queue and reports through info_message.
    EXPECT_TRUE(app->view->queued_txids.empty());
}

TEST_F(JobsTest, SavingTheRecoveryDepthForgetsTheFeesAndRefreshes) {
    fee_estimates(0.000029, 0.000049, 0.000089);
    // Because estimates are set, the open's job chain already fetched suggestions.
    open_in_app(make_wallet_file());
    ASSERT_TRUE(app->fee_suggestions.has_value());
    app->settings_gap = 30;
    app->pending_action = JobKind::SaveSettings;
    h.frame_now();
    finish(JobKind::SaveSettings);
    EXPECT_EQ(app->info_message, "Настройки сети сохранены");
    // Changing the depth drops the held suggestions. This makes the chained refresh fetch them
    // again.
    EXPECT_FALSE(app->fee_suggestions.has_value());
    EXPECT_EQ(app->running_job, JobKind::Refresh);
    EXPECT_EQ(app->settings_gap, 30u);
    finish_all_jobs();
    EXPECT_TRUE(app->fee_suggestions.has_value()) << "the refresh asked for fees again";
}

TEST_F(JobsTest, AFailedSaveOfTheRecoveryDepthRestoresTheStoredOne) {
    open_in_app(make_wallet_file());
    // The core refuses a depth of 5. The field must then return to the stored TEST_DEPTH, and no
    // refresh is chained.
    app->settings_gap = 5;
    run_action(JobKind::SaveSettings);
    EXPECT_FALSE(app->error_message.empty());
    EXPECT_EQ(app->settings_gap, TEST_DEPTH);
    EXPECT_FALSE(app->running_job.has_value());
}

TEST_F(JobsTest, ABackupCopyGoesToANewFileOnly) {
    open_in_app(make_wallet_file());
    auto copy = wallet_path("backup.orvane");
    ASSERT_TRUE(start_save_backup_job(*app, copy));
    finish(JobKind::Backup);
    EXPECT_EQ(app->info_message, "Зашифрованная копия сохранена");
    // The backup is a byte-for-byte copy of the wallet file.
    EXPECT_EQ(testing::read_text(copy), testing::read_text(wallet_path()));

    // The second backup targets the same path, which now exists.
    ASSERT_TRUE(start_save_backup_job(*app, copy));
    finish(JobKind::Backup);
    EXPECT_FALSE(app->error_message.empty()) << "an existing file is never replaced";
    // Even a failed backup returns the session.
    EXPECT_TRUE(app->session.has_value());
}

TEST_F(JobsTest, ChangingThePassword) {
    open_in_app(make_wallet_file());
    ASSERT_TRUE(start_change_password_job(*app, SecretBuffer::from("wrong current password"),
                                          SecretBuffer::from("a brand new password")));
    finish(JobKind::ChangePassword);
    // A wrong current password is reported and leaves the file unchanged. That is why the second
    // attempt below uses APP_PASSWORD.
    EXPECT_EQ(app->error_message, "Неверный текущий пароль");
    ASSERT_TRUE(
        start_change_password_job(*app, SecretBuffer::from(APP_PASSWORD), SecretBuffer::from("a brand new password")));
    finish(JobKind::ChangePassword);
    EXPECT_EQ(app->info_message, "Пароль изменён. Старые резервные копии остаются со старым паролем.");
    lock_wallet(*app);
    auto reopened = open_wallet_file(wallet_path(), "a brand new password");
    // The streamed error() is evaluated only if the check fails, so the expected object is never
    // read on success.
    EXPECT_TRUE(reopened.has_value()) << reopened.error().text();
}

// A reply whose payload is not the one its kind's worker builds (none in the
// product) ends its job plainly: the session is back, the payload is not
// applied, and what follows the kind's success still follows.
TEST_F(JobsTest, APayloadThatDoesNotFitItsKindIsNotApplied) {
    constexpr std::string_view STRAY_STATUS = "Ответ не этой операции";
    enum class Payload { status, prepared, fees, device };
    // Builds a reply that returns the given session with a payload of the chosen type, so each
    // kind can be answered with a type another kind uses.
    auto reply_with = [&](std::optional<WalletSession> session, Payload payload) {
        JobReply reply{std::move(session), JobOutcome{}};
        switch (payload) {
            case Payload::status: reply.outcome->value.emplace<JobOutcome::Status>(std::string(STRAY_STATUS)); break;
            case Payload::prepared: reply.outcome->value.emplace<JobOutcome::Prepared>(); break;
            case Payload::fees: reply.outcome->value.emplace<JobOutcome::Fees>(FeeSuggestions{1, 2, 3}); break;
            case Payload::device:
                reply.outcome->value.emplace<JobOutcome::Device>(DeviceAccount{"ledger", "73c5da0a", "xpub"});
                break;
        }
        return reply;
    };

    // The hardware card's job, on the entry screen.
    ASSERT_TRUE(start_free_job(*app, JobKind::RequestXpub, [&] { return reply_with(std::nullopt, Payload::status); }));
    finish(JobKind::RequestXpub);
    EXPECT_TRUE(app->error_message.empty()) << app->error_message;
    EXPECT_NE(app->info_message, STRAY_STATUS);
    EXPECT_FALSE(app->device_account.has_value());
    EXPECT_EQ(app->step, OnboardingStep::Intro);

    // The jobs of an open wallet.
    fee_estimates(0.000029, 0.000049, 0.000089);
    open_in_app(make_wallet_file());
    ASSERT_TRUE(app->fee_suggestions.has_value()) << app->error_message;
    const FeeSuggestions held = *app->fee_suggestions;
    const std::uint64_t fee_rate = app->fee_rate;
    // Each open-wallet kind is paired with a payload meant for another kind.
    const struct {
        JobKind kind;
        Payload payload;
    } cases[] = {
        {JobKind::Refresh, Payload::prepared},
        {JobKind::Prepare, Payload::fees},
        {JobKind::FetchFees, Payload::status},
        {JobKind::SignAndBroadcast, Payload::device},
    };
    for (const auto& c : cases) {
        // Labels any failure with the job kind's number.
        SCOPED_TRACE(int(c.kind));
        // These fields are reset each pass so that only this kind's success follow-ups can change
        // them.
        app->synced = false;
        app->tab = Tab::Send;
        app->recipient = FOREIGN_ADDRESS;
        app->info_message.clear();
        ASSERT_TRUE(start_session_job(
            *app, c.kind, [&, c](WalletSession session) { return reply_with(std::move(session), c.payload); }));
        finish(c.kind);
        // Lets any job chained by the success finish before the checks.
        finish_all_jobs();
        EXPECT_TRUE(app->session.has_value());
        EXPECT_TRUE(app->view.has_value());
        EXPECT_TRUE(app->error_message.empty()) << app->error_message;
        EXPECT_NE(app->info_message, STRAY_STATUS);
        EXPECT_FALSE(app->prepared.has_value());
        // Neither the stray fees payload nor a chained job changes the held suggestions or the
        // chosen rate.
        EXPECT_EQ(app->fee_suggestions, held);
        EXPECT_EQ(app->fee_rate, fee_rate);
        EXPECT_FALSE(app->device_account.has_value());
        // The success's follow-ups: a refresh counts as synced, a published
        // payment empties the form and shows Activity.
        EXPECT_EQ(app->synced, c.kind == JobKind::Refresh);
        EXPECT_EQ(app->tab, c.kind == JobKind::SignAndBroadcast ? Tab::Activity : Tab::Send);
        EXPECT_EQ(app->recipient.empty(), c.kind == JobKind::SignAndBroadcast);
    }
}

TEST_F(JobsTest, SessionJobsAreRefusedQuietlyWithoutASessionOrWhileAJobRuns) {
    // With no session these starts return false and leave no error message.
    EXPECT_FALSE(start_save_backup_job(*app, wallet_path("backup.orvane")));
    EXPECT_FALSE(start_change_password_job(*app, SecretBuffer::from("a"), SecretBuffer::from("b")));
    EXPECT_FALSE(app->running_job.has_value());
    EXPECT_TRUE(app->error_message.empty());

    connect_ledger();
    ASSERT_TRUE(start_request_xpub_job(*app, ledger()));
    // A second start while a job runs is refused and returns false.
    EXPECT_FALSE(start_request_xpub_job(*app, ledger())) << "one job at a time";
    app->password = SecretBuffer::from(APP_PASSWORD);
    submit_open_wallet(*app);
    EXPECT_EQ(app->running_job, JobKind::RequestXpub);
    // The refused open leaves RequestXpub running but still consumes and wipes the password.
    EXPECT_TRUE(test::wiped(app->password)) << "a refused start still takes and wipes the password";
    // Lets the xpub job finish so the fixture ends with nothing running.
    finish_all_jobs();
}

}  // namespace
}  // namespace orvane
