#pragma once

// The real application in the headless window, on a desktop of its own (dark,
// Russian, a data directory, no gsettings), with three local TLS Electrum
// servers and the fake hwi on PATH. Jobs run on real threads: the helpers
// here run frames, without moving the fake clock, until a job is done.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "core/session.hpp"
#include "core/wallet_file.hpp"
#include "desktop_env.hpp"
#include "gui_harness/edit_state_probe.hpp"
#include "gui_harness/gui_harness.hpp"
#include "language_scope.hpp"
#include "main/entry_actions.hpp"
#include "main/frame.hpp"
#include "main/jobs.hpp"
#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "skin/style.hpp"
#include "test_gate.hpp"
#include "test_network.hpp"
#include "test_seed.hpp"
#include "texts/ui_language.hpp"

namespace orvane::testing {

using namespace std::chrono_literals;

inline constexpr std::string_view APP_PASSWORD = "app test password";
inline constexpr std::uint64_t TEST_DEPTH = 20;  // the smallest recovery depth keeps scans short
// How long a job may take in real time before a test gives up: generous,
// since the sanitizer build runs Argon2 slowly on a shared machine.
inline constexpr std::chrono::seconds JOB_TIME_LIMIT{180};

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Workers still running, so that a test ends only once the jobs it started
// have finished (their threads would otherwise outlive the servers and
// folders they use). It starts them as the product does, on detached threads.
inline std::atomic<int>& live_workers() {
    static std::atomic<int> count{0};
    return count;
}

// A gate every worker waits at before its work begins, while a test holds it
// (`AppTest::hold_workers`): a job the test must see running cannot end first.
inline Gate& worker_gate() {
    static Gate gate;
    return gate;
}

inline void counting_launcher(std::move_only_function<void()>& task) {
    ++live_workers();
    try {
        std::thread([task = std::move(task)]() mutable {
            worker_gate().wait();
            task();
            --live_workers();
        }).detach();
    } catch (...) {
        --live_workers();
        throw;
    }
}

class AppTest : public ::testing::Test {
protected:
    AppTest() {
        std::filesystem::create_directories(desktop.app_data());
        EnvironmentScope::set("PATH", desktop.bin().string() + ":" + ORVANE_FAKE_HWI_DIR);
        EnvironmentScope::set("LANG", "ru_RU.UTF-8");
        EnvironmentScope::set("COLORFGBG", "15;0");
        for (const char* name :
             {"ORVANE_FAKE_HWI_DEVICES", "ORVANE_FAKE_HWI_MODE", "ORVANE_FAKE_HWI_REPLY",
              "ORVANE_FAKE_HWI_FAULT_COMMAND", "ORVANE_FAKE_HWI_ARGV_LOG", "ORVANE_FAKE_HWI_DELAY_MS"}) {
            ::unsetenv(name);
        }
        previous_launcher_ = set_worker_launcher(counting_launcher);
        app = new_wallet_app(h.ctx());
        h.set_frame([this](gui::Context& ctx) {
            update_frame(*app, ctx);
            if (extra_frame) extra_frame(ctx);
        });
        h.frame_now();
    }

    ~AppTest() override {
        worker_gate().open();
        for (auto& gate : gates_) gate->open();
        app.reset();
        wait_for_workers();
        // A server thread still held at a gate leaves it only once it runs
        // again: the servers' threads are joined before the gates go.
        for (std::size_t i = 0; i < TestNetwork::SERVER_COUNT; ++i) network.server(i).stop();
        set_worker_launcher(previous_launcher_);
        for (const char* name :
             {"ORVANE_FAKE_HWI_DEVICES", "ORVANE_FAKE_HWI_MODE", "ORVANE_FAKE_HWI_REPLY",
              "ORVANE_FAKE_HWI_FAULT_COMMAND", "ORVANE_FAKE_HWI_ARGV_LOG", "ORVANE_FAKE_HWI_DELAY_MS"}) {
            ::unsetenv(name);
        }
    }

    static test::GuiHarness::Options harness_options() {
        test::GuiHarness::Options o;
        o.font_sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
        return o;
    }

    // ---- time and jobs ----

