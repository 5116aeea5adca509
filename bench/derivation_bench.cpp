// Address derivation speed: one public child key from an account keychain and
// its P2WPKH script, the work behind every revealed or scanned address.
#include <benchmark/benchmark.h>

#include "orvane/btc/bip32.hpp"
#include "orvane/btc/descriptor.hpp"
#include "orvane/btc/keys.hpp"

namespace {

using namespace orvane::btc;

// The BIP84 test account's receive descriptor (m/84h/0h/0h, keychain 0).
constexpr const char* RECEIVE_DESCRIPTOR =
    "wpkh([73c5da0a/84h/0h/0h]xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ4"
    "ZeZXYVUhLv1VMrjPC7PW6V/0/*)";
constexpr const char* ACCOUNT_XPUB =
    "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ4ZeZXYVUhLv1VMrjPC7PW6V";

void BM_PublicChildAndScript(benchmark::State& state) {
    ExtendedPubKey keychain = ExtendedPubKey::parse(ACCOUNT_XPUB).value().derive_child(0).value();
    std::uint32_t index = 0;
    for (auto _ : state) {
        auto child = keychain.derive_child(index++ & ~HARDENED);
        Script script = p2wpkh_script(child->public_key());
        benchmark::DoNotOptimize(script);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublicChildAndScript);

void BM_DescriptorScriptAt(benchmark::State& state) {
    Descriptor descriptor = Descriptor::parse(RECEIVE_DESCRIPTOR).value();
    std::uint32_t index = 0;
    for (auto _ : state) {
        auto script = descriptor.script_at(index++ & ~HARDENED);
        benchmark::DoNotOptimize(script);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DescriptorScriptAt);

}  // namespace
