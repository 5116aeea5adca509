#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "payment_fixture.hpp"

namespace orvane {
namespace {

using testing::FOREIGN_ADDRESS;
using testing::saved_queue;
using testing::script_of;

// What the wallet file held at the moment the server checked the broadcast.
struct QueueAtBroadcast {
    std::mutex mutex;
    std::vector<std::vector<std::string>> seen;  // one entry per broadcast
};

class PaymentRoad : public testing::PaymentTest, public ::testing::WithParamInterface<bool> {
protected:
    bool hardware() const { return GetParam(); }

    // Looks at the wallet file from inside the server's broadcast checks,
    // that is after the wallet sent the transaction and before it has an answer.
    void watch_broadcasts(const WalletSession& session, QueueAtBroadcast& watch) {
        network_.chain().set_signature_check(
            [&session, &watch](const btc::Transaction& tx, std::size_t index, const test::SpentOutput& spent) {
                if (index == 0) {
                    std::lock_guard lock(watch.mutex);
                    watch.seen.push_back(saved_queue(session));
                    watch.seen.back().push_back(txid_text(btc::txid(tx)));  // last: the one broadcast
                }
                return test::check_standard_signature(tx, index, spent);
            });
    }

    const wallet::CanonicalTx* find(const WalletSession& session, const btc::Hash256& txid) {
        found_ = session.wallet().transactions();
        for (const auto& entry : found_)
            if (entry.txid == txid) return &entry;
        return nullptr;
    }