    // Frames, the clock standing still, until `done` holds; false when the
    // real-time bound passed first.
    bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = JOB_TIME_LIMIT) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            h.frame_now();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
    }
    // Until the running job is no longer `kind` (its reply is applied, and
    // a follow-up may already run).
    void finish(JobKind kind) {
        ASSERT_TRUE(run_until([&] { return app->running_job != kind; }))
            << "the job " << int(kind) << " did not end in time";
    }
    void finish_all_jobs() {
        ASSERT_TRUE(run_until([&] { return !app->running_job; })) << "jobs did not end in time";
    }
    // Frames until the open file dialog has ended and its answer is applied
    // (the fake portal answers in real time).
    void finish_file_dialog() {
        ASSERT_TRUE(run_until([&] { return !app->file_dialog; }, std::chrono::seconds(30)))
            << "the file dialog did not end in time";
    }
    // Frames in real time, the clock standing still, for answers that would come late.
    void run_frames_for(std::chrono::milliseconds span) {
        auto until = std::chrono::steady_clock::now() + span;
        run_until([&] { return std::chrono::steady_clock::now() > until; });
    }
    static void wait_for_workers() {
        auto deadline = std::chrono::steady_clock::now() + JOB_TIME_LIMIT;
        while (live_workers() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(live_workers(), 0) << "a worker is still running";
    }

    // ---- wallets ----

    std::filesystem::path wallet_path(const std::string& name = "w.orvane") const { return dir_ / name; }

    // A seed wallet of the test phrase on disk, closed again; `funds` are
    // paid to its first receive addresses and mined.
    std::filesystem::path make_wallet_file(const std::vector<std::uint64_t>& funds = {},
                                           const std::string& name = "w.orvane") {
        auto session = create_seed_wallet(wallet_path(name), APP_PASSWORD, TEST_PHRASE, TEST_DEPTH);
        EXPECT_TRUE(session.has_value()) << session.error().text();
        fund_first_addresses(*session, funds);
        if (!funds.empty()) network.chain().mine();
        return wallet_path(name);
    }

    // Pays `funds` on the test chain to the wallet's first receive addresses,
    // one each, in order (not yet mined).
    void fund_first_addresses(WalletSession& session, const std::vector<std::uint64_t>& funds) {
        std::uint32_t index = 0;
        for (std::uint64_t value : funds) {
            auto script = session.wallet().peek_address(wallet::KeychainKind::External, index++);
            EXPECT_TRUE(script.has_value());
            network.chain().fund(*script, value);
        }
    }

    // Opens the file through the open form's action and lets the Open job,
    // and with it the first refresh and fee request, finish.
    void open_in_app(const std::filesystem::path& path) {
        app->prefs.path = path.string();
        app->password = SecretBuffer::from(APP_PASSWORD);
        submit_open_wallet(*app);
        finish(JobKind::Open);
        ASSERT_TRUE(app->view.has_value()) << app->error_message;
        finish_all_jobs();
    }

    // Holds every worker started from now on before its work, until the gate
    // opens: for a job that could end within the frames of the click that
    // started it.
    Gate& hold_workers() {
        worker_gate().close();
        return worker_gate();
    }

    // A gate every request of every server waits at while it is closed.
    Gate& hold_servers() {
        gates_.push_back(std::make_unique<Gate>());
        Gate* gate = gates_.back().get();
        gate->close();
        for (std::size_t i = 0; i < 3; ++i) network.set_request_hook(i, [gate](const std::string&) { gate->wait(); });
        // A client waiting at the gate must not give up first.
        ElectrumEndpoints endpoints = electrum_endpoints();
        endpoints.timeout = JOB_TIME_LIMIT;
        set_electrum_endpoints(std::move(endpoints));
        return *gate;
    }

    // Points the wallet core at a port nothing listens on.
    void unreachable_servers() {
        ElectrumEndpoints endpoints = electrum_endpoints();
        saved_endpoints_ = endpoints;
        endpoints.servers = {"ssl://127.0.0.1:" + std::to_string(closed_port())};
        set_electrum_endpoints(std::move(endpoints));
    }
    void reachable_servers() {
        if (saved_endpoints_) set_electrum_endpoints(*saved_endpoints_);
    }

    static std::uint16_t closed_port();

    std::filesystem::path prefs_file() const { return desktop.app_data() / "ui.json"; }

    // ---- locking ----

    // The two ways the window locks without the lock button: Ctrl+L, and
    // five minutes without input (the idle lock).
    struct LockCase {
        const char* name;
        std::function<void()> lock;
    };
    std::vector<LockCase> lock_cases() {
        return {
            {"Ctrl+L", [this] { h.press(gui::Key::L, {.ctrl = true}); }},
            {"idle lock",
             [this] {
                 h.advance(std::chrono::seconds(301));
                 h.step();
             }},
        };
    }

    FakeDesktop desktop;
    test::LanguageScope language{ui_language_russian};
    TempDir dir_;
    TestNetwork network;
    test::GuiHarness h{nullptr, harness_options()};
    std::unique_ptr<WalletApp> app;
    // Drawn after the application's frame (tests add fields bound to its buffers).
    std::function<void(gui::Context&)> extra_frame;

private:
    WorkerLauncher previous_launcher_ = nullptr;
    std::vector<std::unique_ptr<Gate>> gates_;
    std::optional<ElectrumEndpoints> saved_endpoints_;
};

}  // namespace orvane::testing

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::testing {

// A loopback port that was just free: bound, read and closed again.
inline std::uint16_t AppTest::closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace orvane::testing
