// Payments built by the wallet: coin selection, change, send-all, refusals,
// and the PSBT that a signer (this wallet or another one) gets to see.

#include <limits>
#include <numeric>
#include <random>

#include "coin_reach.hpp"
#include "orvane/btc/address.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/btc/sighash.hpp"
#include "orvane/wallet/coin_selection.hpp"
#include "scenario.hpp"

namespace orvane::wallet {
namespace {

using namespace scenario;

// The ceiling on any amount: 21 million bitcoin at 100,000,000 sat each. The overflow test expects
// each made-up output to be capped here, and the refusals named "all the bitcoin" are measured
// against it.
constexpr std::uint64_t MAX_MONEY = 21'000'000ull * 100'000'000ull;
// 4 sat/vB: one satoshi per weight unit, so fees are exact weights.
constexpr std::uint64_t RATE = 1000;
// These coins add up to 180,000 sat, the balance the send-all and watch-only tests expect. The
// 50,000 sat coin is the one the changeless cases match exactly.
const std::vector<std::uint64_t> COINS = {100'000, 30'000, 50'000};

// A wallet holding COINS, confirmed, at receive indices 0, 1, 2.
void fund_confirmed(Scenario& s, const std::vector<std::uint64_t>& coins = COINS) {
    // Each coin goes to its own receive index, so each becomes a separate output that coin
    // selection can pick or leave.
    for (std::uint32_t i = 0; i < coins.size(); ++i) s.chain.fund(s.receive(i), coins[i]);
    s.chain.mine();
    // An empty block follows the funding block, so the coins are no longer in the tip block when
    // the wallet syncs.
    s.chain.mine_empty();
    s.must_sync();
    // The std::uint64_t{0} start makes std::accumulate add in 64 bits; a plain 0 would add into an
    // int. Because this is a gtest ASSERT in a void helper, a failure returns only from this
    // helper and not from the calling test.
    ASSERT_EQ(s.wallet.balance().confirmed, std::accumulate(coins.begin(), coins.end(), std::uint64_t{0}));
}

// The path used for P2WPKH keys: purpose 84, coin 0 and account 0, each combined with H. Then come
// the keychain, taken as its numeric enum value, and the address index.
std::vector<std::uint32_t> bip84_path(KeychainKind kind, std::uint32_t index) {
    return {84 | H, 0 | H, 0 | H, static_cast<std::uint32_t>(kind), index};
}

// What every payment must look like before signing, whoever signs it.
void check_unsigned(const Wallet& wallet, const btc::Psbt& psbt, const btc::Fingerprint& fingerprint) {
    const Transaction& tx = psbt.unsigned_tx;
    // Version 2 and a lock time at the wallet's tip height are expected for every built
    // transaction, whichever wallet built it.
    EXPECT_EQ(tx.version, 2);
    EXPECT_EQ(tx.lock_time, wallet.local_chain().tip().height);
    ASSERT_EQ(psbt.inputs.size(), tx.input.size());
    for (std::size_t i = 0; i < tx.input.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const btc::TxIn& in = tx.input[i];
        const btc::PsbtInput& input = psbt.inputs[i];
        // 0xFFFFFFFD is below 0xFFFFFFFE, so under BIP 125 each input signals that the transaction
        // may be replaced.
        EXPECT_EQ(in.sequence, 0xFFFFFFFDu);
        // Each input must carry both the full previous transaction and its witness UTXO. The full
        // transaction must hash to the outpoint's txid, and the witness UTXO must be the exact
        // output it names, so a signer can check the amount it is told.
        ASSERT_TRUE(input.non_witness_utxo.has_value());
        EXPECT_EQ(btc::txid(*input.non_witness_utxo), in.previous_output.txid);
        ASSERT_LT(in.previous_output.vout, input.non_witness_utxo->output.size());
        ASSERT_TRUE(input.witness_utxo.has_value());
        EXPECT_EQ(*input.witness_utxo, input.non_witness_utxo->output[in.previous_output.vout]);
        // index_of maps a script to its keychain and index. That pair rebuilds the expected
        // derivation path below.
        auto owner = wallet.index().index_of(input.witness_utxo->script_pubkey);
        ASSERT_TRUE(owner.has_value());
        // A single-key P2WPKH input carries exactly one derivation entry.
        ASSERT_EQ(input.bip32_derivation.size(), 1u);
        const auto& [key, source] = *input.bip32_derivation.begin();
        EXPECT_EQ(source.fingerprint, fingerprint);
        EXPECT_EQ(source.path, bip84_path(owner->first, owner->second));
        auto public_key = btc::PublicKey::parse(key);
        ASSERT_TRUE(public_key.has_value());
        // The key in the derivation must hash to the spent script. Otherwise the path would name a
        // key that cannot sign this input.
        EXPECT_EQ(btc::p2wpkh_script(*public_key), input.witness_utxo->script_pubkey);
    }
    ASSERT_EQ(psbt.outputs.size(), tx.output.size());
    for (std::size_t i = 0; i < tx.output.size(); ++i) {
        auto owner = wallet.index().index_of(tx.output[i].script_pubkey);
        // Outputs paying outside the wallet carry no derivation. Outputs the wallet owns, such as
        // change, carry exactly one, which lets a signer recognise them as its own.
        if (!owner) {
            EXPECT_TRUE(psbt.outputs[i].bip32_derivation.empty());
            continue;
        }
        ASSERT_EQ(psbt.outputs[i].bip32_derivation.size(), 1u);
        const auto& [key, source] = *psbt.outputs[i].bip32_derivation.begin();
        EXPECT_EQ(source.fingerprint, fingerprint);
        EXPECT_EQ(source.path, bip84_path(owner->first, owner->second));
        EXPECT_EQ(btc::p2wpkh_script(*btc::PublicKey::parse(key)), tx.output[i].script_pubkey);
    }
}

// Signatures verify against the BIP 143 digests and the extracted
// transaction pays exactly the builder's fee, at no less than the rate.
void check_signed(const Wallet& wallet, const btc::Psbt& psbt, std::uint64_t builder_fee, std::uint64_t rate) {
    ASSERT_TRUE(btc::is_finalized(psbt));
    btc::SegwitV0Sighasher hasher(psbt.unsigned_tx);
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const btc::PsbtInput& input = psbt.inputs[i];
        // A finalized P2WPKH witness has two items: the signature with its sighash byte, then the
        // public key.
        ASSERT_TRUE(input.final_script_witness.has_value());
        const auto& witness = *input.final_script_witness;
        ASSERT_EQ(witness.size(), 2u);
        // The test expects finalization to have cleared the partial signatures and derivations
        // from each input.
        EXPECT_TRUE(input.partial_sigs.empty());
        EXPECT_TRUE(input.bip32_derivation.empty());
        ASSERT_FALSE(witness[0].empty());
        EXPECT_EQ(witness[0].back(), btc::SIGHASH_ALL);
        auto key = btc::PublicKey::parse(witness[1]);
        ASSERT_TRUE(key.has_value());
        ASSERT_EQ(btc::p2wpkh_script(*key), input.witness_utxo->script_pubkey);
        // The BIP 143 digest commits to the spent value from the witness UTXO. A signature made
        // over a wrong amount therefore fails verification here.
        auto digest = hasher.p2wpkh_sighash(i, key->key_hash(), input.witness_utxo->value, btc::SIGHASH_ALL);
        ASSERT_TRUE(digest.has_value());
        // The DER signature is the witness item without its final sighash-type byte.
        btc::ByteSpan der(witness[0].data(), witness[0].size() - 1);
        EXPECT_TRUE(btc::ecdsa_verify(der, digest->bytes, witness[1]));
    }
    auto tx = btc::extract_transaction(psbt);
    ASSERT_TRUE(tx.has_value()) << tx.error().text();
    // Witnesses are not part of the txid, so extraction must leave the unsigned transaction
    // unchanged.
    EXPECT_EQ(btc::txid(*tx), btc::txid(psbt.unsigned_tx));
    auto fee = wallet.calculate_fee(*tx);
    ASSERT_TRUE(fee.has_value()) << fee.error().text();
    EXPECT_EQ(*fee, builder_fee);
    // The rate is in sat per 1000 weight units. Multiplying both sides avoids rounding: at weight
    // 438 and rate 1000 the fee must be at least 438.
    EXPECT_GE(*fee * 1000, btc::transaction_weight(*tx) * rate);
}

struct Built {
    btc::Psbt psbt;
    std::uint64_t fee = 0;
};

// This throws instead of using ASSERT, because gtest assertions can only return from void
// functions and this one returns the built payment.
Built build(Wallet& wallet, const TxParams& params) {
    auto psbt = wallet.build_tx(params);
    if (!psbt) throw std::runtime_error(psbt.error().text());
    auto fee = wallet.calculate_fee(psbt->unsigned_tx);
    if (!fee) throw std::runtime_error(fee.error().text());
    // The fee read from the PSBT's own UTXO data must agree with the wallet's figure. A PSBT that
    // yields no fee counts as 0, so it fails unless the wallet's fee is also 0.
    EXPECT_EQ(btc::psbt_fee(*psbt).value_or(0), *fee);
    return {std::move(*psbt), *fee};
}

void sign_and_check(Wallet& wallet, Built& built, std::uint64_t rate) {
    auto done = wallet.sign(built.psbt);
    ASSERT_TRUE(done.has_value()) << done.error().text();
    // sign reports whether the wallet could sign. The watch-only test sees false; the seed wallet
    // must see true.
    ASSERT_TRUE(*done);
    check_signed(wallet, built.psbt, built.fee, rate);
}

// Sums every output to the script, so two outputs to the same script would be counted together.
std::uint64_t paid_to(const Transaction& tx, const Script& script) {
    std::uint64_t total = 0;
    for (const auto& output : tx.output)
        if (output.script_pubkey == script) total += output.value;
    return total;
}

TEST(Payment, WithChangeToTheNextChangeAddress) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> amounts;  // one recipient each
        std::uint64_t rate;
    };
    // 250 sat/kWU is 1 sat/vB, and 100,000 sat/kWU is 400 sat/vB.
    const Case cases[] = {
        {"one recipient", {60'000}, RATE},
        {"two recipients at 1 sat/vB", {20'000, 25'000}, 250},
        {"high rate", {10'000}, 100'000},
    };
    // Running with both the fixed and random keys shows that fingerprints and paths are not right
    // by coincidence of one seed.
    for (const Keys& keys : {abandon_keys(), random_keys()})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Scenario s(keys);
            fund_confirmed(s);
            // Persisting first clears the staged changes left by funding, so what is staged after
            // the build came from the build.
            s.persist();
            TxParams params;
            for (std::size_t i = 0; i < c.amounts.size(); ++i)
                params.recipients.emplace_back(foreign_script(static_cast<std::uint8_t>(i + 1)), c.amounts[i]);
            params.fee_rate_sat_kwu = c.rate;
            Built built = build(s.wallet, params);
            const Transaction& tx = built.psbt.unsigned_tx;
            check_unsigned(s.wallet, built.psbt, keys.master_fingerprint);

            // One output per recipient plus exactly one change output.
            ASSERT_EQ(tx.output.size(), c.amounts.size() + 1);
            for (std::size_t i = 0; i < c.amounts.size(); ++i)
                EXPECT_EQ(paid_to(tx, foreign_script(static_cast<std::uint8_t>(i + 1))), c.amounts[i]);
            // The change goes to change index 0, now revealed and staged.
            const Script change = s.address(KeychainKind::Internal, 0);
            // 294 sat is the dust limit of a 22-byte P2WPKH script, as the dust-limit test checks.
            EXPECT_GE(paid_to(tx, change), 294u);
            EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::Internal), 0u);
            const Hash256 internal_id = s.wallet.index().descriptor(KeychainKind::Internal).id();
            EXPECT_EQ(s.wallet.staged().indexer.last_revealed.at(internal_id), 0u);
            // Fee from the estimate of a maximal witness.
            std::vector<std::size_t> sizes(tx.output.size(), 22);
            EXPECT_EQ(built.fee, fee_for_weight(transaction_weight(tx.input.size(), sizes), c.rate));

            sign_and_check(s.wallet, built, c.rate);
        }
}

