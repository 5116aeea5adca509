// orvane, for tests: before the program starts, the wallet core's server
// table and trust anchors are replaced by those of the file named by
// ORVANE_TEST_ELECTRUM, one setting a line:
//
//   server ssl://127.0.0.1:40001     (one line per server, in rotation order)
//   ca /path/to/test-ca.pem          (the certificates the servers must chain to)
//   timeout_ms 3000
//   pow_floor_bits 0x2000ffff        (the easiest target a header may claim;
//                                     the test chain's, in place of mainnet's)
//
// Without the variable, or with a file it cannot use, it refuses to start,
// so a test never reaches the public servers by mistake.
//
// Two more settings serve tests that drive the window from outside:
//
//   ORVANE_TEST_ITEMS=PATH        after every frame whose widgets changed,
//                                 PATH is replaced (atomically) by what the
//                                 frame drew; see items_file.hpp
//   ORVANE_TEST_CLOCK_RATE=N      the frame clock runs N times faster than
//                                 the wall (timers such as the idle lock
//                                 come N times sooner)
//   ORVANE_TEST_FRAME_LOG=PATH    a line is appended to PATH after every
//                                 frame the loop ran: the monotonic time in
//                                 microseconds, a space, and "p" when the
//                                 frame was presented or "s" when it matched
//                                 the screen and was skipped, a space, and
//                                 how long (microseconds) the application's
//                                 own update of that frame took: the part of
//                                 the frame the program decides, apart from
//                                 the toolkit's drawing and the time the
//                                 machine kept it waiting for a processor
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "core/electrum_policy.hpp"
#include "item_publisher.hpp"
#include "main/app_main.hpp"
#include "scaled_clock.hpp"

namespace {

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool configure(const char* file, std::string& problem) {
    std::string text;
    if (!read_file(file, text)) {
        problem = std::string("cannot read ") + file;
        return false;
    }
    orvane::ElectrumEndpoints endpoints;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "server") {
            endpoints.servers.push_back(value);
        } else if (key == "ca") {
            if (!read_file(value, endpoints.trust_anchors.pem)) {
                problem = "cannot read the CA file " + value;
                return false;
            }
        } else if (key == "timeout_ms") {
            endpoints.timeout = std::chrono::milliseconds(std::strtoll(value.c_str(), nullptr, 10));
        } else if (key == "pow_floor_bits") {
            endpoints.pow_floor_bits = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
        } else {
            problem = "unknown setting: " + line;
            return false;
        }
    }
    if (endpoints.servers.empty() || endpoints.trust_anchors.pem.empty()) {
        problem = "the file names no server or no CA";
        return false;
    }
    orvane::set_electrum_endpoints(std::move(endpoints));
    return true;
}

// The time of the last frame's application update, for the frame log.
std::atomic<std::int64_t> last_update_micros{0};

std::int64_t monotonic_micros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// How long this thread has waited, runnable, for a processor (the kernel's
// schedstat run delay), in microseconds; 0 where the kernel keeps no count.
// A loaded machine makes a frame take longer on the wall without the program
// doing anything more: that wait is taken out of the update's time, while a
// wait the program itself makes (a process, a pipe, the disk) stays in it.
std::int64_t run_delay_micros() {
    std::FILE* stat = std::fopen("/proc/thread-self/schedstat", "re");
    if (stat == nullptr) return 0;
    unsigned long long on_cpu = 0;
    unsigned long long waiting = 0;
    int read = std::fscanf(stat, "%llu %llu", &on_cpu, &waiting);
    std::fclose(stat);
    return read == 2 ? static_cast<std::int64_t>(waiting / 1000) : 0;
}

// Times the application's update, less the time the machine kept it waiting
// for a processor; everything else of the frame is the toolkit's. A frame
// laid out more than once before it is shown counts every pass.
class UpdateTimer final : public orvane::gui::App {
public:
    explicit UpdateTimer(std::unique_ptr<orvane::gui::App> app) : app_(std::move(app)) {}
    void update(orvane::gui::Context& ctx) override {
        const std::int64_t start = monotonic_micros();
        const std::int64_t delay_before = run_delay_micros();
        app_->update(ctx);
        const std::int64_t delayed = run_delay_micros() - delay_before;
        const std::int64_t spent = std::max<std::int64_t>(monotonic_micros() - start - delayed, 0);
        if (ctx.layout_stale()) {
            earlier_passes_micros_ += spent;
            return;
        }
        last_update_micros = std::exchange(earlier_passes_micros_, 0) + spent;
    }

private:
    std::unique_ptr<orvane::gui::App> app_;
    std::int64_t earlier_passes_micros_ = 0;
};

// One write() a frame on a descriptor opened for appending, so a reader in
// another process sees whole lines and nothing waits for a buffer to fill.
std::function<void(bool)> frame_logger(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    return [fd](bool presented) {
        char line[64];
        int n = std::snprintf(line, sizeof line, "%lld %c %lld\n", static_cast<long long>(monotonic_micros()),
                              presented ? 'p' : 's', static_cast<long long>(last_update_micros.load()));
        if (n > 0) (void)!::write(fd, line, static_cast<std::size_t>(n));
    };
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = std::getenv("ORVANE_TEST_ELECTRUM");
    std::string problem = "ORVANE_TEST_ELECTRUM is not set";
    if (file == nullptr || !configure(file, problem)) {
        std::fprintf(stderr, "orvane_test_app: %s\n", problem.c_str());
        return 2;
    }
    orvane::ProcessHooks hooks;
    if (const char* rate = std::getenv("ORVANE_TEST_CLOCK_RATE")) {
        double factor = std::strtod(rate, nullptr);
        if (!(factor >= 1 && factor <= 1000)) {
            std::fprintf(stderr, "orvane_test_app: ORVANE_TEST_CLOCK_RATE must lie between 1 and 1000\n");
            return 2;
        }
        hooks.clock = std::make_shared<orvane::testing::ScaledClock>(factor);
    }
    const char* items = std::getenv("ORVANE_TEST_ITEMS");
    hooks.wrap = [items = std::string(items != nullptr ? items : "")](
                     orvane::gui::Context&,
                     std::unique_ptr<orvane::gui::App> app) -> std::unique_ptr<orvane::gui::App> {
        auto timed = std::make_unique<UpdateTimer>(std::move(app));
        if (items.empty()) return timed;
        return std::make_unique<orvane::testing::ItemPublisher>(std::move(timed), items);
    };
    if (const char* frames = std::getenv("ORVANE_TEST_FRAME_LOG")) {
        hooks.on_frame = frame_logger(frames);
        if (!hooks.on_frame) {
            std::fprintf(stderr, "orvane_test_app: cannot open the frame log %s\n", frames);
            return 2;
        }
    }
    return orvane::process_main(argc, argv, hooks);
}
