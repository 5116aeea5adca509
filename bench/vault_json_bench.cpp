// Writing and reading the wallet file's plaintext for a busy wallet: a Vault
// whose change set holds 20,000 transactions (one SegWit input, two outputs),
// an anchor for each confirmed one, first-seen and last-seen times for the
// others, the local chain's blocks and the keychain index's script cache.
// The save's buffer starts at 128 bytes, as the wallet-file save starts it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>

#include "core/vault_json.hpp"

namespace {

using namespace orvane;

// One transaction in ten is left unconfirmed, so 18,000 get anchors and 2,000 get first-seen and
// last-seen times.
constexpr int kTransactions = 20'000;

// Each byte takes the low 8 bits of one draw.
btc::Hash256 random_hash(std::mt19937_64& random) {
    btc::Hash256 hash;
    for (auto& byte : hash.bytes) byte = static_cast<std::uint8_t>(random());
    return hash;
}

btc::Bytes random_bytes(std::mt19937_64& random, std::size_t size) {
    btc::Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// A version-0 witness program: 0x00, a push of 0x14 = 20 bytes, then the 20-byte hash, 22 bytes in
// all.
btc::Script p2wpkh(std::mt19937_64& random) {
    btc::Script script = {0x00, 0x14};
    auto hash = random_bytes(random, 20);
    script.insert(script.end(), hash.begin(), hash.end());
    return script;
}

// Built once on first use and shared by both benchmarks; the fixed seed makes every run serialise
// the same content.
const Vault& busy_vault() {
    static const Vault vault = [] {
        std::mt19937_64 random(2024);
        Vault v;
        v.mnemonic = SecretBuffer::from(std::string_view(
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"));
        v.receive = 4000;
        v.last_sync = 1'700'000'000;
        auto& changes = v.changes;
        changes.network = btc::Network::bitcoin;
        for (int i = 0; i < kTransactions; ++i) {
            btc::Transaction tx;
            // One input with an empty script_sig and a 71-byte and a 33-byte witness item, then
            // two outputs to random P2WPKH scripts.
            tx.input.push_back({{random_hash(random), static_cast<std::uint32_t>(random() % 4)},
                                {},
                                0xFFFFFFFD,
                                {random_bytes(random, 71), random_bytes(random, 33)}});
            tx.output.push_back({random() % 100'000'000, p2wpkh(random)});
            tx.output.push_back({random() % 100'000'000, p2wpkh(random)});
            const btc::Hash256 txid = btc::txid(tx);
            // Four transactions to a height: i = 0..3 at 800,000, i = 4..7 at 800,001, up to
            // 804,999 for the last one.
            const auto height = static_cast<std::uint32_t>(800'000 + i / 4);
            if (i % 10 != 0) {
                // Pairs a height and a random block hash with a time that rises by 150 for each
                // transaction.
                changes.tx_graph.anchors.insert({{{height, random_hash(random)}, 1'690'000'000u + i * 150u}, txid});
            } else {
                changes.tx_graph.first_seen[txid] = 1'700'000'000u + i;
                changes.tx_graph.last_seen[txid] = 1'700'000'000u + i;
            }
            changes.tx_graph.txs.insert(std::make_shared<const btc::Transaction>(std::move(tx)));
            // Every 20th transaction records its height in the local chain, giving 1,000 blocks.
            // Each is at a distinct height, since one height spans only four transactions.
            if (i % 20 == 0) changes.local_chain.blocks[height] = random_hash(random);
        }
        const btc::Hash256 receive_id = random_hash(random);
        changes.indexer.last_revealed[receive_id] = 4000;
        // 4,000 cached scripts under one keychain id, matching its last_revealed index and
        // v.receive.
        for (std::uint32_t index = 0; index < 4000; ++index) changes.indexer.spk_cache[receive_id][index] = p2wpkh(random);
        return v;
    }();
    return vault;
}

void BM_VaultToJson(benchmark::State& state) {
    const Vault& vault = busy_vault();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Built inside the loop, so every iteration pays for growing the buffer to the full text.
        SecretBuffer out(128);  // as the wallet-file save starts it
        vault_to_json(vault, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // bytes holds the last iteration's size, which is the same each time for this vault.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["json_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_VaultToJson)->Unit(benchmark::kMillisecond);

void BM_VaultFromJson(benchmark::State& state) {
    // Serialised once outside the loop; every iteration parses the same text.
    SecretBuffer text(128);
    vault_to_json(busy_vault(), text);
    for (auto _ : state) {
        auto vault = vault_from_json(text.bytes());
        if (!vault) state.SkipWithError(vault.error().text().c_str());
        benchmark::DoNotOptimize(vault);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["json_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_VaultFromJson)->Unit(benchmark::kMillisecond);

}  // namespace
