// Which coins a payment may spend: confirmed ones, and unconfirmed outputs of
// the wallet's own payments whose every unconfirmed ancestor is its own too.
// A receipt nobody confirmed is counted, but spent only once a proof
// confirms it; a spend of the wallet's coin that its keys did not sign is no
// payment of the wallet's.

#include <algorithm>
#include <functional>

#include "orvane/btc/psbt.hpp"
#include "orvane/wallet/coin_selection.hpp"
#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

constexpr std::uint64_t RATE = 1000;  // 4 sat/vB

// A confirmed coin of `value` at receive index `index`, synced.
OutPoint confirmed_coin(Scenario& s, std::uint32_t index, std::uint64_t value) {
    const Transaction funding = s.chain.fund(s.receive(index), value);
    s.chain.mine();
    s.must_sync();
    return OutPoint{btc::txid(funding), 0};
}

TxParams pay(std::uint64_t amount) { return {{{foreign_script(), amount}}, false, std::nullopt, RATE}; }
TxParams send_all() { return {{}, true, foreign_script(), RATE}; }

std::set<OutPoint> inputs_of(const btc::Psbt& psbt) {
    std::set<OutPoint> spent;
    for (const auto& input : psbt.unsigned_tx.input) spent.insert(input.previous_output);
    return spent;
}

// Builds, signs and records a payment as the wallet would publish it.
Transaction paid(Scenario& s, const TxParams& params) {
    auto psbt = s.wallet.build_tx(params);
    if (!psbt) throw std::runtime_error(psbt.error().text());
    auto finalized = s.wallet.sign(*psbt);
    if (!finalized || !*finalized) throw std::runtime_error("the payment did not sign");
    Transaction tx = *btc::extract_transaction(*psbt);
    s.wallet.apply_unconfirmed_tx(tx, s.now);
    return tx;
}

