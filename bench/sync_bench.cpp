// What a synchronisation costs its user, on a wallet as years of use leave
// it (tests/support/wallet_history's realistic history: 20,000 transactions,
// the last 200 unconfirmed, the others four to a block, 400 receive and 400
// change addresses used), served by the local TLS Electrum server holding
// each reply back 20 ms, as a distant server would.
//
// Three syncs, each of a fresh copy of a wallet file opened beforehand (the
// opening, Argon2id and all, is not timed):
// - FirstSync: the wallet restored from its seed words, which knows nothing
//   yet;
// - ResyncUnchanged: the wallet as its first sync left it (its transactions,
//   anchors, checkpoints and last-seen times), against the same chain;
// - ResyncOneNewTransaction: the same file, after one new payment to it
//   arrived in the mempool (as a refresh first sees a payment).
// Each is measured twice: the scan alone over a connection made beforehand
// (Scan), and the whole sync job (Sync: connect, scan, apply, save).
//
// Counters, per iteration:
// - round_trips: the times the client waited for the server during the
//   scan: request lines that reached the server after its previous reply on
//   the connection had gone out (lines sent together count once). Each
//   connection's opening (server.version, then the check of the chain) is
//   not counted, nor is the TLS handshake;
// - floor: the fewest round trips the protocol allows for the same work;
// - ratio: round_trips / floor;
// - bytes: reply bytes the server sent (the opening's among them);
//   status_bytes and history_bytes: those of the status and the history
//   replies;
// - statuses, histories, transactions, proofs, headers: requests of each
//   kind (the chain check's header not counted).
//
// The floor, for the requests the wallet must make whatever it is told, with
// any number of requests in flight at once:
//   3 + [status flight] + H + [T + P + B > 0] + [Q > 0]
// - 3: the tip, then what proves its height: the txid and merkle branch at
//   position 0 of its block, then that coinbase, which names the height;
// - a wallet that holds histories asks the status of every script the
//   stop-gap rule makes it look at, all at once (it knows from what it holds
//   how far that goes while nothing changed): one round trip;
// - H: the round trips of histories. Where statuses differ, their histories
//   come in one round trip. A wallet that holds nothing must walk: each
//   round trip can ask the stop gap's worth of scripts past the last used
//   one seen, so ceil((U + G) / G) of them for U used addresses from index 0
//   and a stop gap G;
// - T the transactions it does not hold, P the confirmations it has not
//   proven against a block still in its chain, B the block headers those
//   proofs need (the tip's is in hand) and those needed to find where its
//   chain and the server's meet: all known once the histories are, so one
//   round trip (the transactions counter also counts the tip's coinbase);
//   Q the previous transactions of new ones, fetched for their
//   fees, known only once those are in: one more. A term with nothing to ask
//   is 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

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
#include "wallet_history.hpp"

namespace {

using namespace orvane;
using wallet::KeychainKind;

constexpr std::string_view PASSWORD = "correct horse battery";
constexpr std::uint64_t GAP = 50;
constexpr auto REPLY_DELAY = std::chrono::milliseconds(20);
// Each connection opens with server.version and the check of the chain.
constexpr std::uint64_t OPENING_ROUND_TRIPS = 2;

std::uint64_t rounds(std::uint64_t requests, std::uint64_t per_round) { return (requests + per_round - 1) / per_round; }

// What the server was asked and sent, counted as it happens.
struct Counts {
    std::uint64_t trips = 0;
    std::uint64_t bytes = 0;
    std::uint64_t status_bytes = 0;
    std::uint64_t history_bytes = 0;
    std::uint64_t statuses = 0;
    std::uint64_t histories = 0;
    std::uint64_t transactions = 0;
    std::uint64_t proofs = 0;
    std::uint64_t headers = 0;
};

// The work of one sync, from which its floor follows.
struct Work {
    bool status_flight = false;
    std::uint64_t history_trips = 0;
    std::uint64_t transactions = 0;
    std::uint64_t proofs = 0;
    std::uint64_t headers = 0;
    std::uint64_t previous = 0;
    std::uint64_t floor() const {
        return 3 + (status_flight ? 1 : 0) + history_trips + (transactions + proofs + headers > 0 ? 1 : 0) +
               (previous > 0 ? 1 : 0);
    }
};

class Fixture {
public:
    Fixture() {
        ElectrumEndpoints endpoints;
        endpoints.servers.push_back(server_.url());
        endpoints.trust_anchors.pem = pki_.ca_pem();
        endpoints.timeout = std::chrono::milliseconds(30000);
        endpoints.pow_floor_bits = testing::TEST_CHAIN_BITS;
        set_electrum_endpoints(std::move(endpoints));

        const auto fresh_path = dir_ / "fresh.orvane";
        {
            auto session = create_seed_wallet(fresh_path, PASSWORD, testing::TEST_PHRASE, GAP).value();
            receive_ = testing::keychain_scripts(session, KeychainKind::External, shape_.addresses_per_keychain);
            change_ = testing::keychain_scripts(session, KeychainKind::Internal, shape_.addresses_per_keychain);
        }
        history_ = testing::write_history(chain_, receive_, change_, shape_);
        count_work();

        // A first sync without delay leaves the file the re-syncs start from.
        std::filesystem::copy_file(fresh_path, dir_ / "synced.orvane");
        auto synced = open_wallet_file(dir_ / "synced.orvane", PASSWORD).value();
        if (auto done = sync_wallet(synced); !done) throw std::runtime_error(done.error().text());
        server_.set_reply_delay(REPLY_DELAY);
    }

