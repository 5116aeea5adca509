// The figures of the whole program as its user meets them: the test build of
// the real program on a private desktop (tests/support/desktop: Xvfb, the
// local TLS Electrum servers), driven through X.
//
// - StartToFirstFrame: from starting the process to its first published
//   frame (the items file renamed into place, which happens once the frame's
//   widgets are laid out, just before it is painted), with no wallet. The
//   median of ORVANE_FIGURES_STARTS starts (default 10), each of a fresh
//   process on the same desktop; the first start is reported on its own.
// - OpenLargeWallet: a wallet of 10,000 transactions (tests/support's
//   realistic history, made on the test chain and synchronised in this
//   process, so that its file holds the history as an earlier session left
//   it). Measured ORVANE_FIGURES_OPENS times (default 5), each in a fresh
//   process, from Enter in the password field:
//     open_s              until the Overview shows the wallet's balance;
//     open_and_refresh_s  until the first refresh, which the program starts
//                         on its own after an open, is done ("Успешная
//                         синхронизация");
//   and, in this process, argon2id_s: the key derivation alone with the
//   file's salt and parameters, so that the open reads "Argon2id X s + the
//   rest", and core_open_s: the whole open of the file without the window
//   (each the median of three). Memory (VmRSS, VmHWM of /proc/PID/status) on
//   the entry screen, and on the Overview once opened and once refreshed.
//   Then, with that wallet open and the pointer outside the window, the
//   program's CPU share over ORVANE_IDLE_SECONDS (default 30), and that of
//   the helper programs it ran meanwhile.
//
// Times run from just before this process starts the program, or the
// xdotool that sends Enter, to when it wakes on the items file's arrival
// (inotify): good to about one frame. The desktop's PATH holds no gsettings,
// so the theme detection's runs of it are not in these figures (the idle
// benchmark's are). Needs Xvfb and xdotool.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/session.hpp"
#include "core/wallet_file.hpp"
#include "desktop/user_desktop.hpp"
#include "main/prefs.hpp"
#include "process_figures.hpp"
#include "screens/amount_text.hpp"
#include "temp_dir.hpp"
#include "wallet_history.hpp"

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ShownFrame;
using testing::UserDesktop;

constexpr std::string_view PASSWORD = "figures benchmark password";
constexpr testing::HistoryShape LARGE_HISTORY{.transactions = 10'000};
constexpr auto FRAME_LIMIT = 120s;
constexpr int ARGON2ID_RUNS = 3;
// Where the pointer rests when the user works in another window.
constexpr int POINTER_AWAY_X = 1390;
constexpr int POINTER_AWAY_Y = 950;

int setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Whether an input given to the program went through; if not, the benchmark
// is skipped with its error, since what it timed next would mean nothing.
bool given(benchmark::State& state, const Result<void>& input) {
    if (!input) state.SkipWithError(input.error().text().c_str());
    return input.has_value();
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool shows(const ShownFrame& frame, std::string_view text) {
    return std::any_of(frame.items.begin(), frame.items.end(),
                       [&](const testing::ShownItem& item) { return item.text == text || item.name == text; });
}

// Wakes whenever the program publishes a frame (its items file renamed into
// place) and tells when that was.
class FrameWatch {
public:
    explicit FrameWatch(std::filesystem::path items)
        : items_(std::move(items)), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, items_.parent_path().c_str(), IN_MOVED_TO);
    }
    ~FrameWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // Forgets the frames published so far.
    void drain() { (void)published(); }

    // When the first frame from now on that passes `test` arrived.
    std::optional<Clock::time_point> wait(const std::function<bool(const ShownFrame&)>& test,
                                          std::chrono::milliseconds limit = FRAME_LIMIT) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
            const auto arrived = Clock::now();
            if (published() && test(testing::parse_shown_frame(read_text(items_)))) return arrived;
        }
        return std::nullopt;
    }

