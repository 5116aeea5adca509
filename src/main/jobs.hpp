#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/device_account.hpp"
#include "core/hwi.hpp"
#include "core/job_kind.hpp"
#include "core/payments.hpp"
#include "core/session.hpp"
#include "main/job_reply.hpp"
#include "orvane/secret.hpp"

namespace orvane {

struct WalletApp;

// ---- the start protocol ----
//
// A job runs one wallet-core operation on a worker thread of its own, with a
// fresh one-shot channel for its one reply. Everything the operation needs
// is moved into the worker (the session too), so nothing is shared. At most
// one job runs: a start while one runs is refused, and so is a session job
// while no session is held; a refused start releases what it was given
// (secrets wipe themselves as they go) and says nothing.

// The work of a job that holds no session (it may make one).
using JobBody = std::move_only_function<JobReply()>;
// The work of a job that takes the application's session.
using SessionJobBody = std::move_only_function<JobReply(WalletSession)>;

// Answers whether the job was started.
bool start_free_job(WalletApp& app, JobKind kind, JobBody body);
bool start_session_job(WalletApp& app, JobKind kind, SessionJobBody body);

// The running job is abandoned (on a lock, and when the window closes): its
// channel is dropped, so its late reply is discarded and its session torn
// down in the worker, and its cancellation raised, which shuts its network
// connections down. A job waiting on a server therefore lets go of the
// wallet at once instead of when its attempts run out.
void abandon_running_job(WalletApp& app);

// The starters the hardware card and the settings call.
bool start_request_xpub_job(WalletApp& app, HardwareDevice device);
bool start_create_hardware_job(WalletApp& app, std::filesystem::path path, SecretBuffer password, DeviceAccount account,
                               std::uint64_t recovery_depth);
bool start_save_backup_job(WalletApp& app, std::filesystem::path destination);
bool start_change_password_job(WalletApp& app, SecretBuffer current_password, SecretBuffer new_password);

// How a worker thread is started: a new std::thread, detached at once.
// When the system refuses a thread the job's task (and with it the session,
// the inputs and the sending end of its channel) is released on the GUI
// thread, so the next poll sees a job that ended without replying: the
// wallet closes with the interruption message, as after any lost worker.
// Tests put a launcher of their own here; returns the previous one.
using WorkerLauncher = void (*)(std::move_only_function<void()>& task);
WorkerLauncher set_worker_launcher(WorkerLauncher launcher);

// Workers whose task has not ended yet, abandoned ones included.
std::size_t running_workers();

// Starts a worker that is not a job (the desktop check, the device search)
// through the same launcher. When the system refuses a thread the task is
// released here, and with it the sending end of its channel, so the next
// poll sees a worker that ended without an answer.
void launch_worker(std::move_only_function<void()> task);

// ---- the worker bodies: each runs one operation and builds the reply;
// secrets they were given are wiped on both roads ----
JobReply job_open(std::filesystem::path path, SecretBuffer password);
JobReply job_create(std::filesystem::path path, SecretBuffer password, SecretBuffer seed_phrase,
                    std::uint64_t recovery_depth);
JobReply job_create_hardware(std::filesystem::path path, SecretBuffer password, DeviceAccount account,
                             std::uint64_t recovery_depth);
JobReply job_request_xpub(HardwareDevice device);
JobReply job_refresh(WalletSession session);
JobReply job_new_address(WalletSession session);
JobReply job_prepare_send_all(WalletSession session, std::string recipient, std::uint64_t fee_rate);
JobReply job_prepare_payment(WalletSession session, std::string recipient, std::uint64_t amount,
                             std::uint64_t fee_rate);
JobReply job_sign_and_broadcast(WalletSession session, PreparedPayment payment);
JobReply job_save_settings(WalletSession session, std::uint64_t recovery_depth);
JobReply job_save_backup(WalletSession session, std::filesystem::path destination);
JobReply job_change_password(WalletSession session, SecretBuffer current_password, SecretBuffer new_password);
JobReply job_fetch_fees(WalletSession session);
JobReply job_rebroadcast(WalletSession session);

// ---- the reply side, on the GUI thread ----

// The frame's poll: a reply is applied, a worker that ended without
// replying is handled as an interruption, an empty channel changes nothing.
void poll_job(WalletApp& app);
// Puts the session back with its view, records the wallet's path in
// ui.json, then applies the running kind's outcome (its status, payment,
// fees or device, or the classified error) and its follow-ups. A payload of
// another variant than the kind's worker builds is not applied.
void apply_job_reply(WalletApp& app, JobReply reply);
// The worker went without replying, and the session with it: the wallet is
// closed and the interruption message shown.
void handle_interrupted_job(WalletApp& app);

// The frame's last step: the pending action is taken and, when no job runs,
// started with the inputs of the screens.
void dispatch_pending_action(WalletApp& app);

inline constexpr std::string_view INTERRUPTED_MESSAGE =
    "Операция прервана. Откройте кошелёк повторно; файл сохранён на диске.";

}  // namespace orvane
