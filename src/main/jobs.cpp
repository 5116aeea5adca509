#include "main/jobs.hpp"

#include <malloc.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <variant>

#include "core/amount.hpp"
#include "core/creation.hpp"
#include "core/current_job.hpp"
#include "core/electrum_policy.hpp"
#include "core/password.hpp"
#include "core/publish.hpp"
#include "core/sync.hpp"
#include "main/data_dir.hpp"
#include "main/error_text.hpp"
#include "main/prefs.hpp"
#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"

namespace orvane {
namespace {

constexpr std::string_view WALLET_OPENED_STATUS = "Кошелёк открыт";
constexpr std::string_view WALLET_CREATED_STATUS = "Кошелёк создан. Можно получить адрес или подключиться к сети.";
constexpr std::string_view HARDWARE_WALLET_CREATED_STATUS = "Аппаратный кошелёк создан. Адреса генерируются локально.";
constexpr std::string_view REFRESHED_STATUS = "Баланс и история обновлены";
constexpr std::string_view NEW_ADDRESS_STATUS = "Новый адрес сохранён";
constexpr std::string_view PUBLISHED_STATUS_PREFIX = "Перевод опубликован: ";
constexpr std::string_view SETTINGS_SAVED_STATUS = "Настройки сети сохранены";
constexpr std::string_view BACKUP_SAVED_STATUS = "Зашифрованная копия сохранена";
constexpr std::string_view PASSWORD_CHANGED_STATUS =
    "Пароль изменён. Старые резервные копии остаются со старым паролем.";
constexpr std::string_view FEES_UPDATED_STATUS = "Комиссии обновлены";
constexpr std::string_view DEVICE_CONFIRMED_STATUS = "Устройство подтверждено. Задайте пароль для файла кошелька.";

void launch_thread(std::move_only_function<void()>& task) { std::thread(std::move(task)).detach(); }

std::atomic<std::size_t> live_worker_count{0};

// Counts a worker from its start until its task is gone, whichever thread
// that ends on.
class LiveWorker {
public:
    LiveWorker() { ++live_worker_count; }
    LiveWorker(LiveWorker&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}
    LiveWorker& operator=(LiveWorker&&) = delete;
    ~LiveWorker() {
        if (counted_) --live_worker_count;
    }

private:
    bool counted_ = true;
};

WorkerLauncher worker_launcher = launch_thread;

// Hands the allocator's free pages back to the system. Under AddressSanitizer
// the allocator is the sanitizer's: glibc's arenas were never set up, and
// walking them from two threads at once would crash.
void release_free_memory() {
#if !defined(__SANITIZE_ADDRESS__)
    ::malloc_trim(0);
#endif
}

// What runs on the worker thread. The operation's inputs (and the session)
// live in `body`; they are released before the reply is sent, and a reply
// that cannot be delivered is released here too, so a session the window no
// longer wants is torn down in the worker and its lock file freed before
// the worker ends. An operation that throws ends the worker without a reply.
struct WorkerTask {
    LiveWorker live;  // first, so it goes last
    OneShotSender<JobReply> sender;
    JobBody body;
    gui::Context::Waker wake;  // so that the reply is drawn at once
    // Raised when the window abandons the job; the operation's connections
    // watch it.
    std::shared_ptr<Cancellation> cancellation;

