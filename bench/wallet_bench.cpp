// Wallet engine speed on large wallets: the queries behind the wallet view
// (canonical history, balance, amounts and fees per transaction, outputs),
// coin selection, and a full scan over an in-memory server.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "memory_chain.hpp"
#include "memory_source.hpp"
#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/wallet/coin_selection.hpp"
#include "orvane/wallet/wallet.hpp"
#include "test_mining.hpp"

namespace {

using namespace orvane;
using namespace orvane::wallet;

// wpkh descriptors under 84h/0h/0h, external on branch 0 and internal on branch 1, from a fixed
// phrase and an empty passphrase, so every run derives the same scripts.
wallet::Wallet abandon_wallet() {
    auto mnemonic = btc::Mnemonic::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    auto seed = mnemonic->to_seed("");
    auto master = btc::ExtendedPrivKey::from_seed(seed->bytes(), Network::bitcoin);
    std::string key(master->to_string().view());
    return std::move(
        Wallet::create("wpkh(" + key + "/84h/0h/0h/0/*)", "wpkh(" + key + "/84h/0h/0h/1/*)", Network::bitcoin).value());
}

// A 22-byte version-0 script whose 20 bytes repeat tag's four bytes, low byte first. For example,
// tag 7 gives 07 00 00 00 five times, so distinct tags give distinct scripts.
Script foreign_script(std::uint32_t tag) {
    Script script{0x00, 0x14};
    for (int i = 0; i < 20; ++i) script.push_back(static_cast<std::uint8_t>(tag >> (8 * (i % 4))));
    return script;
}

// One input spending from, with a witness of fixed bytes (72 of 0x30 and 33 of 0x02) sized like a
// signature and a public key.
Transaction spend(const OutPoint& from, std::vector<TxOut> outputs) {
    Transaction tx;
    tx.input.push_back(btc::TxIn{from, {}, 0xFFFFFFFD, {btc::Bytes(72, 0x30), btc::Bytes(33, 0x02)}});
    tx.output = std::move(outputs);
    return tx;
}

// A chain, a server over it and a wallet synchronised with it.
struct Synced {
    testing::MemoryChain chain;
    // Declared after chain, so chain already exists when the source is built over it.
    testing::MemorySource source{chain};
    Wallet wallet = abandon_wallet();

