/*
 * Times two directions of one address: encoding a 20-byte key hash as mainnet P2WPKH text, and
 * parsing such text back.
 */
#include <benchmark/benchmark.h>

#include "orvane/btc/address.hpp"

namespace {

using orvane::btc::Address;
using orvane::btc::Hash160;
using orvane::btc::Network;

// The cost of showing one receive address: 20-byte key hash to its bc1q text.
void BM_P2wpkhAddressFromKeyHash(benchmark::State& state) {
    Hash160 key_hash;
    // Fills a varied pattern (byte 0 is 7, byte 1 is 36), wrapping modulo 256 through the cast.
    for (std::size_t i = 0; i < key_hash.bytes.size(); ++i) key_hash.bytes[i] = static_cast<std::uint8_t>(i * 29 + 7);
    for (auto _ : state) {
        std::string text = Address::p2wpkh(key_hash, Network::bitcoin).to_string();
        benchmark::DoNotOptimize(text);
        // Changes the hash on each pass, so every iteration encodes a different address; the byte
        // wraps from 255 to 0.
        ++key_hash.bytes[0];
    }
    // One address per iteration, so the report gives a rate in addresses per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_P2wpkhAddressFromKeyHash);

void BM_ParseP2wpkhAddress(benchmark::State& state) {
    const std::string text = "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu";
    for (auto _ : state) {
        auto address = Address::parse(text);
        benchmark::DoNotOptimize(address);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseP2wpkhAddress);

}  // namespace