TEST(Trust, AReceiptNobodyConfirmedIsCountedButNotSpentUntilAProofConfirmsIt) {
    Scenario s;
    const OutPoint real = confirmed_coin(s, 0, 100'000);
    const Transaction receipt = s.chain.fund(s.receive(1), 900'000);
    s.must_sync();
    Balance balance = s.wallet.balance();
    EXPECT_EQ(balance.confirmed, 100'000u);
    EXPECT_EQ(balance.untrusted_pending, 900'000u);
    EXPECT_EQ(balance.trusted_pending, 0u);
    EXPECT_FALSE(s.wallet.trusted(btc::txid(receipt)));
    s.persist();

    // More than the confirmed coin: the receipt does not make up the rest.
    auto refused = s.wallet.build_tx(pay(150'000));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(is_insufficient_funds(refused.error())) << refused.error().text();
    EXPECT_TRUE(s.wallet.staged().empty());
    // Send-all spends what may be spent, and only that.
    auto all = s.wallet.build_tx(send_all());
    ASSERT_TRUE(all.has_value()) << all.error().text();
    EXPECT_EQ(inputs_of(*all), std::set<OutPoint>{real});

    // Confirmed, with its proof checked by the scan, the receipt is spent too.
    s.chain.mine();
    s.must_sync();
    auto both = s.wallet.build_tx(send_all());
    ASSERT_TRUE(both.has_value()) << both.error().text();
    EXPECT_EQ(inputs_of(*both), (std::set<OutPoint>{real, OutPoint{btc::txid(receipt), 0}}));
}

// A payment's change, and the change of a payment spending that change, are
// spent before any proof; what the wallet signs on top of a receipt of
// others is trusted no more than the receipt.
TEST(Trust, ChangeOfTheWalletsOwnPaymentsIsSpentAndWhatRestsOnAReceiptIsNot) {
    Scenario s;
    confirmed_coin(s, 0, 100'000);
    const Transaction receipt = s.chain.fund(s.receive(1), 900'000);
    s.must_sync();

    const Transaction first = paid(s, pay(40'000));
    EXPECT_TRUE(s.wallet.signed_by_wallet(first));
    EXPECT_TRUE(s.wallet.trusted(btc::txid(first)));
    const Transaction second = paid(s, pay(20'000));
    ASSERT_EQ(second.input.size(), 1u);
    EXPECT_EQ(second.input[0].previous_output.txid, btc::txid(first)) << "the only coin a payment may spend";
    EXPECT_TRUE(s.wallet.trusted(btc::txid(second)));

    // Signed here, but spending the receipt: trusted no more than it.
    const Transaction on_receipt =
        signed_by(s.wallet, spend({{btc::txid(receipt), 0}},
                                  {{500'000, foreign_script(2)}, {399'000, s.address(KeychainKind::Internal, 5)}}));
    s.wallet.apply_unconfirmed_tx(on_receipt, s.now);
    EXPECT_TRUE(s.wallet.signed_by_wallet(on_receipt));
    EXPECT_FALSE(s.wallet.trusted(btc::txid(on_receipt)));

    std::uint64_t second_change = 0;
    for (const auto& output : second.output)
        if (s.wallet.is_mine(output.script_pubkey)) second_change += output.value;
    const Balance balance = s.wallet.balance();
    EXPECT_EQ(balance.confirmed, 0u);
    EXPECT_EQ(balance.trusted_pending, second_change);
    EXPECT_EQ(balance.untrusted_pending, 399'000u);
    auto all = s.wallet.build_tx(send_all());
    ASSERT_TRUE(all.has_value()) << all.error().text();
    ASSERT_EQ(all->unsigned_tx.input.size(), 1u);
    EXPECT_EQ(all->unsigned_tx.input[0].previous_output.txid, btc::txid(second));

    // The wallet's own payments stay through a scan that does not report
    // them, and stay trusted.
    s.now += 60;
    s.must_sync();
    EXPECT_TRUE(is_canonical(s.wallet, btc::txid(second)));
    EXPECT_EQ(s.wallet.balance().trusted_pending, second_change);
}

// A server knows the wallet's coins and keys' scripts, not its keys: a spend
// of a coin it made up without a valid signature by the coin's key is no
// payment of the wallet's, so nothing built on it is trusted.
TEST(Trust, ASpendOfTheWalletsCoinWithoutItsSignatureIsNotTheWallets) {
    struct Case {
        const char* name;
        std::function<Transaction(Scenario&, const OutPoint& coin, const OutPoint& other)> make;
        bool wallets = false;
    };
    auto to_change = [](Scenario& s, std::vector<OutPoint> coins, std::uint64_t value) {
        return spend(coins, {{value, s.address(KeychainKind::Internal, 0)}});
    };
    const Case cases[] = {
        {"signed by the wallet",
         [&](Scenario& s, const OutPoint& coin, const OutPoint&) {
             return signed_by(s.wallet, to_change(s, {coin}, 99'000));
         },
         true},
        {"a placeholder witness",
         [&](Scenario& s, const OutPoint& coin, const OutPoint&) { return to_change(s, {coin}, 99'000); }},
        {"the signature of another transaction",
         [&](Scenario& s, const OutPoint& coin, const OutPoint&) {
             Transaction tx = to_change(s, {coin}, 99'000);
             tx.input[0].witness = signed_by(s.wallet, to_change(s, {coin}, 98'000)).input[0].witness;
             return tx;
         }},
        {"the key and signature of another coin",
         [&](Scenario& s, const OutPoint& coin, const OutPoint& other) {
             Transaction tx = to_change(s, {coin}, 99'000);
             tx.input[0].witness = signed_by(s.wallet, to_change(s, {other}, 49'000)).input[0].witness;
             return tx;
         }},
        {"a signature that commits to less than the whole transaction",
         [&](Scenario& s, const OutPoint& coin, const OutPoint&) {
             Transaction tx = signed_by(s.wallet, to_change(s, {coin}, 99'000));
             tx.input[0].witness[0].back() = 0x02;  // SIGHASH_NONE
             return tx;
         }},
        {"one of two inputs unsigned",
         [&](Scenario& s, const OutPoint& coin, const OutPoint& other) {
             Transaction tx = signed_by(s.wallet, to_change(s, {coin, other}, 149'000));
             tx.input[1].witness = {btc::Bytes{0x01}};
             return tx;
         }},
        {"a coin of others among the inputs, the wallet's own signed",
         [&](Scenario& s, const OutPoint& coin, const OutPoint&) {
             Transaction tx = to_change(s, {coin, s.chain.external_coin(10'000)}, 109'000);
             for (auto& input : tx.input) input.witness.clear();
             auto psbt = btc::psbt_from_unsigned_tx(tx);
             psbt->inputs[0].witness_utxo = s.wallet.tx_graph().get_txout(coin);
             psbt->inputs[1].witness_utxo = TxOut{10'000, Script{0x51}};
             EXPECT_FALSE(s.wallet.sign(*psbt).value_or(true)) << "only the wallet's input signs";
             tx.input[0].witness = psbt->inputs[0].final_script_witness.value_or(std::vector<btc::Bytes>{});
             tx.input[1].witness = {btc::Bytes{0x01}};
             return tx;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        const OutPoint coin = confirmed_coin(s, 0, 100'000);
        const OutPoint other = confirmed_coin(s, 1, 50'000);
        const Transaction tx = c.make(s, coin, other);
        s.wallet.apply_unconfirmed_tx(tx, s.now + 60);
        ASSERT_TRUE(is_canonical(s.wallet, btc::txid(tx)));
        EXPECT_EQ(s.wallet.signed_by_wallet(tx), c.wallets);
        EXPECT_EQ(s.wallet.trusted(btc::txid(tx)), c.wallets);
        const Balance balance = s.wallet.balance();
        EXPECT_EQ(balance.trusted_pending != 0, c.wallets);
        EXPECT_EQ(balance.untrusted_pending != 0, !c.wallets);
        // What a made-up spend pays the wallet is never spent on.
        auto all = s.wallet.build_tx(send_all());
        const bool spends_it = all && std::ranges::any_of(all->unsigned_tx.input, [&](const btc::TxIn& input) {
                                   return input.previous_output.txid == btc::txid(tx);
                               });
        EXPECT_EQ(spends_it, c.wallets);
    }
}

}  // namespace
}  // namespace orvane::wallet
