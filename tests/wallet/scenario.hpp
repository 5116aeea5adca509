#pragma once

// Shared set-up for the wallet scenarios: real keys from a BIP39 seed, an
// in-memory chain, and a wallet kept in step with it by full scans whose
// staged changes are folded into one accumulated change set, as the wallet
// file would hold them.

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <string>

#include "memory_chain.hpp"
#include "memory_source.hpp"
#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/btc/descriptor.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/secret.hpp"
#include "orvane/wallet/wallet.hpp"
#include "test_mining.hpp"
#include "test_seed.hpp"

namespace orvane::wallet::scenario {

inline constexpr std::string_view ABANDON_PHRASE = testing::TEST_PHRASE;
inline constexpr std::uint32_t H = btc::HARDENED;

struct Keys {
    std::string external;  // private descriptors (test keys, so plain strings)
    std::string internal;
    btc::Fingerprint master_fingerprint{};
};

inline Keys keys_from_mnemonic(const btc::Mnemonic& mnemonic) {
    auto seed = mnemonic.to_seed("");
    auto master = btc::ExtendedPrivKey::from_seed(seed->bytes(), Network::bitcoin);
    std::string key(master->to_string().view());
    return {"wpkh(" + key + "/84h/0h/0h/0/*)", "wpkh(" + key + "/84h/0h/0h/1/*)", master->fingerprint()};
}

inline Keys abandon_keys() { return keys_from_mnemonic(*btc::Mnemonic::parse(ABANDON_PHRASE)); }

inline Keys random_keys() {
    ensure_sodium();
    std::array<std::uint8_t, 16> entropy{};
    randombytes_buf(entropy.data(), entropy.size());
    return keys_from_mnemonic(*btc::Mnemonic::from_entropy(entropy));
}

inline std::string public_form(const std::string& descriptor) {
    return btc::Descriptor::parse(descriptor)->public_string();
}

inline Wallet make_wallet(const std::string& external, const std::string& internal) {
    auto wallet = Wallet::create(external, internal, Network::bitcoin);
    if (!wallet) throw std::runtime_error(wallet.error().text());
    return std::move(*wallet);
}

// A script no wallet here watches.
inline Script foreign_script(std::uint8_t tag = 0x42) {
    Script script{0x00, 0x14};
    script.resize(22, tag);
    return script;
}

inline std::uint32_t confirmations(const Wallet& wallet, const ChainPosition& position) {
    if (!position.confirmed()) return 0;
    std::uint32_t tip = wallet.local_chain().tip().height;
    std::uint32_t height = position.anchor->block_id.height;
    return tip >= height ? tip - height + 1 : 1;
}

inline std::optional<CanonicalTx> find_canonical(const Wallet& wallet, const Hash256& txid) {
    for (auto& tx : wallet.transactions())
        if (tx.txid == txid) return tx;
    return std::nullopt;
}

inline bool is_canonical(const Wallet& wallet, const Hash256& txid) { return find_canonical(wallet, txid).has_value(); }

// A transaction spending `inputs` with a placeholder witness, as another
// wallet would sign it.
inline Transaction spend(const std::vector<OutPoint>& inputs, const std::vector<TxOut>& outputs) {
    Transaction tx;
    for (const auto& outpoint : inputs) tx.input.push_back(btc::TxIn{outpoint, {}, 0xFFFFFFFD, {btc::Bytes{0x01}}});
    tx.output = outputs;
    return tx;
}

// `tx` with every input signed by the wallet's own keys, as its payments
// are: each input must spend one of its outputs that its graph holds.
inline Transaction signed_by(const Wallet& wallet, Transaction tx) {
    for (auto& input : tx.input) input.witness.clear();
    auto psbt = btc::psbt_from_unsigned_tx(tx);
    if (!psbt) throw std::runtime_error(psbt.error().text());
    for (std::size_t i = 0; i < tx.input.size(); ++i)
        psbt->inputs[i].witness_utxo = wallet.tx_graph().get_txout(tx.input[i].previous_output);
    auto finalized = wallet.sign(*psbt);
    if (!finalized || !*finalized) throw std::runtime_error("the wallet could not sign every input");
    auto signed_tx = btc::extract_transaction(*psbt);
    if (!signed_tx) throw std::runtime_error(signed_tx.error().text());
    return std::move(*signed_tx);
}

// Scan options for the test chain, whose blocks are mined at an easy target.
inline ScanOptions test_chain_options() {
    ScanOptions options;
    options.pow_floor_bits = testing::TEST_CHAIN_BITS;
    return options;
}

// A wallet, the chain it lives on, and everything it staged so far.
class Scenario {
public:
    explicit Scenario(const Keys& keys = abandon_keys())
        : keys(keys), wallet(make_wallet(keys.external, keys.internal)) {
        persist();
    }
    Scenario(const std::string& external, const std::string& internal) : wallet(make_wallet(external, internal)) {
        persist();
    }

    [[nodiscard]] Result<void> sync() {
        options.start_time = now;
        auto update = full_scan(wallet.full_scan_request(), source, options);
        if (!update) return fail(update.error());
        if (auto applied = wallet.apply_update(*update); !applied) return applied;
        persist();
        return {};
    }
    void must_sync() {
        auto synced = sync();
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
    }

    // Folds what the wallet staged into the accumulated change set and
    // answers what was staged.
    ChangeSet persist() {
        last_staged = wallet.take_staged();
        stored.merge(last_staged);
        return last_staged;
    }

    Script address(KeychainKind kind, std::uint32_t index) const { return *wallet.peek_address(kind, index); }
    Script receive(std::uint32_t index = 0) const { return address(KeychainKind::External, index); }

    Keys keys;
    testing::MemoryChain chain;
    testing::MemorySource source{chain};
    ScanOptions options = test_chain_options();
    std::uint64_t now = 1'000'000;
    Wallet wallet;
    ChangeSet stored;       // everything staged so far, merged
    ChangeSet last_staged;  // what the last step staged
};

}  // namespace orvane::wallet::scenario
