// Servers that lie about what the user owns and what became of a payment,
// sync after sync: receipts made up, a receipt double-spent under a payment
// built on it, broadcasts refused and echoed back, broadcasts answered and
// dropped. No coin stays tied up longer than one honest sync, nothing counts
// as published that was not, and no signed payment disappears while it can
// still confirm.

#include <ostream>

#include "orvane/btc/psbt.hpp"
#include "payment_fixture.hpp"

namespace orvane {
namespace {

using testing::FOREIGN_ADDRESS;
using testing::REFUSED_PREFIX;
using testing::saved_queue;
using testing::txids_of;

constexpr std::string_view SERVER_REFUSAL =
    "Electrum server error: the transaction was rejected by network rules.\n\nmin relay fee not met";

// What a user sees of a wallet: the balance, the history with the block of
// each confirmed entry, and the coins.
struct Summary {
    std::uint64_t confirmed = 0;
    std::uint64_t pending = 0;
    std::uint64_t immature = 0;
    std::vector<std::pair<std::string, std::optional<std::uint32_t>>> history;
    std::vector<std::string> coins;
    bool operator==(const Summary&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Summary& summary) {
    out << "{confirmed " << summary.confirmed << ", pending " << summary.pending << ", immature " << summary.immature
        << ", history";
    for (const auto& [txid, height] : summary.history)
        out << " " << txid.substr(0, 8) << "@" << (height ? std::to_string(*height) : "unconfirmed");
    out << ", coins";
    for (const auto& coin : summary.coins) out << " " << coin.substr(0, 8) << coin.substr(64);
    return out << "}";
}

Summary summary_of(const WalletSession& session) {
    const wallet::Wallet& engine = session.wallet();
    const wallet::Balance balance = engine.balance();
    Summary summary{balance.confirmed, balance.trusted_pending + balance.untrusted_pending, balance.immature, {}, {}};
    for (const auto& entry : engine.transactions())
        summary.history.emplace_back(txid_text(entry.txid), entry.position.confirmed()
                                                                ? std::optional(entry.position.anchor->block_id.height)
                                                                : std::nullopt);
    std::sort(summary.history.begin(), summary.history.end());
    for (const auto& output : engine.list_unspent())
        summary.coins.push_back(txid_text(output.outpoint.txid) + ":" + std::to_string(output.outpoint.vout));
    std::sort(summary.coins.begin(), summary.coins.end());
    return summary;
}

class LyingServers : public testing::PaymentTest {
protected:
    // A wallet restored from the same phrase into a file of its own and
    // synchronised with the same servers, as the user would check.
    Summary fresh_restore() {
        const std::filesystem::path path = dir_ / ("restored-" + std::to_string(restores_++) + ".orvane");
        auto restored = create_seed_wallet(path, testing::TEST_PASSWORD, testing::TEST_PHRASE, DEPTH);
        if (!restored) throw std::runtime_error(restored.error().text());
        if (auto synced = sync_wallet(*restored); !synced) throw std::runtime_error(synced.error().text());
        return summary_of(*restored);
    }

    // The wallet closed and opened again from its file.
    WalletSession reopen(WalletSession session) {
        const std::filesystem::path path = session.wallet_path;
        drop_wallet_session(session);
        auto reopened = open_wallet_file(path, testing::TEST_PASSWORD);
        if (!reopened) throw std::runtime_error(reopened.error().text());
        return std::move(*reopened);
    }

    void synced(WalletSession& session) {
        auto done = sync_wallet(session);
        ASSERT_TRUE(done.has_value()) << done.error().text();
    }

