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
// Three more settings serve tests that drive the window from outside:
//
//   ORVANE_TEST_ITEMS=PATH        after every frame whose widgets changed,
//                                 PATH is replaced (atomically) by what the
//                                 frame drew; see item_publisher.hpp
//   ORVANE_TEST_CLOCK_RATE=N      the frame clock runs N times faster than
//                                 the wall (timers such as the idle lock
//                                 come N times sooner)
//   ORVANE_TEST_FRAME_LOG=PATH    a line is appended to PATH after every
//                                 frame the loop ran (see frame_log.hpp): the
//                                 monotonic time in microseconds, a space,
//                                 and "p" when the frame was presented or "s"
//                                 when it matched the screen and was skipped,
//                                 a space, and how long (microseconds) the
//                                 application's own update of that frame
//                                 took: the part of the frame the program
//                                 decides, apart from the toolkit's drawing
//                                 and the time the machine kept it waiting
//                                 for a processor
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "core/electrum_policy.hpp"
#include "frame_log.hpp"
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
    std::shared_ptr<orvane::testing::FrameLog> frame_log;
    if (const char* frames = std::getenv("ORVANE_TEST_FRAME_LOG")) {
        frame_log = orvane::testing::FrameLog::open(frames);
        if (!frame_log) {
            std::fprintf(stderr, "orvane_test_app: cannot open the frame log %s\n", frames);
            return 2;
        }
        hooks.on_frame = [frame_log](bool presented) { frame_log->frame_ran(presented); };
    }
    const char* items = std::getenv("ORVANE_TEST_ITEMS");
    hooks.wrap = [items = std::string(items != nullptr ? items : ""), frame_log](
                     orvane::gui::Context&,
                     std::unique_ptr<orvane::gui::App> app) -> std::unique_ptr<orvane::gui::App> {
        if (frame_log) app = orvane::testing::FrameLog::timed(frame_log, std::move(app));
        if (items.empty()) return app;
        return std::make_unique<orvane::testing::ItemPublisher>(std::move(app), items);
    };
    return orvane::process_main(argc, argv, hooks);
}
