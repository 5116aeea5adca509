// The JSON reader and writer on the wallet file's own document: the Vault
// of the realistic wallet (see realistic_wallet.hpp: 20,000 transactions,
// their anchors and times, the chain's blocks, the stored scripts), written
// by the wallet's own record writers (the Vault's, the change set's and the
// transaction's) and read back by its record readers. About 15 MB, under the
// wallet file's 32 MiB cap. The generic reader's throughput (skipping,
// building values) is measured on the same text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/changeset_json.hpp"
#include "core/session.hpp"
#include "core/vault_json.hpp"
#include "orvane/json/reader.hpp"
#include "orvane/json/value.hpp"
#include "orvane/json/writer.hpp"
#include "realistic_wallet.hpp"

namespace {

using namespace orvane;

const Vault& realistic_vault() {
    static const WalletSession session =
        open_wallet_file(bench::realistic_wallet_file(), bench::REALISTIC_PASSWORD).value();
    return session.vault;
}

const SecretBuffer& document() {
    static const SecretBuffer text = [] {
        SecretBuffer out;
        if (!vault_to_json(realistic_vault(), out)) std::abort();
        return out;
    }();
    return text;
}

void report_size(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
    state.counters["doc_MB"] = static_cast<double>(document().size()) / 1e6;
}

// Into a buffer kept from one write to the next, as a session keeps its own.
void BM_WriteVault(benchmark::State& state) {
    const Vault& vault = realistic_vault();
    SecretBuffer out;
    for (auto _ : state) {
        out.truncate_unwiped(0);
        if (!vault_to_json(vault, out)) state.SkipWithError("writing the Vault failed");
        benchmark::DoNotOptimize(out.data());
    }
    report_size(state);
}
BENCHMARK(BM_WriteVault)->Unit(benchmark::kMillisecond);

// Into a new buffer each time, which grows as it is written.
void BM_WriteVaultGrowing(benchmark::State& state) {
    const Vault& vault = realistic_vault();
    for (auto _ : state) {
        SecretBuffer out(128);
        if (!vault_to_json(vault, out)) state.SkipWithError("writing the Vault failed");
        benchmark::DoNotOptimize(out.data());
    }
    report_size(state);
}
BENCHMARK(BM_WriteVaultGrowing)->Unit(benchmark::kMillisecond);

// The change set in the indented style, as a person would read it.
void BM_WriteChangeSetIndented(benchmark::State& state) {
    const Vault& vault = realistic_vault();
    for (auto _ : state) {
        std::string out;
        json::Writer writer(out, json::Style::indented);
        serialize_wallet_changeset(vault.changes, writer);
        benchmark::DoNotOptimize(out.data());
    }
    report_size(state);
}
BENCHMARK(BM_WriteChangeSetIndented)->Unit(benchmark::kMillisecond);

void BM_ReadVault(benchmark::State& state) {
    const SecretBuffer& text = document();
    for (auto _ : state) {
        auto vault = vault_from_json(text.bytes());
        if (!vault) state.SkipWithError(vault.error().text().c_str());
        benchmark::DoNotOptimize(vault);
    }
    report_size(state);
}
BENCHMARK(BM_ReadVault)->Unit(benchmark::kMillisecond);

void BM_SkipValue(benchmark::State& state) {
    const SecretBuffer& text = document();
    for (auto _ : state) {
        json::Reader r(text.bytes());
        auto ok = r.skip_value();
        if (!ok || !r.finish()) state.SkipWithError("skip failed");
    }
    report_size(state);
}
BENCHMARK(BM_SkipValue)->Unit(benchmark::kMillisecond);

void BM_ParseValue(benchmark::State& state) {
    const SecretBuffer& text = document();
    for (auto _ : state) {
        auto value = json::parse_value(text.view());
        if (!value) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    report_size(state);
}
BENCHMARK(BM_ParseValue)->Unit(benchmark::kMillisecond);

}  // namespace
