// Synchronisation over the network: a full scan of a wallet with 1,000
// transactions over 300 scripts (200 receive, 100 change) against a local
// TLS Electrum server that holds every reply back 20 ms, as a distant server
// would. Reports wall time, round trips, bytes served and the ratio of round
// trips to the fewest the protocol allows: one history batch of 20 scripts
// per 20 scanned per keychain, then one round each for the transactions, the
// merkle branches with their headers, and the previous transactions.
//
// The test chain answers a history request by walking every transaction, so
// the server keeps each reply after computing it once (the chain does not
// change while the benchmark runs, and a client's requests are the same
// lines every time): what is measured is the wallet and the round trips.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "core/sync.hpp"
#include "electrum_server/electrum_service.hpp"
#include "electrum_server/mini_chain.hpp"
#include "electrum_server/test_pki.hpp"
#include "electrum_server/tls_server.hpp"
#include "temp_dir.hpp"
#include "test_mining.hpp"
#include "test_seed.hpp"

namespace {

using namespace orvane;
using wallet::KeychainKind;

constexpr std::string_view kPhrase = testing::TEST_PHRASE;
constexpr std::string_view kPassword = "correct horse battery";
constexpr std::uint64_t kGap = 50;
constexpr std::uint32_t kReceiveScripts = 200;
constexpr std::uint32_t kChangeScripts = 100;
constexpr int kPayments = 1000;
constexpr int kPaymentsPerBlock = 100;
constexpr auto kReplyDelay = std::chrono::milliseconds(20);

// Answers each distinct request line once from the chain, then from memory.
class RememberingService {
public:
    explicit RememberingService(test::MiniChain& chain) : service_(chain) {}
    std::vector<std::string> handle(const std::string& line) {
        {
            std::lock_guard lock(mutex_);
            if (auto known = replies_.find(line); known != replies_.end()) return known->second;
        }
        auto reply = service_.handle(line);
        std::lock_guard lock(mutex_);
        replies_.emplace(line, reply);
        return reply;
    }

private:
    test::ElectrumService service_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> replies_;
};

// A chain paying the wallet's first scripts round robin, a block every 100
// payments, one server over it, and a wallet file that has never been
// synchronised.
struct Funded {
    test::TestPki pki;
    test::MiniChain chain;
    RememberingService service{chain};
    test::TlsServer server{pki.issue(test::CertificateKind::good),
                           [this](const std::string& line) { return service.handle(line); }};
    testing::TempDir dir;
    std::optional<WalletSession> session;

    Funded() {
        ElectrumEndpoints endpoints;
        endpoints.servers.push_back(server.url());
        endpoints.trust_anchors.pem = pki.ca_pem();
        endpoints.timeout = std::chrono::milliseconds(30000);
        endpoints.pow_floor_bits = testing::TEST_CHAIN_BITS;
        set_electrum_endpoints(std::move(endpoints));

        session.emplace(create_seed_wallet(dir / "w.orvane", kPassword, kPhrase, kGap).value());
        for (int n = 0; n < kPayments; ++n) {
            const auto slot = static_cast<std::uint32_t>(n) % (kReceiveScripts + kChangeScripts);
            const auto script = slot < kReceiveScripts
                                    ? session->wallet().peek_address(KeychainKind::External, slot)
                                    : session->wallet().peek_address(KeychainKind::Internal, slot - kReceiveScripts);
            chain.fund(script.value(), 10'000 + static_cast<std::uint64_t>(n));
            if (n % kPaymentsPerBlock == kPaymentsPerBlock - 1) chain.mine();
        }
        // Once without delay, so that every reply is remembered.
        auto warm = connect_electrum(kGap).value();
        (void)wallet::full_scan(session->wallet().full_scan_request(), warm, scan_options()).value();
        warm.close();
        server.set_reply_delay(kReplyDelay);
    }

    static wallet::ScanOptions scan_options() {
        // What a sync of a fresh wallet uses: its stop gap is the depth.
        wallet::ScanOptions options;
        options.stop_gap = kGap;
        options.batch_size = 20;
        options.fetch_prev_txouts = true;
        options.pow_floor_bits = testing::TEST_CHAIN_BITS;
        return options;
    }
    std::uint64_t round_trips() const { return server.round_trips(); }
    std::uint64_t bytes_served() const { return server.bytes_served(); }
};

Funded& funded() {
    static Funded instance;
    return instance;
}

std::uint64_t batches(std::uint64_t scripts) { return (scripts + 19) / 20; }

double minimum_round_trips() {
    return static_cast<double>(batches(kReceiveScripts + kGap) + batches(kChangeScripts + kGap) + 3);
}

void report(benchmark::State& state, std::uint64_t trips, std::uint64_t bytes) {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["round_trips"] = static_cast<double>(trips) / iterations;
    state.counters["minimum"] = minimum_round_trips();
    state.counters["ratio"] = static_cast<double>(trips) / iterations / minimum_round_trips();
    state.counters["bytes"] = static_cast<double>(bytes) / iterations;
}

// The scan alone, over a connection already made and checked.
void BM_FullScan(benchmark::State& state) {
    Funded& f = funded();
    const auto request = f.session->wallet().full_scan_request();
    const auto options = Funded::scan_options();
    std::uint64_t trips = 0;
    std::uint64_t bytes = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto connection = connect_electrum(kGap);
        if (!connection) {
            state.SkipWithError(connection.error().text().c_str());
            break;
        }
        const std::uint64_t trips_before = f.round_trips();
        const std::uint64_t bytes_before = f.bytes_served();
        state.ResumeTiming();
        auto update = wallet::full_scan(request, *connection, options);
        state.PauseTiming();
        trips += f.round_trips() - trips_before;
        bytes += f.bytes_served() - bytes_before;
        connection->close();
        state.ResumeTiming();
        if (!update) {
            state.SkipWithError(update.error().text().c_str());
            break;
        }
        found = update->graph.txs.size();
    }
    report(state, trips, bytes);
    state.counters["transactions"] = static_cast<double>(found);
}
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The whole job: connect, scan, apply and save, on a fresh copy of the
// never-synchronised wallet file each time (its opening is not timed).
void BM_SyncWallet(benchmark::State& state) {
    Funded& f = funded();
    std::uint64_t trips = 0;
    std::uint64_t bytes = 0;
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto path = f.dir / ("copy-" + std::to_string(copy++) + ".orvane");
        std::filesystem::copy_file(f.session->wallet_path, path);
        auto session = open_wallet_file(path, kPassword);
        if (!session) {
            state.SkipWithError(session.error().text().c_str());
            break;
        }
        const std::uint64_t trips_before = f.round_trips();
        const std::uint64_t bytes_before = f.bytes_served();
        state.ResumeTiming();
        auto synced = sync_wallet(*session);
        state.PauseTiming();
        // The connection's chain check is one round trip the scan does not count.
        trips += f.round_trips() - trips_before - 1;
        bytes += f.bytes_served() - bytes_before;
        if (!synced) {
            state.SkipWithError(synced.error().text().c_str());
            break;
        }
        if (session->wallet().transactions().size() != static_cast<std::size_t>(kPayments)) {
            state.SkipWithError("the sync did not find every payment");
            break;
        }
        state.ResumeTiming();
    }
    report(state, trips, bytes);
}
BENCHMARK(BM_SyncWallet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