private:
    // Reads the queued events: whether the items file was among them.
    bool published() {
        alignas(inotify_event) char buffer[4096];
        bool seen = false;
        while (true) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return seen;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && items_.filename() == event->name) seen = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    std::filesystem::path items_;
    int fd_;
};

// The program's standard error and the screenshots of failed waits go to
// ORVANE_FIGURES_LOGS when it is set, else to a folder that goes with the run.
std::unique_ptr<UserDesktop> start_desktop(benchmark::State& state, const testing::TempDir& logs,
                                           const std::string& name) {
    const char* kept = std::getenv("ORVANE_FIGURES_LOGS");
    auto desktop = UserDesktop::start(
        {.name = name, .screenshot_dir = kept != nullptr ? std::filesystem::path(kept) : logs.path()});
    if (!desktop) {
        state.SkipWithError(desktop.error().text().c_str());
        return nullptr;
    }
    return std::move(*desktop);
}

// One start of the desktop's current program: seconds to its first frame
// mark, and its resident memory once it has drawn for `settle`.
struct Start {
    double seconds = 0;
    double rss_mb = 0;
};

std::optional<Start> start_once(benchmark::State& state, UserDesktop& desktop, std::chrono::milliseconds settle) {
    FrameWatch watch(desktop.home() / "shown-items");
    auto first = std::async(std::launch::async, [&] { return watch.wait([](const ShownFrame&) { return true; }); });
    const auto started = Clock::now();
    auto running = desktop.start_program();
    const auto arrived = first.get();
    if (!running || !arrived) {
        state.SkipWithError(running ? "no frame was published" : running.error().text().c_str());
        return std::nullopt;
    }
    Start start{seconds_between(started, *arrived), 0};
    std::this_thread::sleep_for(settle);
    start.rss_mb = bench::status_megabytes(desktop.program_pid(), "VmRSS");
    desktop.close_program();
    return start;
}

// The program to measure: the test build, or ORVANE_FIGURES_PROGRAM (an
// older build of it, to compare two versions on the same desktop).
std::filesystem::path measured_program() {
    const char* other = std::getenv("ORVANE_FIGURES_PROGRAM");
    return other != nullptr ? std::filesystem::path(other) : std::filesystem::path();
}

