// CPU time of the idle application window: the real program (its test build,
// which talks to local TLS Electrum servers) on a private Xvfb, left alone
// for ORVANE_IDLE_SECONDS (default 60) with no wallet open, and with a
// wallet opened through the window (typed password, Enter) and its first
// refresh done. Reports the share of one core the program used, and the X
// server's share beside it. ORVANE_IDLE_PROGRAM runs another build of the
// program instead (to compare two versions of the window loop).
//
// Needs Xvfb and xdotool. The password field is clicked where the open form
// draws it in a 1320 × 900 window.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/creation.hpp"
#include "core/wallet_file.hpp"
#include "entry_points.hpp"
#include "main/prefs.hpp"
#include "process_figures.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"
#include "test_seed.hpp"

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using bench::cpu_seconds;
using testing::ChildProcess;

constexpr std::string_view PASSWORD = "idle benchmark password";
constexpr int PASSWORD_FIELD_X = orvane::testing::OPEN_FORM_PASSWORD.x;
constexpr int PASSWORD_FIELD_Y = orvane::testing::OPEN_FORM_PASSWORD.y;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

void BM_IdleWindow(benchmark::State& state) {
    const bool wallet_open = state.range(0) != 0;
    const char* seconds_text = std::getenv("ORVANE_IDLE_SECONDS");
    const double seconds = seconds_text != nullptr ? std::atof(seconds_text) : 60.0;
    const char* program_override = std::getenv("ORVANE_IDLE_PROGRAM");
    const std::string program = program_override != nullptr ? program_override : ORVANE_TEST_APP;

    testing::TempDir dir;
    auto xvfb = testing::Xvfb::start((dir.path() / "xvfb.log").string());
    if (!xvfb) {
        state.SkipWithError(xvfb.error().text().c_str());
        return;
    }
    testing::TestNetwork network;
    const auto data = dir.path() / "data" / "Orvane";
    std::filesystem::create_directories(data);
    const auto wallet = data / "wallets" / "idle.orvane";
    {
        auto session = create_seed_wallet(wallet, PASSWORD, testing::TEST_PHRASE, 20);
        if (!session) {
            state.SkipWithError(session.error().text().c_str());
            return;
        }
    }
    std::ofstream(data / "ui.json", std::ios::binary)
        << prefs_bytes(Prefs{true, wallet.string(), true, false, false, false});
    std::ofstream(dir.path() / "ca.pem", std::ios::binary) << electrum_endpoints().trust_anchors.pem;
    {
        std::ofstream config(dir.path() / "electrum");
        for (const auto& server : electrum_endpoints().servers) config << "server " << server << "\n";
        config << "ca " << (dir.path() / "ca.pem").string() << "\ntimeout_ms 5000\n";
    }

    const std::string display = xvfb->display();
    auto app = ChildProcess::start(
        {program}, {.environment_changes = {"DISPLAY=" + display, "HOME=" + dir.path().string(),
                                            "XDG_DATA_HOME=" + (dir.path() / "data").string(), "LANG=ru_RU.UTF-8",
                                            "LIBGL_ALWAYS_SOFTWARE=1", "COLORFGBG=15;0",
                                            "ORVANE_TEST_ELECTRUM=" + (dir.path() / "electrum").string(), "LC_ALL",
                                            "LC_MESSAGES", "WAYLAND_DISPLAY", "GTK_THEME"},
                    .stderr_path = (dir.path() / "app.log").string()});
    if (!app) {
        state.SkipWithError(app.error().text().c_str());
        return;
    }
    const std::string x = "DISPLAY=" + display + " ";
    const std::string window_file = (dir.path() / "window").string();
    if (!run(x + "xdotool search --sync --pid " + std::to_string(app->pid()) + " > " + window_file)) {
        state.SkipWithError("the window did not appear");
        return;
    }
    std::string window;
    std::ifstream(window_file) >> window;
    std::this_thread::sleep_for(2s);
    if (wallet_open) {
        run(x + "xdotool windowfocus --sync " + window);
        run(x + "xdotool mousemove --window " + window + " " + std::to_string(PASSWORD_FIELD_X) + " " +
            std::to_string(PASSWORD_FIELD_Y) + " click 1");
        std::this_thread::sleep_for(300ms);
        run(x + "xdotool type --delay 20 '" + std::string(PASSWORD) + "'");
        run(x + "xdotool key Return");
        // Open: the file's lock is held. Then the first refresh and fees.
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (acquire_wallet_lock(wallet) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        if (acquire_wallet_lock(wallet)) {
            state.SkipWithError("the wallet did not open");
            return;
        }
        std::this_thread::sleep_for(5s);
    }
    // The pointer leaves the window, as when the user works elsewhere.
    run(x + "xdotool mousemove 1390 950");
    std::this_thread::sleep_for(1s);

    const pid_t server = xvfb->pid();
    for (auto _ : state) {
        double app_before = cpu_seconds(app->pid());
        double children_before = bench::children_cpu_seconds(app->pid());
        double server_before = server > 0 ? cpu_seconds(server) : 0;
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["app_cpu_percent"] = 100.0 * (cpu_seconds(app->pid()) - app_before) / wall;
        // The programs it ran meanwhile (gsettings, hwi), once they ended.
        state.counters["children_cpu_percent"] =
            100.0 * (bench::children_cpu_seconds(app->pid()) - children_before) / wall;
        if (server > 0) state.counters["xvfb_cpu_percent"] = 100.0 * (cpu_seconds(server) - server_before) / wall;
    }
    state.counters["connections"] = static_cast<double>(
        network.server(0).connections() + network.server(1).connections() + network.server(2).connections());
}
BENCHMARK(BM_IdleWindow)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("wallet_open")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