    std::vector<wallet::CanonicalTx> found_;
};

// Create, fund, synchronise, pay an amount, then send everything that is
// left; each payment is queued on disk before it leaves, published, mined
// and seen confirmed with the balance right to the satoshi.
TEST_P(PaymentRoad, AmountThenSendAllFromFundingToConfirmation) {
    WalletSession session = hardware() ? hardware_wallet() : seed_wallet();
    const std::size_t hwi_runs_at_start = hwi_runs();
    fund(session, {600'000, 400'000});
    ASSERT_EQ(session.wallet().balance().confirmed, 1'000'000u);
    ASSERT_EQ(session.wallet().balance().total(), 1'000'000u);
    QueueAtBroadcast watch;
    watch_broadcasts(session, watch);

    // An amount, with change.
    auto payment = prepare_payment(session, std::string(" ") + std::string(FOREIGN_ADDRESS) + "\n", 250'000, 3);
    ASSERT_TRUE(payment.has_value()) << payment.error().text();
    EXPECT_EQ(payment->recipient, FOREIGN_ADDRESS);
    EXPECT_EQ(payment->amount, 250'000u);
    EXPECT_EQ(payment->fee, *btc::psbt_fee(payment->psbt));
    const std::uint64_t fee = payment->fee;
    std::uint64_t spent = 0;
    for (const auto& input : payment->psbt.inputs) spent += input.witness_utxo->value;
    EXPECT_TRUE(saved_queue(session).empty());
    // What the engine staged while building (the change address) is on disk.
    EXPECT_TRUE(session.wallet().staged().empty());
    EXPECT_TRUE(session.wallet().last_revealed_index(wallet::KeychainKind::Internal).has_value());
    EXPECT_EQ(testing::saved_vault(session)->changes, session.vault.changes);

    auto sent = sign_and_publish(session, std::move(*payment));
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0], (std::vector<std::string>{*sent, *sent})) << "queued and saved before the broadcast";
    EXPECT_TRUE(saved_queue(session).empty()) << "removed and saved once the server answered";
    EXPECT_TRUE(session.vault.pending.empty());
    btc::Transaction tx = published(*sent);
    EXPECT_TRUE(network_.chain().in_mempool(btc::txid(tx)));
    ASSERT_EQ(tx.output.size(), 2u);
    const auto change = std::find_if(tx.output.begin(), tx.output.end(),
                                     [](const auto& out) { return out.script_pubkey != script_of(FOREIGN_ADDRESS); });
    ASSERT_NE(change, tx.output.end());
    EXPECT_EQ(amount_paid_to_script(tx.output, script_of(FOREIGN_ADDRESS)), 250'000u);
    auto change_owner = session.wallet().index().index_of(change->script_pubkey);
    ASSERT_TRUE(change_owner.has_value());
    EXPECT_EQ(change_owner->first, wallet::KeychainKind::Internal) << "change goes to a change-keychain script";
    EXPECT_EQ(change->value, spent - 250'000u - fee);

    // Seen at once as unconfirmed; confirmed after mining and a sync.
    const auto* unconfirmed = find(session, btc::txid(tx));
    ASSERT_NE(unconfirmed, nullptr);
    EXPECT_FALSE(unconfirmed->position.confirmed());
    network_.chain().mine();
    ASSERT_TRUE(sync_wallet(session).has_value());
    const auto* confirmed = find(session, btc::txid(tx));
    ASSERT_NE(confirmed, nullptr);
    ASSERT_TRUE(confirmed->position.confirmed());
    EXPECT_EQ(confirmed->position.anchor->block_id.height, network_.chain().tip_height());
    const std::uint64_t left = 1'000'000u - 250'000u - fee;
    EXPECT_EQ(session.wallet().balance().confirmed, left);
    EXPECT_EQ(session.wallet().balance().total(), left);

    // Everything that is left.
    auto all = prepare_send_all(session, FOREIGN_ADDRESS, 2);
    ASSERT_TRUE(all.has_value()) << all.error().text();
    EXPECT_EQ(all->amount + all->fee, left);
    auto drained = sign_and_publish(session, std::move(*all));
    ASSERT_TRUE(drained.has_value()) << drained.error().text();
    ASSERT_EQ(watch.seen.size(), 2u);
    EXPECT_EQ(watch.seen[1], (std::vector<std::string>{*drained, *drained}));
    btc::Transaction drain_tx = published(*drained);
    ASSERT_EQ(drain_tx.output.size(), 1u);
    EXPECT_EQ(drain_tx.output[0].script_pubkey, script_of(FOREIGN_ADDRESS));
    network_.chain().mine();
    ASSERT_TRUE(sync_wallet(session).has_value());
    const auto* drain_entry = find(session, btc::txid(drain_tx));
    ASSERT_NE(drain_entry, nullptr);
    EXPECT_TRUE(drain_entry->position.confirmed());
    EXPECT_EQ(session.wallet().balance().total(), 0u);
    EXPECT_TRUE(saved_queue(session).empty());

    // A hardware wallet asked the tool twice per payment (device list, signature).
    EXPECT_EQ(hwi_runs() - hwi_runs_at_start, hardware() ? 4u : 0u);
}

INSTANTIATE_TEST_SUITE_P(SeedAndHardware, PaymentRoad, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HardwareWallet" : "SeedWallet"; });

// The process dies right after the signed payment reached the disk and
// before any server answered: the reopened file still holds it, and
// publishing the queue sends it.
using PaymentCrash = testing::PaymentTest;

TEST_F(PaymentCrash, KilledBeforeTheBroadcastAnswerKeepsThePaymentQueued) {
    std::optional<WalletSession> session = seed_wallet();
    fund(*session, {300'000});
    auto payment = prepare_payment(*session, FOREIGN_ADDRESS, 120'000, 5);
    ASSERT_TRUE(payment.has_value()) << payment.error().text();
    broadcast_fault(test::BroadcastFault::silent);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The broadcast is never answered; the parent kills this process long
        // before the client gives up.
        auto sent = sign_and_publish(*session, std::move(*payment));
        ::_exit(sent ? 0 : 3);
    }
    std::vector<std::string> queue;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (queue.empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto vault = testing::saved_vault(*session);
        if (vault) queue = testing::txids_of(vault->pending);
    }
    // Wait until the broadcast is on its way, then kill.
    while (network_.service(0).calls("blockchain.transaction.broadcast") +
                   network_.service(1).calls("blockchain.transaction.broadcast") +
                   network_.service(2).calls("blockchain.transaction.broadcast") ==
               0 &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
    ASSERT_EQ(queue.size(), 1u);

    session.reset();  // releases the lock the child shared
    auto reopened = open_wallet_file(wallet_path(), testing::TEST_PASSWORD);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
    EXPECT_EQ(testing::txids_of(reopened->vault.pending), queue);
    const auto id = *btc::Hash256::from_display_hex(queue[0]);
    EXPECT_FALSE(network_.chain().in_mempool(id));

    broadcast_fault(test::BroadcastFault::none);
    auto republished = publish_pending(*reopened);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: 1");
    EXPECT_TRUE(network_.chain().in_mempool(id));
    published(queue[0]);
    EXPECT_TRUE(saved_queue(*reopened).empty());
    EXPECT_TRUE(reopened->vault.pending.empty());
}

}  // namespace
}  // namespace orvane