    // Every server lists a payment of `value` to receive index `index` in
    // its mempool, from a made-up parent it serves too; no chain holds them.
    void invent_receipt(const WalletSession& session, std::uint32_t index, std::uint64_t value, std::uint8_t tag) {
        btc::Transaction parent;
        parent.version = 2;
        parent.input.push_back(btc::TxIn{{btc::Hash256{}, 0xFFFFFFFF}, {0x02, tag, 0xAB}, 0xFFFFFFFF, {}});
        parent.output.push_back({value + 1'000, testing::script_of(FOREIGN_ADDRESS)});
        btc::Transaction receipt;
        receipt.version = 2;
        receipt.input.push_back(btc::TxIn{{btc::txid(parent), 0}, {}, 0xFFFFFFFD, {btc::Bytes(72, 0x30)}});
        receipt.output.push_back({value, *session.wallet().peek_address(wallet::KeychainKind::External, index)});
        for (std::size_t i = 0; i < 3; ++i) {
            network_.service(i).invent(testing::script_of(FOREIGN_ADDRESS), parent);
            network_.service(i).invent(receipt.output[0].script_pubkey, receipt);
        }
    }
    void withdraw_inventions() {
        for (std::size_t i = 0; i < 3; ++i) network_.service(i).forget_inventions();
    }

    std::optional<bool> confirmed_in(const WalletSession& session, const std::string& txid) {
        for (const auto& entry : session.wallet().transactions())
            if (txid_text(entry.txid) == txid) return entry.position.confirmed();
        return std::nullopt;
    }
    bool in_mempool(const std::string& txid) {
        return network_.chain().in_mempool(*btc::Hash256::from_display_hex(txid));
    }
    // Whether every coin a payment spends is confirmed in the chain.
    void expect_only_confirmed_coins(const PreparedPayment& payment) {
        for (const auto& input : payment.psbt.unsigned_tx.input)
            EXPECT_TRUE(network_.chain().confirmation_height(input.previous_output.txid).has_value())
                << txid_text(input.previous_output.txid) << " is not confirmed";
    }

private:
    int restores_ = 0;
};

// Every server makes up a large unconfirmed receipt before a sync. The user
// pays, and the last time sends everything: each payment spends real coins
// only and is published; once the servers stop lying, one sync shows what a
// fresh restore shows.
TEST_F(LyingServers, AMadeUpReceiptNeverTiesUpARealCoin) {
    WalletSession session = seed_wallet();
    fund(session, {100'000, 60'000});
    for (std::uint8_t round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        invent_receipt(session, 2 + round, 900'000, round);
        synced(session);
        const wallet::Balance balance = session.wallet().balance();
        EXPECT_EQ(balance.untrusted_pending, 900'000u);
        EXPECT_EQ(balance.trusted_pending, 0u);
        const std::uint64_t real = balance.confirmed;

        auto too_much = prepare_payment(session, FOREIGN_ADDRESS, real + 10'000, 2);
        ASSERT_FALSE(too_much.has_value());
        EXPECT_NE(too_much.error().text().find("Insufficient funds"), std::string::npos) << too_much.error().text();

        auto prepared = round < 2 ? prepare_payment(session, FOREIGN_ADDRESS, 20'000, 2)
                                  : prepare_send_all(session, FOREIGN_ADDRESS, 2);
        ASSERT_TRUE(prepared.has_value()) << prepared.error().text();
        expect_only_confirmed_coins(*prepared);
        if (round == 2) {
            EXPECT_EQ(prepared->amount + prepared->fee, real);
        }
        auto sent = sign_and_publish(session, *prepared);
        ASSERT_TRUE(sent.has_value()) << sent.error().text();
        published(*sent);
        network_.chain().mine();

        withdraw_inventions();
        synced(session);
        EXPECT_TRUE(session.vault.pending.empty());
        const Summary restored = fresh_restore();
        EXPECT_EQ(summary_of(session), restored);
        session = reopen(std::move(session));
        EXPECT_EQ(summary_of(session), restored);
    }
    EXPECT_EQ(session.wallet().balance().total(), 0u);
}

// A receipt P, a payment S built on it whose broadcast failed, and P
// double-spent in a block: the sync that sees that takes S out of the queue
// and P and S out of the wallet, and the wallet is what a fresh restore is.
// P may have confirmed before a reorganisation took it out, or never have
// (a payment on an unconfirmed receipt, as an earlier build made them).
struct PhantomCase {
    const char* name;
    bool receipt_confirmed;
};

void PrintTo(const PhantomCase& c, std::ostream* out) { *out << c.name; }

class PhantomReceipt : public LyingServers, public ::testing::WithParamInterface<PhantomCase> {
protected:
    // The payment on the receipt's coin, signed by the wallet's keys and
    // queued as sign_and_publish queues one.
    std::string queue_payment_on(WalletSession& session, const btc::Hash256& receipt, std::uint64_t value) {
        btc::Transaction tx;
        tx.version = 2;
        tx.lock_time = network_.chain().tip_height();
        tx.input.push_back(btc::TxIn{{receipt, 0}, {}, 0xFFFFFFFD, {}});
        tx.output.push_back({value - 2'000, testing::script_of(FOREIGN_ADDRESS)});
        auto psbt = btc::psbt_from_unsigned_tx(tx);
        psbt->inputs[0].witness_utxo = session.wallet().tx_graph().get_txout({receipt, 0});
        EXPECT_TRUE(session.wallet().sign(*psbt).value_or(false));
        const btc::Transaction signed_tx = *btc::extract_transaction(*psbt);
        session.vault.pending.push_back(signed_tx);
        session.wallet().apply_unconfirmed_tx(signed_tx, unix_now());
        EXPECT_TRUE(save_wallet_file(session).has_value());
        return txid_text(btc::txid(signed_tx));
    }

    // Spends again what the receipt spent (a faucet coin, which needs no
    // signature), paying someone else, and mines it.
    void double_spend_mined(const btc::Transaction& receipt) {
        const btc::OutPoint coin = receipt.input[0].previous_output;
        auto parent = btc::decode_transaction(*network_.chain().transaction(coin.txid));
        btc::Transaction again;
        again.version = 2;
        again.input.push_back(btc::TxIn{coin, {}, 0xFFFFFFFD, {}});
        again.output.push_back({parent->output[coin.vout].value - 5'000, btc::Script{0x51}});
        ASSERT_TRUE(network_.chain().broadcast(btc::encode_transaction(again)).has_value());
        network_.chain().mine();
    }
};

TEST_P(PhantomReceipt, GoesWithThePaymentOnItAtTheSyncThatSeesItDoubleSpent) {
    WalletSession session = seed_wallet();
    // Older faucet coins, which a reorganisation of the top block leaves.
    network_.chain().mine(2);
    const btc::Script receive = *session.wallet().peek_address(wallet::KeychainKind::External, 0);
    const btc::Hash256 receipt_id = network_.chain().fund(receive, 80'000);
    const btc::Transaction receipt = *btc::decode_transaction(*network_.chain().transaction(receipt_id));
    std::string payment;
    if (GetParam().receipt_confirmed) {
        network_.chain().mine();
        synced(session);
        broadcast_fault(test::BroadcastFault::refuse);
        auto sent = sign_and_publish(session, *prepare_payment(session, FOREIGN_ADDRESS, 50'000, 2));
        broadcast_fault(test::BroadcastFault::none);
        ASSERT_FALSE(sent.has_value());
        ASSERT_EQ(session.vault.pending.size(), 1u);
        payment = txid_text(btc::txid(session.vault.pending[0]));
        network_.chain().reorg(1, true);
    } else {
        synced(session);
        payment = queue_payment_on(session, receipt_id, 80'000);
        network_.chain().evict(receipt_id);
    }
    ASSERT_EQ(saved_queue(session), std::vector<std::string>{payment});
    double_spend_mined(receipt);

    synced(session);
    EXPECT_TRUE(session.vault.pending.empty());
    EXPECT_TRUE(saved_queue(session).empty());
    EXPECT_FALSE(confirmed_in(session, payment).has_value());
    EXPECT_FALSE(confirmed_in(session, txid_text(receipt_id)).has_value());
    const Summary restored = fresh_restore();
    EXPECT_EQ(summary_of(session), restored);
    EXPECT_EQ(restored.confirmed + restored.pending, 0u);
    auto retried = publish_pending(session);
    ASSERT_TRUE(retried.has_value()) << retried.error().text();
    EXPECT_EQ(*retried, "Публикация подтверждена: 0");

    session = reopen(std::move(session));
    EXPECT_EQ(summary_of(session), restored);
    synced(session);
    EXPECT_EQ(summary_of(session), restored);
}

INSTANTIATE_TEST_SUITE_P(Receipts, PhantomReceipt,
                         ::testing::Values(PhantomCase{"ConfirmedThenReorganisedOut", true},
                                           PhantomCase{"NeverConfirmed", false}),
                         [](const ::testing::TestParamInfo<PhantomCase>& info) {
                             return std::string(info.param.name);
                         });

// Every server refuses the broadcast and serves the bytes back when asked:
// no retry counts that as published, the payment stays queued and listed
// through syncs, and honest servers publish it.
TEST_F(LyingServers, AnEchoedBroadcastIsNoWitnessOfPublication) {
    WalletSession session = seed_wallet();
    fund(session, {300'000});
    broadcast_fault(test::BroadcastFault::echo);
    auto sent = sign_and_publish(session, *prepare_payment(session, FOREIGN_ADDRESS, 50'000, 2));
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().text(), std::string(REFUSED_PREFIX) + ": " + std::string(SERVER_REFUSAL));
    ASSERT_EQ(session.vault.pending.size(), 1u);
    const std::string txid = txid_text(btc::txid(session.vault.pending[0]));
    const std::uint64_t spent_balance = session.wallet().balance().total();

    for (int retry = 0; retry < 4; ++retry) {
        SCOPED_TRACE("retry " + std::to_string(retry));
        auto again = publish_pending(session);
        ASSERT_FALSE(again.has_value()) << *again;
        EXPECT_EQ(again.error().text(), SERVER_REFUSAL);
        EXPECT_EQ(saved_queue(session), std::vector<std::string>{txid});
        EXPECT_FALSE(in_mempool(txid));
        synced(session);
        EXPECT_EQ(confirmed_in(session, txid), std::optional(false));
        EXPECT_EQ(session.wallet().balance().total(), spent_balance);
    }

    broadcast_fault(test::BroadcastFault::none);
    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: 1");
    EXPECT_TRUE(saved_queue(session).empty());
    published(txid);
    network_.chain().mine();
    synced(session);
    EXPECT_EQ(summary_of(session), fresh_restore());
}

// A queued payment that a checked proof shows confirmed is published,
// whatever the servers answer; one the servers hold but nobody proved is
// not, when the wallet cannot tell whether they only got it from itself.
TEST_F(LyingServers, ARefusedPaymentSignedBeforeTheWalletWasOpenedCountsAsPublishedOnlyOnAProof) {
    WalletSession session = seed_wallet();
    fund(session, {300'000});
    broadcast_fault(test::BroadcastFault::refuse);
    ASSERT_FALSE(sign_and_publish(session, *prepare_payment(session, FOREIGN_ADDRESS, 50'000, 2)).has_value());
    const btc::Transaction queued = session.vault.pending.at(0);
    const std::string txid = txid_text(btc::txid(queued));
    ASSERT_TRUE(network_.chain().broadcast(btc::encode_transaction(queued)).has_value());

    // Opened again, the wallet does not know which servers got the payment:
    // the servers' holding it proves nothing.
    session = reopen(std::move(session));
    auto unproven = publish_pending(session);
    ASSERT_FALSE(unproven.has_value());
    EXPECT_EQ(unproven.error().text(), SERVER_REFUSAL);
    EXPECT_EQ(saved_queue(session), std::vector<std::string>{txid});

    network_.chain().mine();
    broadcast_fault(test::BroadcastFault::none);
    synced(session);
    ASSERT_EQ(confirmed_in(session, txid), std::optional(true));
    broadcast_fault(test::BroadcastFault::refuse);
    network_.on_all([](auto& faults) { faults.wrong_txid = true; });
    auto proven = publish_pending(session);
    ASSERT_TRUE(proven.has_value()) << proven.error().text();
    EXPECT_EQ(*proven, "Публикация подтверждена: 1");
    EXPECT_TRUE(saved_queue(session).empty());
}

// Every server answers the broadcast with the right txid and drops the
// payment. Two syncs later it is listed, its coins spent, and back in the
// queue; no second payment can be drawn on its coins, and a retry through
// honest servers publishes it.
TEST_F(LyingServers, ASwallowedBroadcastComesBackIntoTheQueue) {
    WalletSession session = seed_wallet();
    fund(session, {200'000});
    broadcast_fault(test::BroadcastFault::swallow);
    auto sent = sign_and_publish(session, *prepare_payment(session, FOREIGN_ADDRESS, 150'000, 2));
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    const std::string txid = *sent;
    EXPECT_TRUE(saved_queue(session).empty());
    EXPECT_FALSE(in_mempool(txid));
    const std::uint64_t change = session.wallet().balance().total();
    ASSERT_LT(change, 50'000u);
    broadcast_fault(test::BroadcastFault::none);

    for (int sync = 0; sync < 2; ++sync) {
        SCOPED_TRACE("sync " + std::to_string(sync));
        synced(session);
        EXPECT_EQ(confirmed_in(session, txid), std::optional(false));
        EXPECT_EQ(saved_queue(session), std::vector<std::string>{txid});
        EXPECT_EQ(session.wallet().balance().total(), change);
        auto second = prepare_payment(session, FOREIGN_ADDRESS, 100'000, 2);
        ASSERT_FALSE(second.has_value());
        EXPECT_NE(second.error().text().find("Insufficient funds"), std::string::npos) << second.error().text();
    }
    session = reopen(std::move(session));
    EXPECT_EQ(saved_queue(session), std::vector<std::string>{txid});
    EXPECT_EQ(txids_of(session.vault.pending), std::vector<std::string>{txid});

    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: 1");
    published(txid);
    synced(session);
    EXPECT_TRUE(saved_queue(session).empty());
    network_.chain().mine();
    synced(session);
    EXPECT_EQ(confirmed_in(session, txid), std::optional(true));
    EXPECT_EQ(summary_of(session), fresh_restore());
}

// The lies together, one after another, the wallet opened again from its
// file between them: a made-up receipt, a swallowed payment, echoes, the
// receipt withdrawn, a refused payment on the swallowed one's change, and
// at last honest servers.
TEST_F(LyingServers, LiesCombinedOverSeveralSyncsLoseNothingAndPublishNothingFalsely) {
    WalletSession session = seed_wallet();
    fund(session, {150'000});

    invent_receipt(session, 2, 700'000, 1);
    synced(session);
    EXPECT_EQ(session.wallet().balance().untrusted_pending, 700'000u);
    session = reopen(std::move(session));

    broadcast_fault(test::BroadcastFault::swallow);
    auto prepared = prepare_payment(session, FOREIGN_ADDRESS, 120'000, 2);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().text();
    expect_only_confirmed_coins(*prepared);
    auto swallowed = sign_and_publish(session, *prepared);
    ASSERT_TRUE(swallowed.has_value()) << swallowed.error().text();
    const std::string first = *swallowed;
    session = reopen(std::move(session));

    // Still lying, and not showing the payment: back in the queue.
    synced(session);
    EXPECT_EQ(saved_queue(session), std::vector<std::string>{first});
    session = reopen(std::move(session));

    broadcast_fault(test::BroadcastFault::echo);
    for (int retry = 0; retry < 2; ++retry) {
        auto echoed = publish_pending(session);
        ASSERT_FALSE(echoed.has_value());
        EXPECT_EQ(saved_queue(session), std::vector<std::string>{first});
        EXPECT_FALSE(in_mempool(first));
    }

    withdraw_inventions();
    synced(session);
    EXPECT_EQ(session.wallet().balance().untrusted_pending, 0u);
    EXPECT_EQ(confirmed_in(session, first), std::optional(false));
    session = reopen(std::move(session));

    // A payment on the swallowed one's change, refused: queued behind it.
    broadcast_fault(test::BroadcastFault::refuse);
    auto on_change = prepare_payment(session, FOREIGN_ADDRESS, 20'000, 2);
    ASSERT_TRUE(on_change.has_value()) << on_change.error().text();
    ASSERT_FALSE(sign_and_publish(session, *on_change).has_value());
    ASSERT_EQ(session.vault.pending.size(), 2u);
    const std::string second = txid_text(btc::txid(session.vault.pending[1]));
    session = reopen(std::move(session));
    synced(session);
    EXPECT_EQ(saved_queue(session), (std::vector<std::string>{first, second}));

    broadcast_fault(test::BroadcastFault::none);
    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: 2");
    published(first);
    published(second);
    network_.chain().mine();
    synced(session);
    const Summary restored = fresh_restore();
    EXPECT_EQ(summary_of(session), restored);
    session = reopen(std::move(session));
    EXPECT_EQ(summary_of(session), restored);
}

// The swallowed payment comes back into the queue before a queued payment
// that spends its change, so that publishing the queue in order succeeds.
TEST_F(LyingServers, ARequeuedPaymentGoesBeforeQueuedPaymentsOnItsChange) {
    WalletSession session = seed_wallet();
    fund(session, {150'000});
    broadcast_fault(test::BroadcastFault::swallow);
    auto first = sign_and_publish(session, *prepare_payment(session, FOREIGN_ADDRESS, 60'000, 2));
    ASSERT_TRUE(first.has_value()) << first.error().text();
    broadcast_fault(test::BroadcastFault::refuse);
    ASSERT_FALSE(sign_and_publish(session, *prepare_payment(session, FOREIGN_ADDRESS, 30'000, 2)).has_value());
    ASSERT_EQ(session.vault.pending.size(), 1u);
    const std::string second = txid_text(btc::txid(session.vault.pending[0]));
    broadcast_fault(test::BroadcastFault::none);

    synced(session);
    EXPECT_EQ(saved_queue(session), (std::vector<std::string>{*first, second}));
    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: 2");
    published(*first);
    published(second);
}

}  // namespace
}  // namespace orvane
