/*
 * Walks one wallet through its life on an in-memory chain: keys from a fixed phrase, a first
 * receive address, a payment found by a full scan and confirmed after mining, then spent, signed
 * and fee-checked. Each step asserts first because every later one depends on it.
 */
#include <gtest/gtest.h>

#include "memory_chain.hpp"
#include "memory_source.hpp"
#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/wallet/wallet.hpp"
#include "test_mining.hpp"

namespace orvane::wallet {
namespace {

std::pair<std::string, std::string> seed_descriptors() {
    auto mnemonic = btc::Mnemonic::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    auto seed = mnemonic->to_seed("");
    auto master = btc::ExtendedPrivKey::from_seed(seed->bytes(), Network::bitcoin);
    std::string key(master->to_string().view());
    return {"wpkh(" + key + "/84h/0h/0h/0/*)", "wpkh(" + key + "/84h/0h/0h/1/*)"};
}

TEST(WalletSmoke, ReceiveScanSpend) {
    auto [external, internal] = seed_descriptors();
    auto created = Wallet::create(external, internal, Network::bitcoin);
    ASSERT_TRUE(created.has_value()) << created.error().text();
    Wallet wallet = std::move(*created);
    auto first = wallet.reveal_next_address(KeychainKind::External);
    ASSERT_TRUE(first.has_value());
    // The first reveal hands out external index 0, whose script the fixed phrase determines.
    EXPECT_EQ(btc::to_hex(first->script), "0014c0cebcd6c3d3ca8c75dc5ec62ebe55330ef910e2");

    testing::MemoryChain chain;
    chain.fund(first->script, 100'000);
    testing::MemorySource source(chain);
    ScanOptions options;
    // Test blocks are mined at an easy target, so the scan must accept that floor.
    options.pow_floor_bits = testing::TEST_CHAIN_BITS;
    options.start_time = 1000;
    auto update = full_scan(wallet.full_scan_request(), source, options);
    ASSERT_TRUE(update.has_value()) << update.error().text();
    ASSERT_TRUE(wallet.apply_update(*update).has_value());
    // Before mining, the payment counts only as untrusted pending.
    EXPECT_EQ(wallet.balance().untrusted_pending, 100'000u);

    chain.mine();
    update = full_scan(wallet.full_scan_request(), source, options);
    ASSERT_TRUE(update.has_value()) << update.error().text();
    ASSERT_TRUE(wallet.apply_update(*update).has_value());
    EXPECT_EQ(wallet.balance().confirmed, 100'000u);

    auto psbt = wallet.build_tx({{{btc::Script(22, 0), 50'000}}, false, std::nullopt, 500});
    ASSERT_TRUE(psbt.has_value()) << psbt.error().text();
    auto signed_ok = wallet.sign(*psbt);
    ASSERT_TRUE(signed_ok.has_value()) << signed_ok.error().text();
    EXPECT_TRUE(*signed_ok);
    auto tx = btc::extract_transaction(*psbt);
    ASSERT_TRUE(tx.has_value()) << tx.error().text();
    auto fee = wallet.calculate_fee(*tx);
    ASSERT_TRUE(fee.has_value());
    // Fee must reach 500 per 1,000 weight units: weight 560 needs a fee of at least 280.
    EXPECT_GE(*fee * 1000, btc::transaction_weight(*tx) * 500);
}

}  // namespace
}  // namespace orvane::wallet