TEST(Payment, ChangelessWhenTheCoinsMatch) {
    // The fee of one input and one 22-byte output at RATE. An amount of 50,000 less this fee is
    // exactly what the 50,000 sat coin can pay.
    const std::uint64_t one_input_fee = fee_for_weight(transaction_weight(1, {22}), RATE);
    struct Case {
        const char* name;
        std::uint64_t amount;
    };
    const Case cases[] = {
        {"exact match", 50'000 - one_input_fee},
        // Too little left over to pay for a change output: it goes to the fee.
        {"small excess", 50'000 - one_input_fee - 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        fund_confirmed(s);
        s.persist();
        // The fields are recipients, drain_wallet, drain_to and fee rate, in that order, as the
        // send-all cases below also use them.
        Built built = build(s.wallet, {{{foreign_script(), c.amount}}, false, std::nullopt, RATE});
        const Transaction& tx = built.psbt.unsigned_tx;
        check_unsigned(s.wallet, built.psbt, s.keys.master_fingerprint);
        ASSERT_EQ(tx.input.size(), 1u);
        ASSERT_EQ(tx.output.size(), 1u);
        EXPECT_EQ(tx.output[0].value, c.amount);
        EXPECT_EQ(built.psbt.inputs[0].witness_utxo->value, 50'000u);
        // With no change, the fee is all of the coin that the recipient does not get.
        EXPECT_EQ(built.fee, 50'000 - c.amount);
        // No change output, so no change address was handed out.
        EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::Internal), std::nullopt);
        EXPECT_TRUE(s.wallet.staged().indexer.empty());
        sign_and_check(s.wallet, built, RATE);
    }
}

TEST(Payment, SendAllSpendsEveryCoinIntoOneOutput) {
    Scenario s;
    fund_confirmed(s);
    // An unconfirmed receipt is not spendable until it confirms.
    const Transaction receipt = s.chain.fund(s.receive(3), 7'000);
    s.must_sync();
    TxParams params;
    params.drain_wallet = true;
    params.drain_to = foreign_script();
    params.fee_rate_sat_kwu = RATE;
    Built built = build(s.wallet, params);
    const Transaction& tx = built.psbt.unsigned_tx;
    check_unsigned(s.wallet, built.psbt, s.keys.master_fingerprint);
    ASSERT_EQ(tx.input.size(), 3u);
    // Only the three confirmed coins are inputs; no input comes from the unconfirmed receipt.
    for (const auto& input : tx.input) EXPECT_NE(input.previous_output.txid, btc::txid(receipt));
    ASSERT_EQ(tx.output.size(), 1u);
    const std::uint64_t fee = fee_for_weight(transaction_weight(3, {22}), RATE);
    EXPECT_EQ(built.fee, fee);
    EXPECT_EQ(tx.output[0].value, 180'000 - fee);
    // The drain goes to a foreign script, so no change address is revealed.
    EXPECT_EQ(s.wallet.last_revealed_index(KeychainKind::Internal), std::nullopt);
    sign_and_check(s.wallet, built, RATE);

    // Once published, nothing is left to spend but the receipt, still
    // waiting for its confirmation.
    s.wallet.apply_unconfirmed_tx(*btc::extract_transaction(built.psbt), s.now);
    EXPECT_EQ(s.wallet.balance().total(), 7'000u);
    EXPECT_EQ(s.wallet.balance().untrusted_pending, 7'000u);
    ASSERT_EQ(s.wallet.list_unspent().size(), 1u);
    EXPECT_EQ(s.wallet.list_unspent()[0].outpoint.txid, btc::txid(receipt));
    // The same send-all is now refused as insufficient funds, because the only coin left is
    // unconfirmed.
    auto nothing = s.wallet.build_tx(params);
    ASSERT_FALSE(nothing.has_value());
    EXPECT_TRUE(is_insufficient_funds(nothing.error())) << nothing.error().text();

    // Confirmed, it is spent too.
    s.chain.mine();
    s.must_sync();
    Built rest = build(s.wallet, params);
    ASSERT_EQ(rest.psbt.unsigned_tx.input.size(), 1u);
    EXPECT_EQ(rest.psbt.unsigned_tx.input[0].previous_output.txid, btc::txid(receipt));
}

TEST(Payment, RefusedWhenTheMoneyDoesNotReach) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::vector<std::uint64_t> coins;
        TxParams params;
        const char* error;
    };
    const Case cases[] = {
        {"more than the wallet holds",
         COINS,
         {{{foreign_script(), 180'001}}, false, std::nullopt, RATE},
         "Insufficient funds"},
        {"everything but not the fee",
         COINS,
         {{{foreign_script(), 180'000}}, false, std::nullopt, RATE},
         "Insufficient funds"},
        {"empty wallet", {}, {{{foreign_script(), 10'000}}, false, std::nullopt, RATE}, "Insufficient funds"},
        {"send-all from an empty wallet", {}, {{}, true, foreign_script(), RATE}, "Insufficient funds"},
        {"send-all that only pays the fee", {400}, {{}, true, foreign_script(), RATE}, "Insufficient funds"},
        {"send-all that would leave dust", {500}, {{}, true, foreign_script(), RATE}, "Insufficient funds"},
        {"absurd fee rate", COINS, {{{foreign_script(), 10'000}}, false, std::nullopt, max}, "Insufficient funds"},
        {"absurd fee rate, send-all", COINS, {{}, true, foreign_script(), max}, "Insufficient funds"},
        {"dust to a P2WPKH script", COINS, {{{foreign_script(), 293}}, false, std::nullopt, RATE}, "dust"},
        {"dust to a P2PKH script",
         COINS,
         {{{btc::p2pkh_script(btc::Hash160{}), 545}}, false, std::nullopt, RATE},
         "dust"},
        {"no recipient", COINS, {{}, false, std::nullopt, RATE}, "recipient"},
        {"more than all bitcoin", COINS, {{{foreign_script(), max}}, false, std::nullopt, RATE}, "all the bitcoin"},
        {"recipients summing past all bitcoin",
         COINS,
         {{{foreign_script(1), MAX_MONEY}, {foreign_script(2), MAX_MONEY}}, false, std::nullopt, RATE},
         "all the bitcoin"},
        {"recipients summing past 2^64",
         COINS,
         {{{foreign_script(1), max / 2 + 1}, {foreign_script(2), max / 2 + 1}}, false, std::nullopt, RATE},
         "all the bitcoin"},
    };
    auto check = [](const Case& c) {
        SCOPED_TRACE(c.name);
        Scenario s;
        if (!c.coins.empty()) fund_confirmed(s, c.coins);
        s.persist();
        auto psbt = s.wallet.build_tx(c.params);
        // The message is built only when the assertion fails, that is, when a transaction was
        // built. It then shows the fee that should not have been paid.
        ASSERT_FALSE(psbt.has_value()) << "fee " << s.wallet.calculate_fee(psbt->unsigned_tx).value_or(0);
        EXPECT_NE(psbt.error().text().find(c.error), std::string::npos) << psbt.error().text();
        // A refused payment hands out no change address.
        EXPECT_TRUE(s.wallet.staged().empty());
    };
    for (const auto& c : cases) check(c);
}

TEST(Payment, DustLimitIsTheSmallestAmountAccepted) {
    Scenario s;
    fund_confirmed(s);
    for (const Script& script : {foreign_script(), btc::p2pkh_script(btc::Hash160{})}) {
        std::uint64_t limit = dust_limit(script);
        // A 22-byte P2WPKH script has a limit of 294 sat; the 25-byte P2PKH script has 546. Paying
        // exactly the limit is accepted.
        EXPECT_EQ(limit, script.size() == 22 ? 294u : 546u);
        auto psbt = s.wallet.build_tx({{{script, limit}}, false, std::nullopt, RATE});
        ASSERT_TRUE(psbt.has_value()) << psbt.error().text();
        EXPECT_EQ(paid_to(psbt->unsigned_tx, script), limit);
    }
    // Send-all: the drain output may be exactly at the limit, not below it.
    const std::uint64_t fee = fee_for_weight(transaction_weight(1, {22}), RATE);
    // One coin of fee + 294 leaves a drain output of exactly 294 sat. fee + 293 would leave 293
    // and is refused.
    for (std::uint64_t coin : {fee + 294, fee + 293}) {
        Scenario drained;
        fund_confirmed(drained, {coin});
        auto psbt = drained.wallet.build_tx({{}, true, foreign_script(), RATE});
        ASSERT_EQ(psbt.has_value(), coin == fee + 294);
        if (psbt) {
            EXPECT_EQ(psbt->unsigned_tx.output.at(0).value, 294u);
        }
    }
}

// A watch-only copy built from the public descriptors prepares the payment;
// only the seed wallet can sign it, as a hardware device would.
TEST(Payment, WatchOnlyPreparesSeedWalletSigns) {
    Scenario seed;
    fund_confirmed(seed);
    Wallet watch = make_wallet(public_form(seed.keys.external), public_form(seed.keys.internal));
    // The watch-only wallet scans the seed scenario's source, so it finds the same confirmed
    // coins.
    auto update = full_scan(watch.full_scan_request(), seed.source, seed.options);
    ASSERT_TRUE(update.has_value()) << update.error().text();
    ASSERT_TRUE(watch.apply_update(*update).has_value());
    ASSERT_EQ(watch.balance().confirmed, 180'000u);

    Built built = build(watch, {{{foreign_script(), 120'000}}, false, std::nullopt, RATE});
    check_unsigned(watch, built.psbt, seed.keys.master_fingerprint);
    auto done = watch.sign(built.psbt);
    ASSERT_TRUE(done.has_value()) << done.error().text();
    EXPECT_FALSE(*done);
    for (const auto& input : built.psbt.inputs) EXPECT_TRUE(input.partial_sigs.empty());
    // value_or(true) makes an error fail this check. Only a finalize that succeeds and reports
    // false passes.
    EXPECT_EQ(watch.finalize_psbt(built.psbt).value_or(true), false);

    // Through its text form, as it would travel to a signer.
    auto travelled = btc::psbt_from_base64(btc::psbt_to_base64(built.psbt));
    ASSERT_TRUE(travelled.has_value());
    built.psbt = std::move(*travelled);
    sign_and_check(seed.wallet, built, RATE);
}

TEST(Payment, ImmatureCoinbaseIsNotSpent) {
    Scenario s;
    // A 50 BTC coinbase paid to receive index 0.
    s.chain.mine(s.receive(0), 5'000'000'000);
    // With the 98 empty blocks the coinbase has 99 confirmations and is still immature. The next
    // empty block gives it 100, and the payment is then built from it alone.
    for (int i = 0; i < 98; ++i) s.chain.mine_empty();
    s.must_sync();
    ASSERT_EQ(s.wallet.balance().immature, 5'000'000'000u);
    auto refused = s.wallet.build_tx({{{foreign_script(), 100'000}}, false, std::nullopt, RATE});
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().text().find("Insufficient funds"), std::string::npos);

    s.chain.mine_empty();
    s.must_sync();
    Built built = build(s.wallet, {{{foreign_script(), 100'000}}, false, std::nullopt, RATE});
    ASSERT_EQ(built.psbt.unsigned_tx.input.size(), 1u);
    sign_and_check(s.wallet, built, RATE);
}

// The weight the fee was worked out for: the transaction with the largest
// low-S signature and a compressed key in every witness.
std::uint64_t estimated_weight(Transaction tx) {
    // tx is taken by value, so the caller's transaction keeps its own witnesses. Each input gets a
    // 72-byte signature and a 33-byte compressed key.
    for (auto& input : tx.input) input.witness = {btc::Bytes(72, 0x30), btc::Bytes(33, 0x02)};
    return btc::transaction_weight(tx);
}

// Random wallets holding a few large coins and many worth less than the fee
// of spending them, paying random amounts at random rates through the real
// builder: every payment the coins can make is made, at the fee of the
// built transaction's estimated weight, with change of at least 294 sat to
// the change keychain or none; send-all spends every coin, the small ones
// too, and gives the recipient all of it less the fee.
TEST(Payment, SmallCoinsNeverBlockAPayment) {
    // A fixed seed, so a failing wallet and payment can be reproduced.
    std::mt19937_64 random(5150);
    auto between = [&](std::uint64_t low, std::uint64_t high) { return low + random() % (high - low + 1); };
    int signed_payments = 0;
    for (int w = 0; w < 24; ++w) {
        SCOPED_TRACE("wallet " + std::to_string(w));
        // The rate the small coins are small at; payments use rates around it.
        const std::uint64_t wallet_rate = 250 * between(2, 200);
        const std::uint64_t small_below = fee_for_weight(P2WPKH_INPUT_WEIGHT, wallet_rate);
        std::vector<std::uint64_t> coins;
        for (std::uint64_t i = between(1, 4); i > 0; --i) coins.push_back(between(20'000, 2'000'000));
        for (std::uint64_t i = between(5, 30); i > 0; --i)
            coins.push_back(between(294, std::max<std::uint64_t>(small_below, 294)));
        std::shuffle(coins.begin(), coins.end(), random);
        Scenario s;
        // With more than 20 coins, receive scripts are reused. Each funding still makes a separate
        // output, which the count check below confirms.
        for (std::uint32_t i = 0; i < coins.size(); ++i) s.chain.fund(s.receive(i % 20), coins[i]);
        s.chain.mine();
        s.must_sync();
        ASSERT_EQ(s.wallet.list_unspent().size(), coins.size());

        for (int p = 0; p < 12; ++p) {
            // The first payment of each wallet is a send-all; the other eleven pay one recipient.
            const bool drain = p == 0;
            // The rate is within 250 of the wallet rate and at least 250. wallet_rate is at least
            // 500, so the subtraction cannot wrap.
            const std::uint64_t rate = std::max<std::uint64_t>(250, wallet_rate + between(0, 500) - 250);
            CoinSelectionRequest shape;
            for (const auto& output : s.wallet.list_unspent()) shape.candidates.push_back(output.txout.value);
            shape.fee_rate_sat_kwu = rate;
            shape.drain = drain;
            if (!drain) {
                shape.recipient_script_sizes = {22};
                // top is the most any set of coins can pay with no change. One payment in three
                // aims within 3 sat of it, and the floor of 546 keeps amounts above the dust
                // limit.
                const std::int64_t top = reach::Reach(shape).largest_payment();
                shape.recipients_total = std::max<std::int64_t>(
                    546, p % 3 == 0 ? top - static_cast<std::int64_t>(between(0, 3))
                                    : static_cast<std::int64_t>(between(546, std::max<std::int64_t>(top, 546))));
            }
            const reach::Reach reach(shape);
            SCOPED_TRACE("rate " + std::to_string(rate) + " sat/kWU, amount " + std::to_string(shape.recipients_total) +
                         (drain ? ", send-all" : ""));
            TxParams params;
            if (drain) {
                params.drain_wallet = true;
                params.drain_to = foreign_script();
            } else {
                params.recipients.emplace_back(foreign_script(), shape.recipients_total);
            }
            params.fee_rate_sat_kwu = rate;
            auto psbt = s.wallet.build_tx(params);
            // Send-all must pay the fee of every coin and leave a drain output.
            const bool payable = drain ? reach.margin(reach.coins()) >= 0 : reach.payable();
            ASSERT_EQ(psbt.has_value(), payable) << (psbt ? std::string() : psbt.error().text());
            s.persist();
            if (!psbt) continue;

            Built built{*psbt, s.wallet.calculate_fee(psbt->unsigned_tx).value()};
            const Transaction& tx = built.psbt.unsigned_tx;
            check_unsigned(s.wallet, built.psbt, s.keys.master_fingerprint);
            std::uint64_t spent = 0;
            for (const auto& input : built.psbt.inputs) spent += input.witness_utxo->value;
            std::optional<std::uint64_t> change;
            for (const auto& output : tx.output)
                if (auto owner = s.wallet.index().index_of(output.script_pubkey)) {
                    EXPECT_EQ(owner->first, KeychainKind::Internal);
                    EXPECT_FALSE(change.has_value()) << "two change outputs";
                    change = output.value;
                }
            // The fee is recomputed from the built transaction with maximal witnesses, not taken
            // from the builder.
            const std::uint64_t fee_at_estimate = fee_for_weight(estimated_weight(tx), rate);
            if (drain) {
                ASSERT_EQ(tx.output.size(), 1u);
                EXPECT_EQ(built.fee, fee_at_estimate);
                EXPECT_EQ(tx.input.size(), reach.coins()) << "every coin, those worth less than their fee included";
                EXPECT_EQ(spent, reach.largest(reach.coins()));
                EXPECT_EQ(tx.output[0].value, spent - built.fee);
            } else {
                EXPECT_EQ(paid_to(tx, foreign_script()), shape.recipients_total);
                if (change) {
                    EXPECT_GE(*change, 294u);
                    EXPECT_EQ(built.fee, fee_at_estimate);
                } else {
                    // Left to the fee only when a change output would have been dust.
                    Transaction with_change = tx;
                    with_change.output.push_back(TxOut{0, s.address(KeychainKind::Internal, 0)});
                    EXPECT_GE(built.fee, fee_at_estimate);
                    EXPECT_LT(spent - shape.recipients_total,
                              fee_for_weight(estimated_weight(with_change), rate) + 294);
                }
            }
            // Only the first two payments of each wallet are signed, which keeps the run short.
            // Over 24 wallets that allows at most 48, and the final check needs more than 40.
            if (p < 2) {
                sign_and_check(s.wallet, built, rate);
                ++signed_payments;
            }
        }
    }
    EXPECT_GT(signed_payments, 40);
}

TEST(Payment, FeeArithmeticRefusesOverflow) {
    Scenario s;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // A parent whose outputs are worth more than can exist (only a lying
    // server could send one) and spenders of it.
    Transaction parent = spend({s.chain.external_coin(1)}, {{max, s.receive(0)}, {max, s.receive(1)}});
    s.wallet.apply_unconfirmed_tx(parent, s.now);
    const Hash256 parent_id = btc::txid(parent);
    // Each output is capped at MAX_MONEY, so the pending balance is 2 × MAX_MONEY and not a
    // wrapped sum.
    EXPECT_EQ(s.wallet.balance().untrusted_pending, 2 * MAX_MONEY);  // each output capped at all bitcoin

    Transaction small = spend({s.chain.external_coin(1000)}, {{1000, s.receive(2)}});
    s.wallet.apply_unconfirmed_tx(small, s.now);
    const Hash256 small_id = btc::txid(small);

    struct Case {
        const char* name;
        Transaction tx;
        const char* error;
    };
    const Case cases[] = {
        {"inputs overflow", spend({{parent_id, 0}, {parent_id, 1}}, {{1000, foreign_script()}}), "overflow"},
        {"outputs overflow", spend({{small_id, 0}}, {{max, foreign_script()}, {1, foreign_script()}}), "overflow"},
        {"outputs above inputs", spend({{small_id, 0}}, {{1001, foreign_script()}}), "more than the inputs"},
        {"unknown previous output", spend({{small_id, 1}}, {{1, foreign_script()}}), "missing previous output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fee = s.wallet.calculate_fee(c.tx);
        ASSERT_FALSE(fee.has_value());
        EXPECT_NE(fee.error().text().find(c.error), std::string::npos) << fee.error().text();
    }
    // 1000 sat in and 400 out leaves a fee of 600.
    EXPECT_EQ(s.wallet.calculate_fee(spend({{small_id, 0}}, {{400, foreign_script()}})).value_or(0), 600u);

    // Fee estimates saturate instead of wrapping round.
    EXPECT_EQ(fee_for_weight(438, 1000), 438u);
    // 438 × 251 / 1000 is 109.938, which rounds up to 110. At the largest rate the fee saturates
    // at 2^64-1.
    EXPECT_EQ(fee_for_weight(438, 251), 110u);  // rounded up
    EXPECT_EQ(fee_for_weight(438, max), max);
}

}  // namespace
}  // namespace orvane::wallet
