// The wallet view the screens draw, built after every job reply: a wallet of
// 10,000 transactions over 2,000 revealed receive addresses.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/session.hpp"
#include "memory_chain.hpp"
#include "memory_source.hpp"
#include "model/wallet_view.hpp"
#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/wallet/wallet.hpp"
#include "test_seed.hpp"

namespace {

using namespace orvane;
using namespace orvane::wallet;

constexpr std::uint32_t TRANSACTIONS = 10'000;
constexpr std::uint32_t RECEIVE_ADDRESSES = 2'000;

Wallet test_wallet() {
    auto mnemonic = btc::Mnemonic::parse(testing::TEST_PHRASE);
    auto seed = mnemonic->to_seed("");
    auto master = btc::ExtendedPrivKey::from_seed(seed->bytes(), Network::bitcoin);
    std::string key(master->to_string().view());
    return std::move(
        Wallet::create("wpkh(" + key + "/84h/0h/0h/0/*)", "wpkh(" + key + "/84h/0h/0h/1/*)", Network::bitcoin).value());
}

Script foreign_script(std::uint32_t tag) {
    Script script{0x00, 0x14};
    for (int i = 0; i < 20; ++i) script.push_back(static_cast<std::uint8_t>(tag >> (8 * (i % 4))));
    return script;
}

// Receipts to every receive address in turn and payments from them with
// change, mined 100 to a block, the last few hundred left unconfirmed; then
// one full scan, as a restore would do it.
WalletSession& large_session() {
    static std::unique_ptr<WalletSession> session = [] {
        testing::MemoryChain chain;
        testing::MemorySource source{chain};
        Wallet wallet = test_wallet();
        std::vector<OutPoint> unspent;
        std::uint32_t change_index = 0;
        std::uint32_t receive_index = 0;
        for (std::uint32_t i = 0; i < TRANSACTIONS; ++i) {
            if (i % 4 == 3 && !unspent.empty()) {
                OutPoint from = unspent.back();
                unspent.pop_back();
                std::uint64_t value = chain.transaction(from.txid)->output[from.vout].value;
                Script change = *wallet.peek_address(KeychainKind::Internal, change_index++ % 300);
                Transaction tx;
                tx.input.push_back(btc::TxIn{from, {}, 0xFFFFFFFD, {btc::Bytes(72, 0x30), btc::Bytes(33, 0x02)}});
                tx.output = {{value / 3, foreign_script(i)}, {value / 3, change}};
                chain.add_to_mempool(tx);
                unspent.push_back({btc::txid(tx), 1});
            } else {
                Script to = *wallet.peek_address(KeychainKind::External, receive_index++ % RECEIVE_ADDRESSES);
                Transaction tx = chain.fund(to, 100'000 + i);
                unspent.push_back({btc::txid(tx), 0});
            }
            if (i % 100 == 99 && i < TRANSACTIONS - 300) chain.mine();
        }
        ScanOptions options;
        options.start_time = 1'700'000'000;
        options.stop_gap = 20;
        auto update = full_scan(wallet.full_scan_request(), source, options).value();
        (void)wallet.apply_update(update).value();
        Vault vault;
        vault.receive = RECEIVE_ADDRESSES - 1;
        vault.last_sync = 1'700'000'000;
        return std::make_unique<WalletSession>(std::move(wallet), std::move(vault), "/wallets/w.orvane", FileKey{},
                                               WalletSalt{}, WalletLock{});
    }();
    return *session;
}

void report(benchmark::State& state, const WalletView& view) {
    state.counters["history"] = static_cast<double>(view.history.size());
    state.counters["addresses"] = static_cast<double>(view.addresses.size());
    state.counters["utxos"] = static_cast<double>(view.utxo_count);
}

// After a job that changed the engine: its canonical view is computed afresh.
void BM_BuildWalletViewAfterChange(benchmark::State& state) {
    WalletSession& session = large_session();
    Wallet& engine = session.wallet();
    const auto& [txid, tx] = *engine.tx_graph().txs().begin();
    const SharedTx any = tx;
    WalletView view;
    for (auto _ : state) {
        state.PauseTiming();
        // Re-inserting a transaction the wallet holds changes nothing but
        // drops the engine's cached canonical view, as a real change does.
        engine.apply_unconfirmed_tx(*any, 0);
        state.ResumeTiming();
        view = build_wallet_view(session);
        benchmark::DoNotOptimize(view);
    }
    report(state, view);
}
BENCHMARK(BM_BuildWalletViewAfterChange)->Unit(benchmark::kMillisecond);

// After a job that changed nothing the engine computes (a failed refresh).
void BM_BuildWalletViewUnchanged(benchmark::State& state) {
    WalletSession& session = large_session();
    WalletView view = build_wallet_view(session);
    for (auto _ : state) {
        view = build_wallet_view(session);
        benchmark::DoNotOptimize(view);
    }
    report(state, view);
}
BENCHMARK(BM_BuildWalletViewUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
