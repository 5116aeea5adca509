// Opening and saving a large wallet: one Argon2id run per open, none per save.
#include <benchmark/benchmark.h>

#include "core/creation.hpp"
#include "core/vault_json.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

constexpr std::string_view kPhrase = testing::TEST_PHRASE;
constexpr std::string_view kPassword = "benchmark password";

// Adds transactions to the stored change set until its JSON is about 10 MB.
void fill(WalletSession& session) {
    for (std::uint32_t i = 0; i < 20000; ++i) {
        btc::Transaction tx;
        btc::TxIn input;
        input.previous_output.txid.bytes[0] = static_cast<std::uint8_t>(i);
        input.previous_output.txid.bytes[1] = static_cast<std::uint8_t>(i >> 8);
        input.previous_output.vout = i;
        input.witness = {btc::Bytes(72, 0x30), btc::Bytes(33, 0x02)};
        tx.input.push_back(input);
        tx.output.push_back(btc::TxOut{1000 + i, btc::Bytes(22, 0x00)});
        tx.output.push_back(btc::TxOut{2000 + i, btc::Bytes(22, 0x01)});
        session.vault.changes.tx_graph.txs.insert(std::make_shared<const btc::Transaction>(tx));
    }
}

void BM_SaveLargeWallet(benchmark::State& state) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", kPassword, kPhrase, 50).value();
    fill(session);
    for (auto _ : state) {
        if (!save_wallet_file(session)) state.SkipWithError("save failed");
    }
    SecretBuffer json;
    vault_to_json(session.vault, json);
    state.counters["json_MB"] = static_cast<double>(json.size()) / 1e6;
}
BENCHMARK(BM_SaveLargeWallet)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WriteLargeVaultJson(benchmark::State& state) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", kPassword, kPhrase, 50).value();
    fill(session);
    for (auto _ : state) {
        SecretBuffer json(128);
        vault_to_json(session.vault, json);
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_WriteLargeVaultJson)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenLargeWallet(benchmark::State& state) {
    testing::TempDir dir;
    std::filesystem::path path = dir / "w.orvane";
    {
        auto session = create_seed_wallet(path, kPassword, kPhrase, 50).value();
        fill(session);
        if (!save_wallet_file(session)) state.SkipWithError("save failed");
    }
    for (auto _ : state) {
        auto session = open_wallet_file(path, kPassword);
        if (!session) state.SkipWithError(session.error().text().c_str());
    }
}
BENCHMARK(BM_OpenLargeWallet)->Unit(benchmark::kMillisecond)->Iterations(3);

// A wallet with 100,000 receive addresses revealed: with the scripts stored
// (range 1) opening reads them; without (range 0, as older files) it derives
// every one. Argon2id is part of both.
void BM_OpenWalletWithManyAddresses(benchmark::State& state) {
    testing::TempDir dir;
    std::filesystem::path path = dir / "w.orvane";
    {
        auto session = create_seed_wallet(path, kPassword, kPhrase, 50).value();
        for (int i = 0; i < 100'000; ++i) (void)session.wallet().reveal_next_address(wallet::KeychainKind::External);
        if (!save_wallet_file(session)) state.SkipWithError("save failed");
        if (state.range(0) == 0) {
            session.vault.changes.indexer.spk_cache.clear();
            if (!save_wallet_file(session)) state.SkipWithError("save failed");
        }
    }
    std::size_t derivations = 0;
    for (auto _ : state) {
        auto session = open_wallet_file(path, kPassword);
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
    for (auto _ : state) benchmark::DoNotOptimize(derive_file_key(kPassword, salt));
}
BENCHMARK(BM_DeriveFileKey)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace orvane