// Starts of the program and of the bare window taken in turn, so that both
// meet the same load on the machine; the ratio is of the two medians.
void BM_StartToFirstFrame(benchmark::State& state) {
    const int starts = setting("ORVANE_FIGURES_STARTS", 10);
    testing::TempDir logs;
    auto desktop = start_desktop(state, logs, "first-frame");
    if (!desktop) return;
    std::vector<double> seconds, floor_seconds, rss, floor_rss;
    for (auto _ : state) {
        for (int i = 0; i < starts; ++i) {
            desktop->set_program(ORVANE_BARE_WINDOW);
            auto floor = start_once(state, *desktop, 1s);
            desktop->set_program(measured_program());
            auto program = start_once(state, *desktop, 1s);
            if (!floor || !program) return;
            floor_seconds.push_back(floor->seconds);
            floor_rss.push_back(floor->rss_mb);
            seconds.push_back(program->seconds);
            rss.push_back(program->rss_mb);
        }
        state.SetIterationTime(median(seconds));
    }
    state.counters["first_frame_median_ms"] = 1000 * median(seconds);
    state.counters["first_frame_min_ms"] = 1000 * *std::min_element(seconds.begin(), seconds.end());
    state.counters["first_frame_max_ms"] = 1000 * *std::max_element(seconds.begin(), seconds.end());
    state.counters["first_frame_first_start_ms"] = 1000 * seconds.front();
    state.counters["bare_first_frame_median_ms"] = 1000 * median(floor_seconds);
    state.counters["first_frame_to_bare"] = median(seconds) / median(floor_seconds);
    state.counters["rss_entry_mb"] = median(rss);
    state.counters["bare_rss_mb"] = median(floor_rss);
    state.counters["rss_entry_beyond_bare_mb"] = median(rss) - median(floor_rss);
    state.counters["starts"] = static_cast<double>(seconds.size());
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argon2id over the password with the salt the file holds, as an open derives it.
double argon2id_seconds(const std::filesystem::path& wallet) {
    auto file = read_wallet_file_limited(wallet);
    if (!file || !check_wallet_file_header(*file)) return 0;
    const WalletSalt salt = wallet_file_salt(*file);
    std::vector<double> runs;
    for (int i = 0; i < ARGON2ID_RUNS; ++i) {
        const auto started = Clock::now();
        auto key = derive_file_key(PASSWORD, salt);
        runs.push_back(seconds_between(started, Clock::now()));
        benchmark::DoNotOptimize(key);
    }
    return median(runs);
}

// The whole open in this process, as the program's open job does it
// (Argon2id, decryption, the wallet rebuilt from its JSON), without the window.
struct CoreOpen {
    double seconds = 0;
    double cpu_seconds = 0;  // of every thread of this process meanwhile
};

CoreOpen core_open(const std::filesystem::path& wallet) {
    std::vector<double> runs, cpu;
    for (int i = 0; i < ARGON2ID_RUNS; ++i) {
        const auto started = Clock::now();
        const double cpu_before = bench::cpu_seconds(::getpid());
        auto session = open_wallet_file(wallet, PASSWORD);
        runs.push_back(seconds_between(started, Clock::now()));
        cpu.push_back(bench::cpu_seconds(::getpid()) - cpu_before);
        if (!session) return {};
    }
    return {median(runs), median(cpu)};
}

void BM_OpenLargeWallet(benchmark::State& state) {
    const int opens = setting("ORVANE_FIGURES_OPENS", 5);
    const int idle_seconds = setting("ORVANE_IDLE_SECONDS", 30);
    testing::TempDir logs;
    auto desktop = start_desktop(state, logs, "large-wallet");
    if (!desktop) return;
    // The fee estimates a refresh asks for next.
    for (std::uint32_t target : {2u, 6u, 12u}) desktop->network().chain().set_fee_estimate(target, 0.00001 * target);

    const auto wallet = desktop->data_dir() / "wallets" / "personal.orvane";
    std::filesystem::create_directories(wallet.parent_path());
    testing::WrittenHistory written;
    const auto made = Clock::now();
    {
        auto session = testing::create_synced_wallet(desktop->network(), wallet, PASSWORD, LARGE_HISTORY, &written);
        if (!session) {
            state.SkipWithError(session.error().text().c_str());
            return;
        }
    }
    state.counters["wallet_made_s"] = seconds_between(made, Clock::now());
    state.counters["wallet_file_mb"] = static_cast<double>(std::filesystem::file_size(wallet)) / 1e6;
    state.counters["transactions"] = static_cast<double>(written.txids.size());
    std::ofstream(desktop->data_dir() / "ui.json", std::ios::binary)
        << prefs_bytes(Prefs{true, wallet.string(), true, false, false, false});
    state.counters["argon2id_s"] = argon2id_seconds(wallet);
    const CoreOpen core = core_open(wallet);
    state.counters["core_open_s"] = core.seconds;
    state.counters["core_open_cpu_s"] = core.cpu_seconds;
    desktop->set_program(measured_program());

    const std::string balance = btc_amount_text(written.unspent_value);
    auto overview_with_balance = [&](const ShownFrame& frame) {
        return shows(frame, "Обзор кошелька") && shows(frame, balance);
    };
    auto refreshed = [&](const ShownFrame& frame) { return shows(frame, "Успешная синхронизация"); };

    std::vector<double> open_s, open_cpu_s, refresh_s, rss_entry, rss_open, hwm_open, rss_refreshed, hwm_refreshed;
    for (auto _ : state) {
        for (int i = 0; i < opens; ++i) {
            if (i > 0) desktop->close_program();
            FrameWatch watch(desktop->home() / "shown-items");
            auto started = desktop->start_program();
            if (!started) {
                state.SkipWithError(started.error().text().c_str());
                return;
            }
            auto field = desktop->wait_for("text-edit", "Пароль");
            if (!field) {
                state.SkipWithError(field.error().text().c_str());
                return;
            }
            rss_entry.push_back(bench::status_megabytes(desktop->program_pid(), "VmRSS"));
            if (!given(state, desktop->click(*field)) || !given(state, desktop->type(PASSWORD))) return;
            std::this_thread::sleep_for(300ms);  // the last keystrokes drawn
            watch.drain();
            const double cpu_before = bench::cpu_seconds(desktop->program_pid());
            const auto entered = Clock::now();
            if (!given(state, desktop->key("Return"))) return;
            const auto opened = watch.wait(overview_with_balance);
            open_cpu_s.push_back(bench::cpu_seconds(desktop->program_pid()) - cpu_before);
            if (!opened) {
                auto shown = desktop->wait_until(overview_with_balance, "the Overview with the balance", 1s);
                state.SkipWithError(shown ? "the Overview came unseen" : shown.error().text().c_str());
                return;
            }
            open_s.push_back(seconds_between(entered, *opened));
            rss_open.push_back(bench::status_megabytes(desktop->program_pid(), "VmRSS"));
            hwm_open.push_back(bench::status_megabytes(desktop->program_pid(), "VmHWM"));
            const auto synced = watch.wait(refreshed);
            if (!synced) {
                auto shown = desktop->wait_until(refreshed, "the first refresh", 1s);
                state.SkipWithError(shown ? "the refresh came unseen" : shown.error().text().c_str());
                return;
            }
            refresh_s.push_back(seconds_between(entered, *synced));
            // The fees it fetches after the refresh, then the screen at rest.
            std::this_thread::sleep_for(2s);
            rss_refreshed.push_back(bench::status_megabytes(desktop->program_pid(), "VmRSS"));
            hwm_refreshed.push_back(bench::status_megabytes(desktop->program_pid(), "VmHWM"));
        }
        state.SetIterationTime(median(open_s));

        // The last process stays open on the Overview, left alone.
        if (!given(state, desktop->point_at(POINTER_AWAY_X, POINTER_AWAY_Y))) return;
        std::this_thread::sleep_for(1s);
        const pid_t program = desktop->program_pid();
        const double before = bench::cpu_seconds(program);
        const double children_before = bench::children_cpu_seconds(program);
        const auto idle_from = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        const double wall = seconds_between(idle_from, Clock::now());
        state.counters["idle_cpu_percent"] = 100 * (bench::cpu_seconds(program) - before) / wall;
        state.counters["idle_children_cpu_percent"] =
            100 * (bench::children_cpu_seconds(program) - children_before) / wall;
    }
    state.counters["open_s"] = median(open_s);
    state.counters["open_cpu_s"] = median(open_cpu_s);
    state.counters["open_cpu_to_core"] = median(open_cpu_s) / core.cpu_seconds;
    state.counters["open_beyond_argon2id_s"] = median(open_s) - state.counters["argon2id_s"];
    state.counters["open_max_s"] = *std::max_element(open_s.begin(), open_s.end());
    state.counters["open_and_refresh_s"] = median(refresh_s);
    state.counters["rss_entry_mb"] = median(rss_entry);
    state.counters["rss_open_mb"] = median(rss_open);
    state.counters["hwm_open_mb"] = median(hwm_open);
    state.counters["rss_refreshed_mb"] = median(rss_refreshed);
    state.counters["hwm_refreshed_mb"] = median(hwm_refreshed);
    state.counters["opens"] = static_cast<double>(open_s.size());
}
BENCHMARK(BM_OpenLargeWallet)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The window while a job waits on the network: a small wallet opened, the
// refresh that follows the open held at the servers, and the program's CPU
// share over ORVANE_SPINNER_SECONDS (default 5) while the top bar and the
// busy banner show their spinners. The job itself only waits meanwhile, so
// what is measured is the cost of drawing the spinner's frames.
void BM_SpinnerWhileJobWaits(benchmark::State& state) {
    const int spinner_seconds = setting("ORVANE_SPINNER_SECONDS", 5);
    testing::TempDir logs;
    const char* kept = std::getenv("ORVANE_FIGURES_LOGS");
    UserDesktop::Options options;
    options.name = "spinner";
    options.server_timeout = std::chrono::seconds(spinner_seconds + 30);
    options.screenshot_dir = kept != nullptr ? std::filesystem::path(kept) : logs.path();
    auto started_desktop = UserDesktop::start(options);
    if (!started_desktop) {
        state.SkipWithError(started_desktop.error().text().c_str());
        return;
    }
    UserDesktop& desktop = **started_desktop;
    desktop.set_program(measured_program());
    const auto wallet = desktop.data_dir() / "wallets" / "personal.orvane";
    std::filesystem::create_directories(wallet.parent_path());
    {
        auto session = testing::create_synced_wallet(
            desktop.network(), wallet, PASSWORD, {.transactions = 20, .addresses_per_keychain = 10, .unconfirmed = 2},
            nullptr);
        if (!session) {
            state.SkipWithError(session.error().text().c_str());
            return;
        }
    }
    std::ofstream(desktop.data_dir() / "ui.json", std::ios::binary)
        << prefs_bytes(Prefs{true, wallet.string(), true, false, false, false});

    // Requests wait at the servers while `held`, never longer than the limit.
    auto held = std::make_shared<std::atomic<bool>>(false);
    const auto hold_limit = std::chrono::seconds(spinner_seconds + 10);
    for (std::size_t i = 0; i < testing::TestNetwork::SERVER_COUNT; ++i) {
        desktop.network().set_request_hook(i, [held, hold_limit](const std::string&) {
            const auto until = Clock::now() + hold_limit;
            while (held->load() && Clock::now() < until) std::this_thread::sleep_for(10ms);
        });
    }
    auto job_shown = [](const ShownFrame& frame) {
        return std::any_of(frame.items.begin(), frame.items.end(),
                           [](const testing::ShownItem& item) { return item.kind == "spinner"; }) &&
               shows(frame, "Обзор кошелька");
    };
    for (auto _ : state) {
        if (auto running = desktop.start_program(); !running) {
            state.SkipWithError(running.error().text().c_str());
            return;
        }
        auto field = desktop.wait_for("text-edit", "Пароль");
        if (!field) {
            state.SkipWithError(field.error().text().c_str());
            return;
        }
        if (!given(state, desktop.click(*field)) || !given(state, desktop.type(PASSWORD))) return;
        std::this_thread::sleep_for(300ms);  // the last keystrokes drawn
        held->store(true);
        if (!given(state, desktop.key("Return"))) {
            held->store(false);
            return;
        }
        auto busy = desktop.wait_until(job_shown, "the refresh after the open, running");
        if (!busy) {
            held->store(false);
            state.SkipWithError(busy.error().text().c_str());
            return;
        }
        if (!given(state, desktop.point_at(POINTER_AWAY_X, POINTER_AWAY_Y))) {
            held->store(false);
            return;
        }
        std::this_thread::sleep_for(500ms);
        const pid_t program = desktop.program_pid();
        const double before = bench::cpu_seconds(program);
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(spinner_seconds));
        const double wall = seconds_between(from, Clock::now());
        const double cpu = bench::cpu_seconds(program) - before;
        const bool still_busy = job_shown(desktop.frame());
        held->store(false);
        if (!still_busy) {
            state.SkipWithError("the job ended before the measurement did");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["spinner_cpu_percent"] = 100 * cpu / wall;
    }
    desktop.close_program();
}
BENCHMARK(BM_SpinnerWhileJobWaits)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