    // One new payment to the wallet, in the mempool; the files stay as they were.
    void add_one_payment() {
        if (added_) return;
        added_ = true;
        chain_.fund(receive_[7], 123'456);
    }

    // Runs `sync` on a fresh copy of the named file, counting what it asks.
    template <class Sync>
    bool measure(benchmark::State& state, const std::string& file, Sync sync, Counts& total) {
        state.PauseTiming();
        const auto path = dir_ / ("copy-" + std::to_string(copies_++) + ".orvane");
        std::filesystem::copy_file(dir_ / file, path);
        auto session = open_wallet_file(path, PASSWORD);
        if (!session) {
            state.SkipWithError(session.error().text().c_str());
            return false;
        }
        const Counts before = now();
        auto done = sync(*session, state);
        const Counts after = now();
        if (!done) {
            state.SkipWithError(done.error().text().c_str());
            return false;
        }
        total.trips += after.trips - before.trips;
        total.bytes += after.bytes - before.bytes;
        total.status_bytes += after.status_bytes - before.status_bytes;
        total.history_bytes += after.history_bytes - before.history_bytes;
        total.statuses += after.statuses - before.statuses;
        total.histories += after.histories - before.histories;
        total.transactions += after.transactions - before.transactions;
        total.proofs += after.proofs - before.proofs;
        total.headers += after.headers - before.headers;
        std::filesystem::remove(path);
        state.ResumeTiming();
        return true;
    }

    void report(benchmark::State& state, const Counts& total, const Work& work) const {
        const double n = static_cast<double>(state.iterations());
        const double trips = static_cast<double>(total.trips) / n;
        state.counters["round_trips"] = trips;
        state.counters["floor"] = static_cast<double>(work.floor());
        state.counters["ratio"] = trips / static_cast<double>(work.floor());
        state.counters["bytes"] = static_cast<double>(total.bytes) / n;
        state.counters["status_bytes"] = static_cast<double>(total.status_bytes) / n;
        state.counters["history_bytes"] = static_cast<double>(total.history_bytes) / n;
        state.counters["statuses"] = static_cast<double>(total.statuses) / n;
        state.counters["histories"] = static_cast<double>(total.histories) / n;
        state.counters["transactions"] = static_cast<double>(total.transactions) / n;
        state.counters["proofs"] = static_cast<double>(total.proofs) / n;
        state.counters["headers"] = static_cast<double>(total.headers) / n;
    }

    Work first_sync;
    Work resync_unchanged;
    Work resync_one_new;

private:
    // Counts as they stand, less each connection's opening (server.version
    // and the header at height 0).
    Counts now() const {
        Counts counts;
        counts.trips = server_.flights() - OPENING_ROUND_TRIPS * server_.connections();
        counts.bytes = server_.bytes_served();
        counts.status_bytes = status_bytes_.load();
        counts.history_bytes = history_bytes_.load();
        counts.statuses = service_.calls("blockchain.scripthash.subscribe");
        counts.histories = service_.calls("blockchain.scripthash.get_history");
        counts.transactions = service_.calls("blockchain.transaction.get");
        counts.proofs = service_.calls("blockchain.transaction.get_merkle");
        counts.headers = service_.calls("blockchain.block.header") - server_.connections();
        return counts;
    }

    std::vector<std::string> handle(const std::string& line) {
        auto reply = service_.handle(line);
        // Requests of one line are all of one kind.
        if (line.find("blockchain.scripthash.get_history") != std::string::npos)
            for (const auto& part : reply) history_bytes_ += part.size() + 1;
        if (line.find("blockchain.scripthash.subscribe") != std::string::npos)
            for (const auto& part : reply) status_bytes_ += part.size() + 1;
        return reply;
    }

    // The work each sync must do, from the history put on the chain.
    void count_work() {
        const std::set<btc::Hash256> ours(history_.txids.begin(), history_.txids.end());
        std::set<std::uint32_t> heights;
        for (std::size_t i = 0; i < history_.confirmed; ++i)
            heights.insert(*chain_.confirmation_height(history_.txids[i]));
        std::set<btc::Hash256> parents;
        for (const auto& txid : ours) {
            const btc::Transaction tx = btc::decode_transaction(*chain_.transaction(txid)).value();
            for (const auto& input : tx.input)
                if (!ours.contains(input.previous_output.txid)) parents.insert(input.previous_output.txid);
        }

        // All addresses are used, up to index 399 on both keychains. A
        // wallet restored from its seed words holds nothing and has revealed
        // receive index 0 only, so its stop gap is the depth and it must
        // walk; the first sync reveals both keychains to 399, and later
        // syncs ask the statuses of every script to the stop gap at once.
        const std::uint64_t used = shape_.addresses_per_keychain;
        first_sync.history_trips = rounds(used + GAP, GAP);
        first_sync.transactions = ours.size();
        first_sync.proofs = history_.confirmed;
        // Every confirmation's header but the tip's, which is in hand, and
        // the genesis block's, where the chains of a wallet that knows
        // nothing yet meet.
        heights.erase(chain_.tip_height());
        first_sync.headers = heights.size() + 1;
        first_sync.previous = parents.size();

        resync_unchanged.status_flight = true;
        // One payment's history, the payment and the transaction it spends.
        resync_one_new = resync_unchanged;
        resync_one_new.history_trips = 1;
        resync_one_new.transactions = 1;
        resync_one_new.previous = 1;
    }

    test::TestPki pki_;
    test::MiniChain chain_;
    test::ElectrumService service_{chain_};
    std::atomic<std::uint64_t> status_bytes_{0};
    std::atomic<std::uint64_t> history_bytes_{0};
    test::TlsServer server_{pki_.issue(test::CertificateKind::good),
                            [this](const std::string& line) { return handle(line); }};
    testing::TempDir dir_;
    const testing::HistoryShape shape_ = testing::REALISTIC_HISTORY;
    std::vector<btc::Script> receive_;
    std::vector<btc::Script> change_;
    testing::WrittenHistory history_;
    bool added_ = false;
    int copies_ = 0;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The scan alone, over a connection made and checked beforehand, with the
// options a sync of that wallet uses.
[[nodiscard]] Result<void> scan_only(WalletSession& session, benchmark::State& state) {
    auto connection = connect_electrum(session.vault.settings.gap);
    if (!connection) return fail(connection.error());
    std::uint64_t highest = 0;
    for (auto kind : wallet::ALL_KEYCHAINS)
        if (auto last = session.wallet().last_revealed_index(kind)) highest = std::max<std::uint64_t>(highest, *last);
    wallet::ScanOptions options;
    options.stop_gap = session.vault.settings.gap + highest;
    options.batch_size = 20;
    options.start_time = unix_now();
    options.pow_floor_bits = testing::TEST_CHAIN_BITS;
    options.unconfirmed_reveal_reach = session.vault.settings.gap;
    state.ResumeTiming();
    auto update = wallet::full_scan(session.wallet().full_scan_request(), *connection, options);
    state.PauseTiming();
    connection->close();
    if (!update) return fail(update.error());
    return {};
}

// The whole job: connect, scan, apply and save.
[[nodiscard]] Result<void> whole_sync(WalletSession& session, benchmark::State& state) {
    state.ResumeTiming();
    auto synced = sync_wallet(session);
    state.PauseTiming();
    return synced;
}

template <class Sync>
void run(benchmark::State& state, const std::string& file, Sync sync, const Work& work) {
    Fixture& f = fixture();
    Counts total;
    for (auto _ : state)
        if (!f.measure(state, file, sync, total)) return;
    f.report(state, total, work);
}

void BM_FirstSyncScan(benchmark::State& state) { run(state, "fresh.orvane", scan_only, fixture().first_sync); }
void BM_FirstSync(benchmark::State& state) { run(state, "fresh.orvane", whole_sync, fixture().first_sync); }
void BM_ResyncUnchangedScan(benchmark::State& state) {
    run(state, "synced.orvane", scan_only, fixture().resync_unchanged);
}
void BM_ResyncUnchanged(benchmark::State& state) {
    run(state, "synced.orvane", whole_sync, fixture().resync_unchanged);
}
void BM_ResyncOneNewTransactionScan(benchmark::State& state) {
    fixture().add_one_payment();
    run(state, "synced.orvane", scan_only, fixture().resync_one_new);
}
void BM_ResyncOneNewTransaction(benchmark::State& state) {
    fixture().add_one_payment();
    run(state, "synced.orvane", whole_sync, fixture().resync_one_new);
}

BENCHMARK(BM_FirstSyncScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FirstSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ResyncUnchangedScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ResyncUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ResyncOneNewTransactionScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ResyncOneNewTransaction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
