// Opening and saving a realistic wallet (see realistic_wallet.hpp: 20,000
// transactions, a 15 MB file). Argon2id, which every open runs once and no
// save runs, is measured on its own (BM_DeriveFileKey); the opens below are
// timed without it: the file locked and read, then decrypted, read into the
// Vault and loaded into the engine, then the first balance the window shows.
//
// Cold opens first drop the page cache: the whole system's when this runs as
// root (/proc/sys/vm/drop_caches), else only the wallet file's pages
// (posix_fadvise); the counter page_cache says which (1: all, 2: the file).
//
// Beside wall times, the *_cpu_ms counters give the CPU time of the thread
// doing the work: on a machine shared with other work, the wall time of the
// same steps also holds the time spent waiting for a core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "core/creation.hpp"
#include "core/session.hpp"
#include "core/vault_json.hpp"
#include "realistic_wallet.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long minor_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Drops the page cache, all of it when allowed; answers how (see above).
int drop_page_cache(const std::filesystem::path& file) {
    ::sync();
    if (std::FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w")) {
        const bool dropped = std::fputs("3\n", control) >= 0;
        if (std::fclose(control) == 0 && dropped) return 1;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    return 2;
}

FileKey realistic_key() {
    const auto& path = bench::realistic_wallet_file();
    auto file = read_wallet_file_limited(path).value();
    return derive_file_key(bench::REALISTIC_PASSWORD, wallet_file_salt(file)).value();
}

void open_realistic_wallet(benchmark::State& state, bool cold) {
    const auto& path = bench::realistic_wallet_file();
    const FileKey key = realistic_key();
    double read_ms = 0;
    double unlock_ms = 0;
    double balance_ms = 0;
    double cpu_ms = 0;
    long faults = 0;
    int page_cache = 0;
    for (auto _ : state) {
        if (cold) page_cache = drop_page_cache(path);
        const long faults_before = minor_faults();
        const double cpu_started = thread_cpu_ms();
        const auto started = Clock::now();
        auto file = read_locked_wallet_file(path);
        const auto read = Clock::now();
        if (!file) {
            state.SkipWithError(file.error().text().c_str());
            break;
        }
        auto session = unlock_wallet_file(std::move(*file), key.clone());
        const auto unlocked = Clock::now();
        if (!session) {
            state.SkipWithError(session.error().text().c_str());
            break;
        }
        benchmark::DoNotOptimize(session->wallet().balance());
        const auto balanced = Clock::now();
        cpu_ms += thread_cpu_ms() - cpu_started;
        faults += minor_faults() - faults_before;
        state.SetIterationTime(std::chrono::duration<double>(balanced - started).count());
        read_ms += milliseconds(read - started);
        unlock_ms += milliseconds(unlocked - read);
        balance_ms += milliseconds(balanced - unlocked);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["read_ms"] = read_ms / iterations;
    state.counters["unlock_ms"] = unlock_ms / iterations;
    state.counters["first_balance_ms"] = balance_ms / iterations;
    state.counters["open_cpu_ms"] = cpu_ms / iterations;
    state.counters["page_faults"] = static_cast<double>(faults) / iterations;
    if (cold) state.counters["page_cache"] = page_cache;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_OpenWarm(benchmark::State& state) { open_realistic_wallet(state, false); }
BENCHMARK(BM_OpenWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_OpenCold(benchmark::State& state) { open_realistic_wallet(state, true); }
BENCHMARK(BM_OpenCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A save after a change, as every operation that changes the wallet makes:
// the whole save, and in the same iterations the JSON write alone (the
// Vault into a buffer kept from one iteration to the next, as the session
// keeps its own), so that what the save costs beyond it is measured side by
// side.
void BM_Save(benchmark::State& state) {
    testing::TempDir dir;
    const auto path = dir / "saved.orvane";
    std::filesystem::copy_file(bench::realistic_wallet_file(), path);
    auto session = unlock_wallet_file(read_locked_wallet_file(path).value(), realistic_key()).value();
    SecretBuffer json;
    double save_ms = 0;
    double json_ms = 0;
    double save_cpu_ms = 0;
    double json_cpu_ms = 0;
    long faults = 0;
    for (auto _ : state) {
        ++session.vault.last_sync;
        const double json_cpu_started = thread_cpu_ms();
        const auto json_started = Clock::now();
        json.truncate_unwiped(0);
        if (!vault_to_json(session.vault, json)) {
            state.SkipWithError("writing the Vault failed");
            break;
        }
        const auto json_written = Clock::now();
        json_cpu_ms += thread_cpu_ms() - json_cpu_started;
        json.wipe();
        const long faults_before = minor_faults();
        const double cpu_started = thread_cpu_ms();
        const auto started = Clock::now();
        if (auto saved = save_wallet_file(session); !saved) {
            state.SkipWithError(saved.error().text().c_str());
            break;
        }
        const auto saved = Clock::now();
        save_cpu_ms += thread_cpu_ms() - cpu_started;
        faults += minor_faults() - faults_before;
        state.SetIterationTime(std::chrono::duration<double>(saved - started).count());
        save_ms += milliseconds(saved - started);
        json_ms += milliseconds(json_written - json_started);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["json_ms"] = json_ms / iterations;
    state.counters["beyond_json_ms"] = (save_ms - json_ms) / iterations;
    state.counters["beyond_json_cpu_ms"] = (save_cpu_ms - json_cpu_ms) / iterations;
    state.counters["page_faults"] = static_cast<double>(faults) / iterations;
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The steps of a save apart, from the same pieces: the JSON write, the
// encryption where the plaintext stands, and the atomic replacement (new
// file written and flushed, renamed, folder flushed).
void BM_SaveSteps(benchmark::State& state) {
    testing::TempDir dir;
    const auto path = dir / "saved.orvane";
    std::filesystem::copy_file(bench::realistic_wallet_file(), path);
    auto session = unlock_wallet_file(read_locked_wallet_file(path).value(), realistic_key()).value();
    double json_ms = 0;
    double seal_ms = 0;
    double replace_ms = 0;
    for (auto _ : state) {
        SecretBuffer& buffer = session.file_buffer;
        const auto started = Clock::now();
        buffer.truncate_unwiped(0);
        buffer.resize_for_overwrite(WALLET_HEADER_SIZE);
        if (!vault_to_json(session.vault, buffer)) {
            state.SkipWithError("writing the Vault failed");
            break;
        }
        const auto written = Clock::now();
        if (auto sealed = seal_wallet_file(buffer, session.file_key, session.salt); !sealed) {
            state.SkipWithError(sealed.error().text().c_str());
            break;
        }
        const auto sealed = Clock::now();
        if (auto replaced = session.lock_file.replace_file(session.wallet_path, buffer.bytes()); !replaced) {
            state.SkipWithError(replaced.error().text().c_str());
            break;
        }
        const auto replaced = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(replaced - started).count());
        json_ms += milliseconds(written - started);
        seal_ms += milliseconds(sealed - written);
        replace_ms += milliseconds(replaced - sealed);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["json_ms"] = json_ms / iterations;
    state.counters["encrypt_ms"] = seal_ms / iterations;
    state.counters["replace_ms"] = replace_ms / iterations;
}
BENCHMARK(BM_SaveSteps)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

constexpr std::string_view PASSWORD = "benchmark password";

// A wallet with 100,000 receive addresses revealed: with the scripts stored
// (range 1) opening reads them; without (range 0, as older files) it derives
// every one. Argon2id is part of both.
void BM_OpenWalletWithManyAddresses(benchmark::State& state) {
    testing::TempDir dir;
    std::filesystem::path path = dir / "w.orvane";
    {
        auto session = create_seed_wallet(path, PASSWORD, testing::TEST_PHRASE, 50).value();
        for (int i = 0; i < 100'000; ++i) {
            if (auto revealed = session.wallet().reveal_next_address(wallet::KeychainKind::External); !revealed) {
                state.SkipWithError(revealed.error().text().c_str());
                return;
            }
        }
        if (!save_wallet_file(session)) state.SkipWithError("save failed");
        if (state.range(0) == 0) {
            session.vault.changes.indexer.spk_cache.clear();
            if (!save_wallet_file(session)) state.SkipWithError("save failed");
        }
    }
    std::size_t derivations = 0;
    for (auto _ : state) {
        auto session = open_wallet_file(path, PASSWORD);
        if (!session) {
            state.SkipWithError(session.error().text().c_str());
            break;
        }
        derivations = session->wallet().index().derivations();
    }
    state.counters["derivations"] = static_cast<double>(derivations);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_OpenWalletWithManyAddresses)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeriveFileKey(benchmark::State& state) {
    WalletSalt salt{};
    for (auto _ : state) benchmark::DoNotOptimize(derive_file_key(PASSWORD, salt));
}
BENCHMARK(BM_DeriveFileKey)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace orvane