    void operator()() {
        try {
            std::unique_ptr<JobReply> reply;
            try {
                {
                    JobScope job(cancellation);
                    reply = std::make_unique<JobReply>(body());
                }
                // Here rather than on the window's thread: a large wallet's
                // view takes far longer than a frame to build. An abandoned
                // job's reply is discarded: it lets go of its session first.
                if (reply->session && !cancellation->cancelled()) reply->view = build_wallet_view(*reply->session);
            } catch (...) {
                // The operation failed in a way it could not report: no reply
                // (never a session without its view).
                reply.reset();
            }
            body = nullptr;
            // Undelivered, the reply stays here and goes with it.
            if (reply) (void)sender.send(std::move(*reply));
            reply.reset();
            // The window draws the reply at once (a worker that ends without
            // one is noticed at the window's next frame).
            if (wake) wake();
            // What the operation built and dropped (a decrypted file, its
            // parsed JSON, a sync's replies: tens of megabytes for a large
            // wallet) stays with the allocator unless handed back.
            release_free_memory();
        } catch (...) {
            // Nothing may leave a worker thread; the channel closes with the sender.
        }
    }
};

// The outcome is put in place, not moved in through a temporary (which
// GCC 12 mistakes for a read of an uninitialised string).
template <class Outcome, class... Args>
JobReply outcome_reply(std::optional<WalletSession> session, Args&&... args) {
    JobReply reply{std::move(session), JobOutcome{}};
    reply.outcome->value.template emplace<Outcome>(std::forward<Args>(args)...);
    return reply;
}

JobReply status_reply(std::optional<WalletSession> session, std::string_view status) {
    return outcome_reply<JobOutcome::Status>(std::move(session), std::string(status));
}

JobReply error_reply(std::optional<WalletSession> session, const Error& error) {
    return {std::move(session), std::unexpected(error.text())};
}

template <class T>
JobReply session_status(WalletSession session, const Result<T>& result, std::string_view status) {
    if (!result) return error_reply(std::move(session), result.error());
    return status_reply(std::move(session), status);
}

JobReply new_session_reply(Result<WalletSession> session, std::string_view status) {
    if (!session) return error_reply(std::nullopt, session.error());
    return status_reply(std::move(*session), status);
}

bool opens_wallet(JobKind kind) {
    return kind == JobKind::Open || kind == JobKind::Create || kind == JobKind::CreateHardware;
}

void drop_payment_under_review(WalletApp& app) {
    app.prepared.reset();
    app.review_confirmed = false;
}

// The payload a kind's worker builds on success. Null after a failure, and
// for a payload of another variant than the kind's (none in the product): a
// payload that does not fit its job is not applied, while what follows the
// job's success still does.
template <class Outcome>
Outcome* outcome_as(JobReply& reply) {
    return reply.outcome ? std::get_if<Outcome>(&reply.outcome->value) : nullptr;
}

// The toast of a kind whose success is a Status.
void show_status(WalletApp& app, JobReply& reply) {
    if (auto* status = outcome_as<JobOutcome::Status>(reply)) app.set_info_message(status->text);
}

void show_error(WalletApp& app, const JobReply& reply) {
    app.error_message = classify_error_text(reply.outcome.error());
}

// Steps 3 to 5 of a start: channel, job state, worker.
void launch_job(WalletApp& app, JobKind kind, JobBody body, std::shared_ptr<Cancellation> cancellation) {
    auto [sender, receiver] = make_one_shot<JobReply>();
    app.job_receiver.emplace(std::move(receiver));
    app.job_cancellation = cancellation;
    app.running_job = kind;
    app.job_started = app.now();
    app.error_message.clear();
    std::move_only_function<void()> task =
        WorkerTask{LiveWorker(), std::move(sender), std::move(body), app.context().waker(), std::move(cancellation)};
    try {
        worker_launcher(task);
    } catch (...) {
        // No thread: the task goes here, with the session and the sender, so
        // the next poll finds the channel closed and ends the job as interrupted.
    }
}

}  // namespace

std::size_t running_workers() { return live_worker_count; }

void launch_worker(std::move_only_function<void()> task) {
    try {
        worker_launcher(task);
    } catch (...) {
        // No thread: the task goes with this call.
    }
}

WorkerLauncher set_worker_launcher(WorkerLauncher launcher) {
    return std::exchange(worker_launcher, launcher != nullptr ? launcher : launch_thread);
}

bool start_free_job(WalletApp& app, JobKind kind, JobBody body) {
    if (app.job_receiver) return false;
    launch_job(app, kind, std::move(body), Cancellation::make());
    return true;
}

bool start_session_job(WalletApp& app, JobKind kind, SessionJobBody body) {
    // A refused body goes with this call, and with it what it carried.
    if (app.job_receiver || !app.session) return false;
    WalletSession session = std::move(*app.session);
    app.session.reset();
    // From here the job holds the wallet: abandoned, it is the job that an
    // open refused meanwhile names.
    auto cancellation = Cancellation::make();
    session.lock_file.set_job(cancellation);
    launch_job(
        app, kind,
        [body = std::move(body), session = std::move(session)]() mutable { return body(std::move(session)); },
        std::move(cancellation));
    return true;
}

void abandon_running_job(WalletApp& app) {
    app.job_receiver.reset();
    app.running_job.reset();
    if (auto cancellation = std::exchange(app.job_cancellation, nullptr)) cancellation->cancel();
}

bool start_request_xpub_job(WalletApp& app, HardwareDevice device) {
    return start_free_job(app, JobKind::RequestXpub,
                          [device = std::move(device)]() mutable { return job_request_xpub(std::move(device)); });
}

bool start_create_hardware_job(WalletApp& app, std::filesystem::path path, SecretBuffer password, DeviceAccount account,
                               std::uint64_t recovery_depth) {
    return start_free_job(app, JobKind::CreateHardware,
                          [path = std::move(path), password = std::move(password), account = std::move(account),
                           recovery_depth]() mutable {
                              return job_create_hardware(std::move(path), std::move(password), std::move(account),
                                                         recovery_depth);
                          });
}

bool start_save_backup_job(WalletApp& app, std::filesystem::path destination) {
    return start_session_job(app, JobKind::Backup,
                             [destination = std::move(destination)](WalletSession session) mutable {
                                 return job_save_backup(std::move(session), std::move(destination));
                             });
}

bool start_change_password_job(WalletApp& app, SecretBuffer current_password, SecretBuffer new_password) {
    return start_session_job(
        app, JobKind::ChangePassword,
        [current = std::move(current_password), replacement = std::move(new_password)](WalletSession session) mutable {
            return job_change_password(std::move(session), std::move(current), std::move(replacement));
        });
}

// ---- worker bodies ----

JobReply job_open(std::filesystem::path path, SecretBuffer password) {
    auto session = open_wallet_file(std::move(path), password.view());
    password.wipe();
    return new_session_reply(std::move(session), WALLET_OPENED_STATUS);
}

JobReply job_create(std::filesystem::path path, SecretBuffer password, SecretBuffer seed_phrase,
                    std::uint64_t recovery_depth) {
    auto session = create_seed_wallet(std::move(path), password.view(), seed_phrase.view(), recovery_depth);
    password.wipe();
    seed_phrase.wipe();
    return new_session_reply(std::move(session), WALLET_CREATED_STATUS);
}

JobReply job_create_hardware(std::filesystem::path path, SecretBuffer password, DeviceAccount account,
                             std::uint64_t recovery_depth) {
    auto session = create_hardware_wallet(std::move(path), password.view(), std::move(account), recovery_depth);
    password.wipe();
    return new_session_reply(std::move(session), HARDWARE_WALLET_CREATED_STATUS);
}

JobReply job_request_xpub(HardwareDevice device) {
    auto account = hwi_get_account_xpub(device);
    if (!account) return error_reply(std::nullopt, account.error());
    return outcome_reply<JobOutcome::Device>(std::nullopt, std::move(*account));
}

JobReply job_refresh(WalletSession session) {
    auto synced = sync_wallet(session);
    return session_status(std::move(session), synced, REFRESHED_STATUS);
}

JobReply job_new_address(WalletSession session) {
    auto address = reveal_next_address(session);
    return session_status(std::move(session), address, NEW_ADDRESS_STATUS);
}

JobReply job_prepare_send_all(WalletSession session, std::string recipient, std::uint64_t fee_rate) {
    auto payment = prepare_send_all(session, recipient, fee_rate);
    if (!payment) return error_reply(std::move(session), payment.error());
    return outcome_reply<JobOutcome::Prepared>(std::move(session), std::move(*payment));
}

JobReply job_prepare_payment(WalletSession session, std::string recipient, std::uint64_t amount,
                             std::uint64_t fee_rate) {
    auto payment = prepare_payment(session, recipient, amount, fee_rate);
    if (!payment) return error_reply(std::move(session), payment.error());
    return outcome_reply<JobOutcome::Prepared>(std::move(session), std::move(*payment));
}

JobReply job_sign_and_broadcast(WalletSession session, PreparedPayment payment) {
    auto txid = sign_and_publish(session, std::move(payment));
    if (!txid) return error_reply(std::move(session), txid.error());
    return status_reply(std::move(session), std::string(PUBLISHED_STATUS_PREFIX) + *txid);
}

JobReply job_save_settings(WalletSession session, std::uint64_t recovery_depth) {
    auto saved = set_recovery_depth(session, recovery_depth);
    return session_status(std::move(session), saved, SETTINGS_SAVED_STATUS);
}

JobReply job_save_backup(WalletSession session, std::filesystem::path destination) {
    auto saved = export_encrypted_copy(session, destination);
    return session_status(std::move(session), saved, BACKUP_SAVED_STATUS);
}

JobReply job_change_password(WalletSession session, SecretBuffer current_password, SecretBuffer new_password) {
    auto changed = change_password(session, current_password.view(), new_password.view());
    current_password.wipe();
    new_password.wipe();
    return session_status(std::move(session), changed, PASSWORD_CHANGED_STATUS);
}

JobReply job_fetch_fees(WalletSession session) {
    auto fees = fetch_fee_suggestions(session);
    if (!fees) return error_reply(std::move(session), fees.error());
    return outcome_reply<JobOutcome::Fees>(std::move(session), *fees);
}

JobReply job_rebroadcast(WalletSession session) {
    auto published = publish_pending(session);
    if (!published) return error_reply(std::move(session), published.error());
    return status_reply(std::move(session), *published);
}

// ---- the reply side ----

void poll_job(WalletApp& app) {
    if (!app.job_receiver) return;
    Polled<JobReply> polled = app.job_receiver->try_receive();
    switch (polled.kind) {
        case Polled<JobReply>::Kind::Empty: return;
        case Polled<JobReply>::Kind::Message: apply_job_reply(app, std::move(*polled.message)); return;
        case Polled<JobReply>::Kind::Closed: handle_interrupted_job(app); return;
    }
}

void apply_job_reply(WalletApp& app, JobReply reply) {
    // What every kind shares: the job is over, the session is back (or the
    // new one in place) with the view the worker built for it, and the
    // wallet's path is remembered.
    std::optional<JobKind> kind = std::exchange(app.running_job, std::nullopt);
    app.job_receiver.reset();
    app.job_cancellation.reset();

    app.session.reset();
    app.session = std::move(reply.session);
    if (app.session) {
        // The worker built the view; a reply put together elsewhere (none in
        // the product) gets one here, so that a held session always has one.
        if (reply.view) {
            app.view = std::move(reply.view);
        } else {
            app.view = build_wallet_view(*app.session);
        }
        app.prefs.path = path_as_text(app.session->chosen_path);
        save_prefs(app.prefs);
    }

    // Each kind's own story: what its success shows and what follows it, and
    // what its failure does besides the error banner. A reply is polled only
    // while a job runs; one without a kind would bring its session back and
    // nothing else.
    const bool succeeded = reply.outcome.has_value();
    if (kind) {
        switch (*kind) {
            case JobKind::Open:
            case JobKind::Create:
            case JobKind::CreateHardware:
                // Success: a Status and the new session. Failure: no session.
                // A payment under review belongs to the wallet it was built
                // in; a newly opened or created one must never be offered it.
                drop_payment_under_review(app);
                if (app.session) app.settings_gap = app.session->vault.settings.gap;
                if (succeeded) {
                    show_status(app, reply);
                    wipe_entry_secret_inputs(app);
                    app.tab = Tab::Overview;
                    app.synced = false;
                    app.pending_action = JobKind::Refresh;
                    app.step = OnboardingStep::Intro;
                } else {
                    show_error(app, reply);
                    // Back to the password step, the form keeping its inputs.
                    if (*kind == JobKind::Create) app.step = OnboardingStep::Password;
                }
                break;
            case JobKind::RequestXpub:
                // Success: a Device, and no session.
                if (auto* device = outcome_as<JobOutcome::Device>(reply)) {
                    app.device_account = std::move(device->account);
                    app.step = OnboardingStep::Seed;
                    app.set_info_message(DEVICE_CONFIRMED_STATUS);
                } else if (!succeeded) {
                    show_error(app, reply);
                }
                break;
            case JobKind::Refresh:
                // Success: a Status. Either way the 60 s period restarts.
                if (succeeded) {
                    show_status(app, reply);
                    app.synced = true;
                    app.last_sync = app.now();
                    if (!app.fee_suggestions) app.pending_action = JobKind::FetchFees;
                } else {
                    app.synced = false;
                    app.last_sync = app.now();
                    show_error(app, reply);
                }
                break;
            case JobKind::Prepare:
                // Success: a Prepared payment, which goes under review unticked.
                if (auto* prepared = outcome_as<JobOutcome::Prepared>(reply)) {
                    app.prepared = std::move(prepared->payment);
                    app.review_confirmed = false;
                } else if (!succeeded) {
                    show_error(app, reply);
                }
                break;
            case JobKind::SignAndBroadcast:
                // Success: a Status with the transaction id. A failure keeps
                // the form (a payment the core queued stays queued).
                if (succeeded) {
                    show_status(app, reply);
                    clear_send_form(app);
                    app.tab = Tab::Activity;
                } else {
                    show_error(app, reply);
                }
                break;
            case JobKind::SaveSettings:
                // Success: a Status. The editor shows the stored depth again,
                // after a failure too: the failed save restored it.
                if (app.session) app.settings_gap = app.session->vault.settings.gap;
                if (succeeded) {
                    show_status(app, reply);
                    app.synced = false;
                    app.fee_suggestions.reset();
                    app.pending_action = JobKind::Refresh;
                } else {
                    show_error(app, reply);
                }
                break;
            case JobKind::FetchFees:
                // Success: Fees; the send form takes the 6-block rate.
                if (auto* fees = outcome_as<JobOutcome::Fees>(reply)) {
                    app.fee_suggestions = fees->fees;
                    app.fees_fetched_at = unix_now();
                    app.fee_rate = fees->fees.blocks_6;
                    app.set_info_message(FEES_UPDATED_STATUS);
                } else if (!succeeded) {
                    show_error(app, reply);
                }
                break;
            case JobKind::NewAddress:
            case JobKind::Backup:
            case JobKind::ChangePassword:
            case JobKind::Rebroadcast:
                // Success: a Status, and nothing follows.
                if (succeeded) {
                    show_status(app, reply);
                } else {
                    show_error(app, reply);
                }
                break;
        }
    }

    // The opening kinds end as activity, however they ended: the time the
    // file took to open or create is no idle time.
    if (kind && opens_wallet(*kind)) app.last_activity = app.now();
    // The session and view this reply replaced were freed here, on the
    // window's thread; their pages go back as the worker's did.
    release_free_memory();
}

void handle_interrupted_job(WalletApp& app) {
    app.job_receiver.reset();
    app.job_cancellation.reset();
    app.running_job.reset();
    app.view.reset();
    drop_payment_under_review(app);
    app.error_message = std::string(INTERRUPTED_MESSAGE);
}

void dispatch_pending_action(WalletApp& app) {
    std::optional<JobKind> action = std::exchange(app.pending_action, std::nullopt);
    if (!action || app.running_job) return;
    switch (*action) {
        case JobKind::Refresh: start_session_job(app, JobKind::Refresh, job_refresh); break;
        case JobKind::NewAddress: start_session_job(app, JobKind::NewAddress, job_new_address); break;
        case JobKind::FetchFees: start_session_job(app, JobKind::FetchFees, job_fetch_fees); break;
        case JobKind::Rebroadcast: start_session_job(app, JobKind::Rebroadcast, job_rebroadcast); break;
        case JobKind::Prepare: {
            std::uint64_t fee_rate = app.fee_rate;
            if (app.send_all) {
                start_session_job(app, JobKind::Prepare,
                                  [recipient = app.recipient, fee_rate](WalletSession session) mutable {
                                      return job_prepare_send_all(std::move(session), std::move(recipient), fee_rate);
                                  });
                break;
            }
            auto amount = parse_amount(app.amount_text, app.amount_in_btc);
            if (!amount) {
                app.error_message = amount.error().message();
                break;
            }
            start_session_job(app, JobKind::Prepare,
                              [recipient = app.recipient, amount = *amount, fee_rate](WalletSession session) mutable {
                                  return job_prepare_payment(std::move(session), std::move(recipient), amount,
                                                             fee_rate);
                              });
            break;
        }
        case JobKind::SignAndBroadcast: {
            std::optional<PreparedPayment> payment = std::exchange(app.prepared, std::nullopt);
            if (!payment) break;
            start_session_job(app, JobKind::SignAndBroadcast,
                              [payment = std::move(*payment)](WalletSession session) mutable {
                                  return job_sign_and_broadcast(std::move(session), std::move(payment));
                              });
            break;
        }
        case JobKind::SaveSettings: {
            std::uint64_t gap = app.settings_gap;
            start_session_job(app, JobKind::SaveSettings,
                              [gap](WalletSession session) { return job_save_settings(std::move(session), gap); });
            break;
        }
        case JobKind::Open:
        case JobKind::Create:
        case JobKind::CreateHardware:
        case JobKind::RequestXpub:
        case JobKind::Backup:
        case JobKind::ChangePassword: break;
    }
}

}  // namespace orvane
