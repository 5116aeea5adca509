#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvane/wallet/coin_selection.hpp"
#include "payment_fixture.hpp"

namespace orvane {
namespace {

using testing::file_bytes;
using testing::FOREIGN_ADDRESS;
using testing::saved_vault;
using testing::script_of;
using testing::TESTNET_ADDRESS;

constexpr const char* FEE_RANGE = "Комиссия: от 1 до 1000 sat/vB";
constexpr const char* MINIMUM = "Минимум 546 sat";
constexpr const char* AFTER_FEE = "Недостаточно средств после комиссии";
constexpr const char* DEPTH_RANGE = "Глубина восстановления: от 20 до 10000 адресов";

std::string parse_error(std::string_view text) { return btc::Address::parse(text).error().text(); }
std::string network_error(std::string_view text) {
    return btc::Address::parse(text)->require_network(btc::Network::bitcoin).error().text();
}

// What the engine estimates for P2WPKH inputs and outputs of these script sizes.
std::uint64_t estimated_weight(std::size_t inputs, std::vector<std::size_t> outputs) {
    return wallet::transaction_weight(inputs, outputs);
}

using PaymentLimits = testing::PaymentTest;

// Out-of-range amounts and fee rates, and addresses that are not mainnet
// addresses, are refused in the order of the checks, before coin selection,
// any connection or any write.
TEST_F(PaymentLimits, BadInputIsRefusedBeforeAnyWork) {
    WalletSession session = seed_wallet();
    fund(session, {100'000});
    struct Case {
        std::string address;
        std::optional<std::uint64_t> amount;  // none: send all
        std::uint64_t fee_rate;
        std::string error;
    };
    const std::string foreign(FOREIGN_ADDRESS);
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"not an address", 545, 0, MINIMUM},  // the amount first: neither the fee rate nor the address is looked at
        {foreign, 0, 5, MINIMUM},
        {"not an address", 546, 0, FEE_RANGE},  // then the fee rate, before the address
        {foreign, 546, 1001, FEE_RANGE},
        {foreign, 546, huge, FEE_RANGE},
        {"not an address", std::nullopt, 0, FEE_RANGE},
        {foreign, std::nullopt, 1001, FEE_RANGE},
        {"not an address", 1000, 5, parse_error("not an address")},
        {"", 1000, 5, parse_error("")},
        {" \n ", std::nullopt, 5, parse_error("")},
        {foreign + "x", 1000, 5, parse_error(foreign + "x")},
        {std::string(TESTNET_ADDRESS), 1000, 5, network_error(TESTNET_ADDRESS)},
        {" " + std::string(TESTNET_ADDRESS) + "\n", std::nullopt, 5, network_error(TESTNET_ADDRESS)},
    };
    const std::string before = file_bytes(wallet_path());
    const std::uint64_t connected = connections();
    for (const Case& c : cases) {
        SCOPED_TRACE("address \"" + c.address + "\", fee rate " + std::to_string(c.fee_rate));
        auto prepared = c.amount ? prepare_payment(session, c.address, *c.amount, c.fee_rate)
                                 : prepare_send_all(session, c.address, c.fee_rate);
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(prepared.error().text(), c.error);
        EXPECT_TRUE(session.wallet().staged().empty());
    }
    EXPECT_EQ(file_bytes(wallet_path()), before);
    EXPECT_EQ(connections(), connected);

    // More than the wallet holds: the engine's own text, nothing written.
    auto too_much = prepare_payment(session, FOREIGN_ADDRESS, 100'000, 1);
    ASSERT_FALSE(too_much.has_value());
    EXPECT_TRUE(too_much.error().text().starts_with("Insufficient funds")) << too_much.error().text();
    EXPECT_EQ(file_bytes(wallet_path()), before);
    EXPECT_EQ(connections(), connected);
}

// The smallest amount and the extreme fee rates are accepted, and a rate of
// r sat/vB reaches the engine as r x 250 sat per 1000 weight units: the fee
// is that rate over the transaction's weight, which the signed transaction
// confirms.
TEST_F(PaymentLimits, LimitsAcceptedAndFeeRateInTheEnginesUnit) {
    WalletSession session = seed_wallet();
    fund(session, {1'000'000});
    const std::uint64_t weight = estimated_weight(1, {22, 22});

    auto smallest = prepare_payment(session, FOREIGN_ADDRESS, 546, 1);
    ASSERT_TRUE(smallest.has_value()) << smallest.error().text();
    EXPECT_EQ(smallest->amount, 546u);
    EXPECT_EQ(amount_paid_to_script(smallest->psbt.unsigned_tx.output, script_of(FOREIGN_ADDRESS)), 546u);

    for (std::uint64_t rate : {1ull, 1000ull}) {
        SCOPED_TRACE("fee rate " + std::to_string(rate));
        auto payment = prepare_payment(session, FOREIGN_ADDRESS, 100'000, rate);
        ASSERT_TRUE(payment.has_value()) << payment.error().text();
        ASSERT_EQ(payment->psbt.unsigned_tx.input.size(), 1u);
        ASSERT_EQ(payment->psbt.unsigned_tx.output.size(), 2u);
        EXPECT_EQ(payment->fee, (weight * rate * 250 + 999) / 1000);
        EXPECT_EQ(payment->fee, *btc::psbt_fee(payment->psbt));
        // The estimate allows the largest signature; a real one is at most a
        // few weight units smaller.
        btc::Psbt signed_psbt = payment->psbt;
        ASSERT_TRUE(session.wallet().sign(signed_psbt).value());
        auto tx = btc::extract_transaction(signed_psbt);
        ASSERT_TRUE(tx.has_value()) << tx.error().text();
        const std::uint64_t actual = btc::transaction_weight(*tx);
        EXPECT_LE(actual, weight);
        EXPECT_GE(actual + 3, weight);
    }
}

// Surrounding white space of any kind, and upper case, still name the same
// address; the recipient is shown as the data model writes it.
TEST_F(PaymentLimits, AddressTextIsTrimmedAndShownCanonically) {
    WalletSession session = seed_wallet();
    fund(session, {200'000});
    const std::string address(FOREIGN_ADDRESS);
    std::string upper = address;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& text : {"  " + address + "  ", address + "\n", "\t" + address + "\r\n",
                                    "\u00a0\u3000" + address + "\u2003\u2028", upper}) {
        SCOPED_TRACE(text);
        auto payment = prepare_payment(session, text, 10'000, 2);
        ASSERT_TRUE(payment.has_value()) << payment.error().text();
        EXPECT_EQ(payment->recipient, address);
        EXPECT_EQ(amount_paid_to_script(payment->psbt.unsigned_tx.output, script_of(address)), 10'000u);
        auto all = prepare_send_all(session, text, 2);
        ASSERT_TRUE(all.has_value()) << all.error().text();
        EXPECT_EQ(all->recipient, address);
    }
}

// Send-all that leaves less than 546 sat after the fee is refused with the
// wallet's own message, also below the engine's relay limit (294 sat for
// P2WPKH) and when the coins cannot even pay their fee; the file stays as it
// was. 546 after the fee is accepted.
TEST_F(PaymentLimits, SendAllBelowTheMinimumAfterTheFee) {
    WalletSession session = seed_wallet();
    auto fee_for = [](std::size_t inputs) { return (estimated_weight(inputs, {22}) * 250 + 999) / 1000; };

    fund(session, {190 + fee_for(1)});
    std::string before = file_bytes(wallet_path());
    for (std::uint64_t rate : {1, 1000}) {
        auto dust = prepare_send_all(session, FOREIGN_ADDRESS, rate);
        ASSERT_FALSE(dust.has_value());
        EXPECT_EQ(dust.error().text(), AFTER_FEE) << "at " << rate << " sat/vB";
    }
    EXPECT_EQ(file_bytes(wallet_path()), before);

    fund(session, {545 + fee_for(2) - (190 + fee_for(1))});
    ASSERT_EQ(session.wallet().balance().confirmed, 545 + fee_for(2));
    before = file_bytes(wallet_path());
    for (const std::string& to : {std::string(FOREIGN_ADDRESS), current_receive_address(session)}) {
        auto low = prepare_send_all(session, to, 1);
        ASSERT_FALSE(low.has_value());
        EXPECT_EQ(low.error().text(), AFTER_FEE);
    }
    EXPECT_EQ(file_bytes(wallet_path()), before);

    fund(session, {546 + fee_for(3) - (545 + fee_for(2))});
    auto enough = prepare_send_all(session, FOREIGN_ADDRESS, 1);
    ASSERT_TRUE(enough.has_value()) << enough.error().text();
    EXPECT_EQ(enough->amount, 546u);
    EXPECT_EQ(enough->fee, fee_for(3));
    auto sent = sign_and_publish(session, std::move(*enough));
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    EXPECT_EQ(published(*sent).output.size(), 1u);
}

// At 10 sat/vB a coin costs 680 sat to spend, so coins of 500 sat would
// only take from a payment: they do not block one that the large coins
// cover with its change, and stay out of it. Send-all spends every coin all
// the same, so that "send all" leaves nothing behind.
TEST_F(PaymentLimits, SmallCoinsAndSendAll) {
    WalletSession session = seed_wallet();
    std::vector<std::uint64_t> coins = {60'000, 40'000};
    coins.insert(coins.end(), 12, 500);
    fund(session, coins);
    auto fee_at = [](std::uint64_t rate, std::size_t inputs, std::vector<std::size_t> outputs) {
        return wallet::fee_for_weight(estimated_weight(inputs, outputs), rate * 250);
    };
    auto inputs_worth = [&](const btc::Psbt& psbt) {
        std::vector<std::uint64_t> values;
        for (const auto& input : psbt.inputs) values.push_back(input.witness_utxo->value);
        std::sort(values.begin(), values.end());
        return values;
    };

    auto payment = prepare_payment(session, FOREIGN_ADDRESS, 95'000, 10);
    ASSERT_TRUE(payment.has_value()) << payment.error().text();
    EXPECT_EQ(inputs_worth(payment->psbt), (std::vector<std::uint64_t>{40'000, 60'000}));
    ASSERT_EQ(payment->psbt.unsigned_tx.output.size(), 2u);
    EXPECT_EQ(payment->fee, fee_at(10, 2, {22, 22}));

    std::vector<std::uint64_t> every_coin(12, 500);
    every_coin.insert(every_coin.end(), {40'000, 60'000});
    auto all = prepare_send_all(session, FOREIGN_ADDRESS, 10);
    ASSERT_TRUE(all.has_value()) << all.error().text();
    EXPECT_EQ(inputs_worth(all->psbt), every_coin);
    ASSERT_EQ(all->psbt.unsigned_tx.output.size(), 1u);
    EXPECT_EQ(all->fee, fee_at(10, 14, {22}));
    EXPECT_EQ(all->amount, 106'000 - all->fee);
    auto sent = sign_and_publish(session, std::move(*all));
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    EXPECT_EQ(published(*sent).input.size(), 14u);
    EXPECT_EQ(session.wallet().balance().total(), 0u) << "nothing is left behind";
    EXPECT_TRUE(session.wallet().list_unspent().empty());

    // Small coins alone at that rate cannot pay their own fee: nothing to send.
    fund(session, std::vector<std::uint64_t>(12, 500));
    const std::string before = file_bytes(wallet_path());
    auto nothing = prepare_send_all(session, FOREIGN_ADDRESS, 10);
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().text(), AFTER_FEE);
    EXPECT_EQ(file_bytes(wallet_path()), before);
    auto sweep = prepare_send_all(session, FOREIGN_ADDRESS, 1);
    ASSERT_TRUE(sweep.has_value()) << sweep.error().text();
    EXPECT_EQ(sweep->psbt.unsigned_tx.input.size(), 12u);
    EXPECT_EQ(sweep->amount, 12 * 500 - fee_at(1, 12, {22}));
}

// Paying the wallet itself counts as amount only what goes to that address,
// not the change that also comes back.
TEST_F(PaymentLimits, PaymentsToTheWalletsOwnAddress) {
    WalletSession session = seed_wallet();
    fund(session, {70'000, 50'000});
    const std::string own = current_receive_address(session);
    ASSERT_TRUE(session.wallet().is_mine(script_of(own)));

    auto part = prepare_payment(session, own, 30'000, 2);
    ASSERT_TRUE(part.has_value()) << part.error().text();
    EXPECT_EQ(part->amount, 30'000u);
    EXPECT_EQ(part->recipient, own);

    auto all = prepare_send_all(session, own, 2);
    ASSERT_TRUE(all.has_value()) << all.error().text();
    EXPECT_EQ(all->amount, 120'000u - all->fee);
    EXPECT_EQ(all->amount, amount_paid_to_script(all->psbt.unsigned_tx.output, script_of(own)));

    // A payment that pays the same script twice, and one that misses it.
    const btc::Script target = script_of(own);
    const btc::Script other = script_of(FOREIGN_ADDRESS);
    const std::vector<btc::TxOut> outputs = {{5, target}, {7, other}, {11, target}, {0, target}};
    EXPECT_EQ(amount_paid_to_script(outputs, target), 16u);
    EXPECT_EQ(amount_paid_to_script(outputs, other), 7u);
    EXPECT_EQ(amount_paid_to_script(outputs, btc::Script{}), 0u);
    EXPECT_EQ(amount_paid_to_script({}, target), 0u);
}

// Two reveals give consecutive indices; the second becomes the current
// address, in memory and in the file. A failed save keeps the reveal in
// memory for the next save.
TEST_F(PaymentLimits, RevealedAddressesAreConsecutiveAndSaved) {
    WalletSession session = seed_wallet();
    auto address_at = [&](std::uint32_t index) {
        auto script = session.wallet().peek_address(wallet::KeychainKind::External, index);
        return btc::Address::from_script(*script, btc::Network::bitcoin)->to_string();
    };
    EXPECT_EQ(current_receive_address(session), address_at(session.vault.receive));
    EXPECT_TRUE(current_receive_address(session).starts_with("bc1q"));

    auto first = reveal_next_address(session);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    const std::uint32_t first_index = session.vault.receive;
    auto second = reveal_next_address(session);
    ASSERT_TRUE(second.has_value()) << second.error().text();
    EXPECT_EQ(session.vault.receive, first_index + 1);
    EXPECT_EQ(*session.wallet().last_revealed_index(wallet::KeychainKind::External), first_index + 1);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(*first, address_at(first_index));
    EXPECT_EQ(*second, address_at(first_index + 1));
    EXPECT_EQ(current_receive_address(session), *second);
    EXPECT_EQ(saved_vault(session)->receive, first_index + 1);

    const std::string before = file_bytes(wallet_path());
    {
        testing::FileSizeLimit limit(32);
        auto failed = reveal_next_address(session);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().text(), "File too large (os error 27)");
    }
    EXPECT_EQ(file_bytes(wallet_path()), before);
    EXPECT_EQ(session.vault.receive, first_index + 2);
    ASSERT_TRUE(save_wallet_file(session).has_value());
    EXPECT_EQ(saved_vault(session)->receive, first_index + 2);
    const auto revealed = saved_vault(session)->changes.indexer.last_revealed;
    EXPECT_TRUE(std::ranges::any_of(revealed, [&](const auto& entry) { return entry.second == first_index + 2; }));
}

TEST_F(PaymentLimits, RecoveryDepthRangeAndAFailedSave) {
    WalletSession session = seed_wallet();
    ASSERT_EQ(session.vault.settings.gap, DEPTH);
    const std::string before = file_bytes(wallet_path());
    for (std::uint64_t depth : {0ull, 19ull, 10001ull, ~0ull}) {
        auto refused = set_recovery_depth(session, depth);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().text(), DEPTH_RANGE);
        EXPECT_EQ(session.vault.settings.gap, DEPTH);
    }
    EXPECT_EQ(file_bytes(wallet_path()), before);

    for (std::uint64_t depth : {10000ull, 20ull, 75ull}) {
        ASSERT_TRUE(set_recovery_depth(session, depth).has_value());
        EXPECT_EQ(session.vault.settings.gap, depth);
        EXPECT_EQ(saved_vault(session)->settings.gap, depth);
    }

    const std::string saved = file_bytes(wallet_path());
    {
        testing::FileSizeLimit limit(32);
        auto failed = set_recovery_depth(session, 500);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().text(), "File too large (os error 27)");
    }
    EXPECT_EQ(session.vault.settings.gap, 75u) << "the old depth stays in force";
    EXPECT_EQ(file_bytes(wallet_path()), saved);
    ASSERT_TRUE(save_wallet_file(session).has_value());
    EXPECT_EQ(saved_vault(session)->settings.gap, 75u);
}

// Every prepare saves before the payment is offered for review, whatever
// building staged: a send-all without change and a payment whose change goes
// to an address revealed before stage nothing, and still write the file, so
// a disk that fails is reported there and then.
TEST_F(PaymentLimits, PreparingAlwaysSavesAndReportsAFailedSave) {
    WalletSession session = seed_wallet();
    fund(session, {200'000});
    const std::string synced = file_bytes(wallet_path());

    auto all = prepare_send_all(session, FOREIGN_ADDRESS, 2);
    ASSERT_TRUE(all.has_value()) << all.error().text();
    EXPECT_TRUE(file_bytes(wallet_path()) != synced) << "written again, under a fresh nonce";
    EXPECT_EQ(saved_vault(session)->changes, session.vault.changes);

    auto part = prepare_payment(session, FOREIGN_ADDRESS, 50'000, 2);
    ASSERT_TRUE(part.has_value()) << part.error().text();
    EXPECT_TRUE(session.wallet().staged().empty());
    EXPECT_EQ(saved_vault(session)->changes, session.vault.changes) << "the change address is on disk";

    // The same payment again: its change goes to the address the last one
    // revealed, so building stages nothing.
    const std::string prepared = file_bytes(wallet_path());
    {
        testing::FileSizeLimit limit(32);
        auto reused = prepare_payment(session, FOREIGN_ADDRESS, 50'000, 2);
        ASSERT_FALSE(reused.has_value()) << "a payment the file does not know of is not offered for review";
        EXPECT_EQ(reused.error().text(), "File too large (os error 27)");
        auto everything = prepare_send_all(session, FOREIGN_ADDRESS, 2);
        ASSERT_FALSE(everything.has_value());
        EXPECT_EQ(everything.error().text(), "File too large (os error 27)");
        ASSERT_FALSE(reveal_next_address(session).has_value());
    }
    EXPECT_TRUE(file_bytes(wallet_path()) == prepared) << "a failed save leaves the file as it was";
    EXPECT_TRUE(std::filesystem::exists(wallet_path()));

    // The next prepare writes what the failed saves kept in memory.
    auto again = prepare_send_all(session, FOREIGN_ADDRESS, 2);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(saved_vault(session)->receive, session.vault.receive) << "the failed save's change is written";
    EXPECT_EQ(saved_vault(session)->changes, session.vault.changes);
}

}  // namespace
}  // namespace orvane
