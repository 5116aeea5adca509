// One synchronisation of a new wallet of the test phrase against the server
// named in READY_FILE (written by hostile_server), for measuring its memory
// under /usr/bin/time -v (bench/hostile_memory.sh).
//
//   hostile_sync READY_FILE
//
// Prints the outcome, the wall time of the sync and the peak resident memory
// of the wallet's creation, whose Argon2id run takes 64 MiB by itself. The
// kernel's record of the peak is then reset, so that what /usr/bin/time
// reports afterwards is the peak of the sync alone.
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "core/sync.hpp"
#include "temp_dir.hpp"
#include "test_mining.hpp"
#include "test_seed.hpp"

namespace {

// The peak resident set of this process since the last reset, in kB.
std::string peak_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
    return "?";
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane;
    if (argc != 2) {
        std::cerr << "usage: hostile_sync READY_FILE\n";
        return 2;
    }
    std::ifstream ready(argv[1]);
    std::string url;
    std::getline(ready, url);
    const std::string ca((std::istreambuf_iterator<char>(ready)), std::istreambuf_iterator<char>());

    ElectrumEndpoints endpoints;
    endpoints.servers = {url};
    endpoints.trust_anchors.pem = ca;
    endpoints.timeout = std::chrono::milliseconds(30'000);
    endpoints.pow_floor_bits = testing::TEST_CHAIN_BITS;
    set_electrum_endpoints(std::move(endpoints));

    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", "measured password", testing::TEST_PHRASE, 20);
    if (!session) {
        std::cerr << session.error().text() << "\n";
        return 1;
    }
    const std::string creation_peak = peak_kb();
    reset_peak();
    const auto started = std::chrono::steady_clock::now();
    auto synced = sync_wallet(*session);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "outcome: " << (synced ? std::string("synchronised") : synced.error().text()) << "\n"
              << "transactions: " << session->wallet().transactions().size() << "\n"
              << "sync wall time: " << elapsed.count() << " ms\n"
              << "creation peak resident memory:" << creation_peak << "\n";
    return 0;
}