    // Scans from the wallet's own request with a stop gap of 20 and applies the result, so the
    // wallet ends up holding what the chain holds.
    void sync() {
        ScanOptions options;
        options.pow_floor_bits = testing::TEST_CHAIN_BITS;
        options.start_time = 1'700'000'000;
        options.stop_gap = 20;
        auto update = full_scan(wallet.full_scan_request(), source, options).value();
        (void)wallet.apply_update(update).value();
    }
};

// 10,000 transactions: receipts to 400 receive addresses and payments from
// them with change, mined 100 to a block, the last few hundred unconfirmed.
Synced& large_wallet() {
    // Built on the first call and kept for the whole process; every benchmark that calls
    // large_wallet shares it, and BM_ViewModelQueries changes it.
    static std::unique_ptr<Synced> synced = [] {
        auto s = std::make_unique<Synced>();
        std::vector<OutPoint> unspent;
        std::uint32_t change_index = 0;
        for (std::uint32_t i = 0; i < 10'000; ++i) {
            // Every fourth transaction spends the newest unspent output: a third of the value to a
            // foreign script and a third to change, with the rest left as fee. For example, i = 3
            // spends i = 2's 100,002 sat as 33,334 and 33,334, with a fee of 33,334.
            if (i % 4 == 3 && !unspent.empty()) {
                OutPoint from = unspent.back();
                unspent.pop_back();
                std::uint64_t value = s->chain.transaction(from.txid)->output[from.vout].value;
                // Change addresses cycle over internal indices 0 to 299.
                Script change = *s->wallet.peek_address(KeychainKind::Internal, change_index++ % 300);
                Transaction tx = spend(from, {{value / 3, foreign_script(i)}, {value / 3, change}});
                s->chain.add_to_mempool(tx);
                // Output 1 is the change, pushed so that a later spend can take it.
                unspent.push_back({btc::txid(tx), 1});
            } else {
                // Receipts cycle over external indices 0 to 399, each worth 100,000 + i sat.
                Script to = *s->wallet.peek_address(KeychainKind::External, i % 400);
                Transaction tx = s->chain.fund(to, 100'000 + i);
                unspent.push_back({btc::txid(tx), 0});
            }
            // A block after every 100 transactions up to i = 9,699 gives 97 blocks, so the last
            // 300 transactions stay in the mempool.
            if (i % 100 == 99 && i < 9'700) s->chain.mine();
        }
        s->sync();
        return s;
    }();
    return *synced;
}

// Re-inserting a transaction the wallet holds changes nothing but drops the
// wallet's cached canonical view, as any real change would.
void touch(Wallet& wallet) {
    // Any held transaction serves; the first in the graph's map is used.
    const auto& [txid, tx] = *wallet.tx_graph().txs().begin();
    wallet.apply_unconfirmed_tx(*tx, 0);
}

void BM_CanonicalView(benchmark::State& state) {
    const Wallet& wallet = large_wallet().wallet;
    // Calls canonical on the graph directly in every iteration; the txs counter reports how many
    // transactions the graph holds.
    for (auto _ : state) benchmark::DoNotOptimize(wallet.tx_graph().canonical(wallet.local_chain()));
    state.counters["txs"] = static_cast<double>(wallet.tx_graph().txs().size());
}
BENCHMARK(BM_CanonicalView)->Unit(benchmark::kMillisecond);

// With the canonical view already computed.
void BM_Balance(benchmark::State& state) {
    const Wallet& wallet = large_wallet().wallet;
    for (auto _ : state) benchmark::DoNotOptimize(wallet.balance());
}
BENCHMARK(BM_Balance)->Unit(benchmark::kMillisecond);

void BM_ListOutputs(benchmark::State& state) {
    const Wallet& wallet = large_wallet().wallet;
    for (auto _ : state) benchmark::DoNotOptimize(wallet.list_outputs());
}
BENCHMARK(BM_ListOutputs)->Unit(benchmark::kMillisecond);

// Amounts and fee of every transaction, as the history rows need them.
void BM_AmountsAndFees(benchmark::State& state) {
    const Wallet& wallet = large_wallet().wallet;
    // Taken once outside the loop, so only the per-transaction amounts and fees are timed; a fee
    // that cannot be calculated adds 0.
    const auto txs = wallet.transactions();
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (const auto& tx : txs) {
            auto [sent, received] = wallet.sent_and_received(*tx.tx);
            total += sent + received + wallet.calculate_fee(*tx.tx).value_or(0);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_AmountsAndFees)->Unit(benchmark::kMillisecond);

// Everything one rebuild of the wallet view asks of the engine after a
// change to the wallet.
void BM_ViewModelQueries(benchmark::State& state) {
    // Not const, since touch applies a transaction to the shared wallet.
    Wallet& wallet = large_wallet().wallet;
    for (auto _ : state) {
        state.PauseTiming();
        // Outside the timing, so each iteration times the queries right after the view was
        // dropped.
        touch(wallet);
        state.ResumeTiming();
        Balance balance = wallet.balance();
        std::int64_t net = 0;
        std::uint64_t fees = 0;
        for (const auto& tx : wallet.transactions()) {
            auto [sent, received] = wallet.sent_and_received(*tx.tx);
            // Signed, since a transaction can send more than it receives.
            net += static_cast<std::int64_t>(received) - static_cast<std::int64_t>(sent);
            fees += wallet.calculate_fee(*tx.tx).value_or(0);
        }
        auto outputs = wallet.list_outputs();
        auto unspent = wallet.list_unspent();
        benchmark::DoNotOptimize(balance);
        benchmark::DoNotOptimize(net);
        benchmark::DoNotOptimize(fees);
        benchmark::DoNotOptimize(outputs);
        benchmark::DoNotOptimize(unspent);
    }
}
BENCHMARK(BM_ViewModelQueries)->Unit(benchmark::kMillisecond);

// Values like a wallet's: mostly small receipts, a few large ones.
std::vector<std::uint64_t> coin_values(std::size_t count) {
    std::vector<std::uint64_t> values;
    // A fixed seed for the xorshift steps below, so the same count always returns the same values.
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < count; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // One coin in 50 is large, 5,000,000 to 54,999,999 sat, and the rest are 10,000 to 509,999
        // sat; 2,000 coins give 40 large ones.
        values.push_back(i % 50 == 0 ? 5'000'000 + x % 50'000'000 : 10'000 + x % 500'000);
    }
    return values;
}

void BM_SelectCoins(benchmark::State& state) {
    CoinSelectionRequest request;
    request.candidates = coin_values(2000);
    // The argument is the amount to pay: 1,000,000 or 50,000,000 sat.
    request.recipients_total = static_cast<std::uint64_t>(state.range(0));
    request.recipient_script_sizes = {22};
    // 2,500 sat per 1,000 weight units, which is 10 sat/vB since a vbyte is four weight units.
    request.fee_rate_sat_kwu = 2500;
    std::uint64_t x = 1;
    // x is set once per benchmark run, not per iteration, so each iteration draws further along
    // the same sequence.
    auto random = [&x] { return x = x * 6364136223846793005ull + 1442695040888963407ull; };
    for (auto _ : state) benchmark::DoNotOptimize(select_coins(request, random));
}
BENCHMARK(BM_SelectCoins)->Arg(1'000'000)->Arg(50'000'000)->Unit(benchmark::kMillisecond);

// The same wallet with every third coin worth less than the 680 sat of
// spending it at 10 sat/vB; a payment or, with no amount, a send-all.
void BM_SelectCoinsWithSmallCoins(benchmark::State& state) {
    CoinSelectionRequest request;
    request.candidates = coin_values(2000);
    // Every third coin from index 0 becomes 1 + its value mod 680; for example, 10,500 becomes 1 +
    // 300 = 301.
    for (std::size_t i = 0; i < request.candidates.size(); i += 3)
        request.candidates[i] = 1 + request.candidates[i] % 680;
    request.recipients_total = static_cast<std::uint64_t>(state.range(0));
    if (request.recipients_total > 0) request.recipient_script_sizes = {22};
    // An argument of 0 turns the request into a drain with no recipients.
    request.drain = request.recipients_total == 0;
    request.fee_rate_sat_kwu = 2500;
    std::uint64_t x = 1;
    auto random = [&x] { return x = x * 6364136223846793005ull + 1442695040888963407ull; };
    for (auto _ : state) benchmark::DoNotOptimize(select_coins(request, random));
}
BENCHMARK(BM_SelectCoinsWithSmallCoins)->Arg(1'000'000)->Arg(50'000'000)->Arg(0)->Unit(benchmark::kMillisecond);

// The whole payment builder over a wallet with 2,000 confirmed coins.
void BM_BuildTx(benchmark::State& state) {
    // 2,000 coins to external indices 0 to 199, all mined in one block and synced, built once.
    static std::unique_ptr<Synced> synced = [] {
        auto s = std::make_unique<Synced>();
        auto values = coin_values(2000);
        for (std::uint32_t i = 0; i < values.size(); ++i)
            s->chain.fund(*s->wallet.peek_address(KeychainKind::External, i % 200), values[i]);
        s->chain.mine();
        s->sync();
        return s;
    }();
    TxParams params;
    // One recipient, a foreign script, paid the argument's amount at 10 sat/vB.
    params.recipients.emplace_back(foreign_script(7), static_cast<std::uint64_t>(state.range(0)));
    params.fee_rate_sat_kwu = 2500;
    for (auto _ : state) benchmark::DoNotOptimize(synced->wallet.build_tx(params));
    // Counts the wallet's unspent coins after the loop.
    state.counters["utxos"] = static_cast<double>(synced->wallet.list_unspent().size());
}
BENCHMARK(BM_BuildTx)->Arg(1'000'000)->Arg(50'000'000)->Unit(benchmark::kMillisecond);

// 1,000 transactions to 80 addresses of each keychain, in 10 blocks; with a
// stop gap of 20 the scan asks about 200 scripts.
void BM_FullScan(benchmark::State& state) {
    // Built once and never synced, so the request below comes from a wallet that holds nothing.
    static std::unique_ptr<Synced> synced = [] {
        auto s = std::make_unique<Synced>();
        for (std::uint32_t i = 0; i < 1000; ++i) {
            // Odd i pays change and even i pays receive; each keychain's index (i / 2) % 80 runs
            // from 0 to 79.
            KeychainKind kind = i % 2 ? KeychainKind::Internal : KeychainKind::External;
            s->chain.fund(*s->wallet.peek_address(kind, (i / 2) % 80), 50'000 + i);
            if (i % 100 == 99) s->chain.mine();
        }
        return s;
    }();
    ScanOptions options;
    options.pow_floor_bits = testing::TEST_CHAIN_BITS;
    options.stop_gap = 20;
    options.start_time = 1'700'000'000;
    const FullScanRequest request = synced->wallet.full_scan_request();
    std::size_t round_trips = 0;
    std::size_t scripts = 0;
    std::size_t txs = 0;
    for (auto _ : state) {
        // The source's counters are reset in each iteration, so the reported values are those of
        // one scan.
        synced->source.round_trips = 0;
        synced->source.scripts_asked.clear();
        auto update = full_scan(request, synced->source, options);
        round_trips = synced->source.round_trips;
        scripts = synced->source.scripts_asked.size();
        // 0 when the scan fails.
        txs = update ? update->graph.txs.size() : 0;
        benchmark::DoNotOptimize(update);
    }
    state.counters["round_trips"] = static_cast<double>(round_trips);
    state.counters["scripts"] = static_cast<double>(scripts);
    state.counters["txs"] = static_cast<double>(txs);
}
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond);

// The same scan applied to a fresh wallet each time.
void BM_FullScanAndApply(benchmark::State& state) {
    // Not static: the chain is built again on each run of this benchmark, filled as in
    // BM_FullScan.
    Synced s;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        KeychainKind kind = i % 2 ? KeychainKind::Internal : KeychainKind::External;
        s.chain.fund(*s.wallet.peek_address(kind, (i / 2) % 80), 50'000 + i);
        if (i % 100 == 99) s.chain.mine();
    }
    ScanOptions options;
    options.pow_floor_bits = testing::TEST_CHAIN_BITS;
    options.stop_gap = 20;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh wallet made outside the timing, so each scan starts from nothing and the update
        // is applied to an empty wallet.
        Wallet wallet = abandon_wallet();
        state.ResumeTiming();
        auto update = full_scan(wallet.full_scan_request(), s.source, options);
        benchmark::DoNotOptimize(wallet.apply_update(*update));
    }
}
BENCHMARK(BM_FullScanAndApply)->Unit(benchmark::kMillisecond);

}  // namespace
