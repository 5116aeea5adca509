/*
 * Tests how a signed payment is published, queued and republished against a simulated network of
 * three Electrum servers. The PaymentPublish fixture funds a seed wallet, prepares a 4 sat/vB
 * payment, queues payments that every server refuses, and counts the replies a publish needs
 * before it broadcasts so that injected faults land on the broadcast itself. Each test sets faults
 * on network_, on the simulated chain or in the environment, calls sign_and_publish or
 * publish_pending, and compares the error text, the wallet file's bytes and the saved queue. It
 * then clears the fault and republishes until the queue is empty. Fault flags persist on network_
 * across calls, so every test switches off what it switched on.
 */
#include <set>

#include "core/lock_time.hpp"
#include "payment_fixture.hpp"

namespace orvane {
namespace {

using testing::file_bytes;
using testing::FOREIGN_ADDRESS;
using testing::NO_NETWORK;
using testing::REFUSED_PREFIX;
using testing::saved_queue;
using testing::txids_of;

// Two wordings for a broadcast answer that names another txid: this one is expected from
// sign_and_publish, the next from publish_pending, when the transaction was already in the queue.
constexpr std::string_view OTHER_ID_SIGNING =
    "Сервер вернул другой идентификатор. Транзакция сохранена для повторной публикации.";
constexpr std::string_view OTHER_ID_QUEUE = "Сервер вернул другой идентификатор. Транзакция остаётся в очереди.";
// The text a refused broadcast produces: queue_refused expects it after REFUSED_PREFIX and ": ",
// while publish_pending returns it bare.
constexpr std::string_view SERVER_REFUSAL =
    "Electrum server error: the transaction was rejected by network rules.\n\nmin relay fee not met";

class PaymentPublish : public testing::PaymentTest {
protected:
    // A funded seed wallet and a payment ready to be signed.
    WalletSession funded(std::initializer_list<std::uint64_t> coins = {500'000}) {
        WalletSession session = seed_wallet();
        fund(session, coins);
        return session;
    }
    // The payment goes to FOREIGN_ADDRESS at 4 sat/vB; a failed prepare throws runtime_error
    // carrying the engine's text, because this helper returns a value and cannot use ASSERT.
    PreparedPayment payment(WalletSession& session, std::uint64_t amount = 50'000) {
        auto prepared = prepare_payment(session, FOREIGN_ADDRESS, amount, 4);
        if (!prepared) throw std::runtime_error(prepared.error().text());
        return std::move(*prepared);
    }
    // Signs and queues a payment that every server refuses; returns its txid.
    std::string queue_refused(WalletSession& session, std::uint64_t amount = 50'000) {
        // The refusal is switched on for this one call only, so later calls in the test reach a
        // working network unless they set a fault themselves.
        broadcast_fault(test::BroadcastFault::refuse);
        auto sent = sign_and_publish(session, payment(session, amount));
        broadcast_fault(test::BroadcastFault::none);
        // A success here has already failed the test; its txid is returned so that the caller can
        // still go on.
        EXPECT_FALSE(sent.has_value());
        if (sent) return *sent;
        EXPECT_EQ(sent.error().text(), std::string(REFUSED_PREFIX) + ": " + std::string(SERVER_REFUSAL));
        // The refused payment is appended at the back of pending, so back() is the one just
        // queued; an empty string means nothing was queued, and the caller's comparisons then
        // fail.
        return session.vault.pending.empty() ? "" : txid_text(btc::txid(session.vault.pending.back()));
    }
    // Encodes the queued transaction with this txid so that a test can hand it straight to the
    // simulated chain, as if it had reached the network some other way.
    btc::Bytes raw(const WalletSession& session, const std::string& txid) {
        for (const auto& tx : session.vault.pending)
            if (txid_text(btc::txid(tx)) == txid) return btc::encode_transaction(tx);
        // ADD_FAILURE rather than ASSERT, because the function returns a value.
        ADD_FAILURE() << txid << " is not queued";
        return {};
    }
    // Converts the display hex back into a hash and asks the simulated chain's mempool.
    bool in_mempool(const std::string& txid) {
        return network_.chain().in_mempool(*btc::Hash256::from_display_hex(txid));
    }
    // The replies a publishing connection gets before its first broadcast
    // (the connection's own checks and the chain check; for a new payment
    // also the proof of the server's tip, which its lock time must not pass).
    std::uint64_t replies_before_broadcast(bool new_payment) {
        // Round trips summed over all three servers, since the fixture does not fix which one the
        // connection uses.
        auto replies = [this] {
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < 3; ++i) total += network_.server(i).round_trips();
            return total;
        };
        const std::uint64_t before = replies();
        // Repeats the requests a publish makes before its broadcast; the difference in round trips
        // is passed to set_fault_after, so the fault hits the next request, the broadcast.
        auto connection = connect_electrum(DEPTH);
        EXPECT_TRUE(connection.has_value());
        EXPECT_TRUE(check_server_network(*connection, btc::Network::bitcoin).has_value());
        // Only a new payment adds the lock-time check, so spared_new exceeds spared_queue by its
        // replies.
        if (new_payment) {
            EXPECT_TRUE(check_lock_time_reached(*connection, btc::Network::bitcoin, 0).has_value());
        }
        connection->close();
        return replies() - before;
    }
};

// Before the first save nothing can be lost and nothing is written: no
// server, only servers of another chain, or a depth out of range.
TEST_F(PaymentPublish, FailuresBeforeSigningLeaveTheFileUnchanged) {
    WalletSession session = funded();
    const PreparedPayment prepared = payment(session);
    const std::string before = file_bytes(wallet_path());
    // Checked at the end: no case may let a broadcast reach server 0.
    const std::uint64_t broadcasts_before = network_.service(0).calls("blockchain.transaction.broadcast");

    // Each failure must return the expected text, leave the file byte for byte as it was, and
    // leave pending empty, since nothing was signed into the queue.
    auto expect_untouched = [&](const std::string& expected) {
        auto sent = sign_and_publish(session, prepared);
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error().text(), expected);
        EXPECT_EQ(file_bytes(wallet_path()), before);
        EXPECT_TRUE(session.vault.pending.empty());
    };
    {
        SCOPED_TRACE("servers of another chain");
        // Every server reports another chain's genesis, so the chain check fails on all of them;
        // the flag is reset because network_ outlives this block.
        network_.on_all([](auto& faults) { faults.testnet_genesis = true; });
        expect_untouched(std::string(NO_NETWORK));
        network_.on_all([](auto& faults) { faults.testnet_genesis = false; });
    }
    {
        SCOPED_TRACE("no server answers");
        for (std::size_t i = 0; i < 3; ++i) network_.server(i).set_fault(test::TransportFault::refuse);
        expect_untouched(std::string(NO_NETWORK));
        // With nothing queued, publish_pending still has to connect, and it fails with the same
        // message.
        auto republished = publish_pending(session);
        ASSERT_FALSE(republished.has_value());
        EXPECT_EQ(republished.error().text(), NO_NETWORK);
        for (std::size_t i = 0; i < 3; ++i) network_.server(i).set_fault(test::TransportFault::none);
    }
    {
        SCOPED_TRACE("depth out of range");
        const std::uint64_t connected = connections();
        // 19 is one below the range; connections() staying the same shows that the range is
        // checked before any connection is made.
        session.vault.settings.gap = 19;
        expect_untouched("Глубина восстановления: от 20 до 10000 адресов");
        session.vault.settings.gap = DEPTH;
        EXPECT_EQ(connections(), connected);
    }
    {
        SCOPED_TRACE("the chain check's own request fails on an open connection");
        auto replies = [this] {
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < 3; ++i) total += network_.server(i).round_trips();
            return total;
        };
        // Counts the replies of a bare connection; each server then answers that many and closes
        // mid-reply on the next request, which is the chain check's own.
        const std::uint64_t start = replies();
        ASSERT_TRUE(connect_electrum(DEPTH).has_value());
        const std::uint64_t spared = replies() - start;
        for (std::size_t i = 0; i < 3; ++i) {
            network_.server(i).set_fault_after(spared);
            network_.server(i).set_fault(test::TransportFault::close_mid_reply);
        }
        auto sent = sign_and_publish(session, prepared);
        ASSERT_FALSE(sent.has_value());
        // This path reports ALL_ATTEMPTS_ERRORED, not NO_NETWORK, unlike the cases that fail while
        // connecting.
        EXPECT_EQ(sent.error().text(), electrum::ALL_ATTEMPTS_ERRORED);
        EXPECT_EQ(file_bytes(wallet_path()), before);
        EXPECT_TRUE(session.vault.pending.empty());
        // fault_after is set back to 0 as well, or the next test block would still spare replies.
        for (std::size_t i = 0; i < 3; ++i) {
            network_.server(i).set_fault(test::TransportFault::none);
            network_.server(i).set_fault_after(0);
        }
    }
    {
        SCOPED_TRACE("every reply cut off");
        // Every reply is cut into invalid JSON, so no server gets through connecting.
        network_.on_all([](auto& faults) { faults.malformed_json = true; });
        expect_untouched(std::string(NO_NETWORK));
        network_.on_all([](auto& faults) { faults.malformed_json = false; });
    }
    EXPECT_EQ(network_.service(0).calls("blockchain.transaction.broadcast"), broadcasts_before);
}

// A refused broadcast queues exactly one more transaction on disk, with the
// server's error as the cause; republication counts one the server already
// holds as published and stops at one it neither takes nor holds.
TEST_F(PaymentPublish, RefusedBroadcastStaysQueuedUntilPublished) {
    WalletSession session = funded({300'000, 300'000});
    // Each refusal writes the queue, so the file lists the queued txids in the order they were
    // queued.
    const std::string first = queue_refused(session);
    EXPECT_EQ(saved_queue(session), std::vector<std::string>{first});
    EXPECT_FALSE(in_mempool(first));
    const std::string second = queue_refused(session);
    EXPECT_EQ(saved_queue(session), (std::vector<std::string>{first, second}));

    // The first reached the network some other way; the servers still
    // refuse every broadcast.
    ASSERT_TRUE(network_.chain().broadcast(raw(session, first)).has_value());
    // The servers refuse every broadcast, yet publish_pending counts the first as published
    // because the chain already holds it, drops it from the queue, and stops at the second with
    // the bare refusal.
    broadcast_fault(test::BroadcastFault::refuse);
    auto stopped = publish_pending(session);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().text(), SERVER_REFUSAL);
    EXPECT_EQ(saved_queue(session), std::vector<std::string>{second});
    EXPECT_EQ(txids_of(session.vault.pending), std::vector<std::string>{second});

    broadcast_fault(test::BroadcastFault::none);
    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    // Counts 1: only the second is published in this call; the first left the queue in the failed
    // call before it.
    EXPECT_EQ(*republished, "Публикация подтверждена: 1");
    EXPECT_TRUE(saved_queue(session).empty());
    published(first);
    published(second);
}

// A sync against servers that never got the queued payment leaves it where
// it stands: unconfirmed in the history, its coins spent, until it is
// published. Otherwise its coins would show as spendable again and a new
// payment could spend them under the queued one.
TEST_F(PaymentPublish, ASyncKeepsAQueuedTransactionTheServersNeverGot) {
    // The payment stays listed, unconfirmed, and its coins stay spent across syncs and across
    // reopening the file.
    WalletSession session = funded({500'000});
    const std::string queued = queue_refused(session);
    ASSERT_FALSE(queued.empty());
    const std::uint64_t spent_balance = session.wallet().balance().total();
    // The queued 50,000 plus its fee are gone from the balance, so the total is below 450,000.
    ASSERT_LT(spent_balance, 500'000u - 50'000u);
    auto listed = [&](const WalletSession& s) {
        for (const auto& entry : s.wallet().transactions())
            if (txid_text(entry.txid) == queued) return !entry.position.confirmed();
        return false;
    };
    ASSERT_TRUE(listed(session));

    // Two rounds show that a repeated sync does not drop it either.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sync_wallet(session).has_value());
        EXPECT_TRUE(listed(session)) << "round " << round;
        EXPECT_EQ(session.wallet().balance().total(), spent_balance);
        EXPECT_EQ(saved_queue(session), std::vector<std::string>{queued});
    }
    // The session is moved into a scope that ends at once, closing it before the same file is
    // reopened.
    const std::filesystem::path path = session.wallet_path;
    { WalletSession closing = std::move(session); }
    auto reopened = open_wallet_file(path, testing::TEST_PASSWORD);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
    ASSERT_TRUE(sync_wallet(*reopened).has_value());
    EXPECT_TRUE(listed(*reopened)) << "the file kept it listed too";
    EXPECT_EQ(reopened->wallet().balance().total(), spent_balance);

    // Published, the next sync finds it in the mempool, still listed.
    auto republished = publish_pending(*reopened);
    // Once published, the next sync must find it in the mempool and leave the balance unchanged.
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    ASSERT_TRUE(sync_wallet(*reopened).has_value());
    EXPECT_TRUE(listed(*reopened));
    EXPECT_EQ(reopened->wallet().balance().total(), spent_balance);
    published(queued);
}

// A queued transaction that the chain holds counts as published only when a server's fetch returns
// that very transaction.
TEST_F(PaymentPublish, ServerHoldingTheTransactionCountsAsPublished) {
    WalletSession session = funded();
    const std::string txid = queue_refused(session);
    ASSERT_TRUE(network_.chain().broadcast(raw(session, txid)).has_value());
    // The refusal stays on through the whole test, so a success can only come from the fetch.
    broadcast_fault(test::BroadcastFault::refuse);

    // A server that answers the fetch with another transaction does not hold it.
    network_.on_all([](auto& faults) { faults.wrong_txid = true; });
    // The fetch returns another transaction, so the broadcast refusal is reported and the queue is
    // kept.
    auto lied = publish_pending(session);
    ASSERT_FALSE(lied.has_value());
    EXPECT_EQ(lied.error().text(), SERVER_REFUSAL);
    EXPECT_EQ(saved_queue(session), std::vector<std::string>{txid});
    network_.on_all([](auto& faults) { faults.wrong_txid = false; });

    // Broadcasts are still refused; the queue empties because the fetch now matches, and at least
    // one transaction.get is counted over the three services.
    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: 1");
    EXPECT_TRUE(saved_queue(session).empty());
    EXPECT_GE(network_.service(0).calls("blockchain.transaction.get") +
                  network_.service(1).calls("blockchain.transaction.get") +
                  network_.service(2).calls("blockchain.transaction.get"),
              1u);
    published(txid);
}

// Three queued, the second refused by the chain itself and unknown to it:
// the first goes and is saved, the other two stay, in order.
TEST_F(PaymentPublish, WalkStopsAtTheFirstTransactionThatFails) {
    // Three coins; the amounts 40,000, 50,000 and 60,000 make the three payments differ.
    WalletSession session = funded({200'000, 200'000, 200'000});
    const std::string ids[3] = {queue_refused(session, 40'000), queue_refused(session, 50'000),
                                queue_refused(session, 60'000)};
    ASSERT_EQ(saved_queue(session), (std::vector<std::string>{ids[0], ids[1], ids[2]}));
    const btc::Hash256 refused = *btc::Hash256::from_display_hex(ids[1]);
    // The chain refuses only the second txid, with that reason, and checks the others normally.
    network_.chain().set_signature_check([refused](const btc::Transaction& tx, std::size_t index,
                                                   const test::SpentOutput& spent) -> std::optional<std::string> {
        if (btc::txid(tx) == refused) return "non-mandatory-script-verify-flag";
        return test::check_standard_signature(tx, index, spent);
    });

    auto stopped = publish_pending(session);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().text().starts_with("Electrum server error: ")) << stopped.error().text();
    EXPECT_NE(stopped.error().text().find("non-mandatory-script-verify-flag"), std::string::npos);
    // The first left the queue and reached the mempool; the walk stops at the second, so the third
    // is not tried, and both stay in their order.
    EXPECT_EQ(saved_queue(session), (std::vector<std::string>{ids[1], ids[2]}));
    EXPECT_TRUE(in_mempool(ids[0]));
    EXPECT_FALSE(in_mempool(ids[1]));
    EXPECT_FALSE(in_mempool(ids[2]));

    // With the normal check back, the remaining two go in one call, hence the count of 2.
    network_.chain().set_signature_check(test::check_standard_signature);
    auto rest = publish_pending(session);
    ASSERT_TRUE(rest.has_value()) << rest.error().text();
    EXPECT_EQ(*rest, "Публикация подтверждена: 2");
    EXPECT_TRUE(saved_queue(session).empty());
    for (const auto& id : ids) published(id);
}

// The first save failing stops the payment before it leaves: queued in memory
// only, for the next save. The save after an accepted broadcast failing
// reports the error; the removal waits in memory for the next save.
TEST_F(PaymentPublish, SaveFailuresBeforeAndAfterTheBroadcast) {
    WalletSession session = funded({300'000, 300'000});
    PreparedPayment first_payment = payment(session);
    const std::string before = file_bytes(wallet_path());
    const std::uint64_t connected = connections();
    // Declared outside the scope so that the result outlives the FileSizeLimit, which is lifted
    // when its scope ends.
    std::optional<Result<std::string>> unsaved;
    {
        // A 32-byte limit makes the write fail with EFBIG, os error 27.
        testing::FileSizeLimit limit(32);
        unsaved = sign_and_publish(session, std::move(first_payment));
    }
    ASSERT_FALSE(unsaved->has_value());
    EXPECT_EQ(unsaved->error().text(), "File too large (os error 27)");
    EXPECT_EQ(file_bytes(wallet_path()), before);
    // More connections show that the save comes after connecting, yet the failed save stops the
    // broadcast: nothing reaches the mempool.
    EXPECT_GT(connections(), connected);
    // The payment is queued in memory, and the next successful save writes it.
    ASSERT_EQ(session.vault.pending.size(), 1u);
    const std::string first = txid_text(btc::txid(session.vault.pending[0]));
    EXPECT_FALSE(in_mempool(first));
    ASSERT_TRUE(save_wallet_file(session).has_value());
    EXPECT_EQ(saved_queue(session), std::vector<std::string>{first});
    // Published first, since the next payment may spend its change.
    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: 1");
    published(first);

    // The limit comes down while the server checks the broadcast, after the
    // first save and before the second.
    std::optional<testing::FileSizeLimit> limit;
    std::string second_id;
    // The check runs while the server takes the broadcast, that is after the first save; the limit
    // set there makes the save after the broadcast fail. The txid is recorded for the checks
    // below.
    network_.chain().set_signature_check(
        [&](const btc::Transaction& tx, std::size_t index, const test::SpentOutput& spent) {
            if (!limit) limit.emplace(32);
            second_id = txid_text(btc::txid(tx));
            return test::check_standard_signature(tx, index, spent);
        });
    auto second = sign_and_publish(session, payment(session, 60'000));
    // Lifts the limit and restores the normal check before anything else is written.
    limit.reset();
    network_.chain().set_signature_check(test::check_standard_signature);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().text(), "File too large (os error 27)");
    // In memory the published payment has left the queue, while the file still lists it until the
    // next save succeeds.
    EXPECT_TRUE(session.vault.pending.empty()) << "published, so gone from memory";
    EXPECT_TRUE(in_mempool(second_id));
    EXPECT_EQ(saved_queue(session), std::vector<std::string>{second_id}) << "the file still has it queued";
    ASSERT_TRUE(save_wallet_file(session).has_value());
    EXPECT_TRUE(saved_queue(session).empty());
    published(second_id);
}

// A server answering with another transaction's id confirms nothing.
TEST_F(PaymentPublish, AnotherTxidInTheAnswerKeepsTheTransactionQueued) {
    WalletSession session = funded();
    // Every broadcast is answered with another txid, so no broadcast confirms anything and the
    // payment stays queued through both calls.
    broadcast_fault(test::BroadcastFault::other_txid);
    auto sent = sign_and_publish(session, payment(session));
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().text(), OTHER_ID_SIGNING);
    const std::vector<std::string> queued = saved_queue(session);
    ASSERT_EQ(queued.size(), 1u);

    auto again = publish_pending(session);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().text(), OTHER_ID_QUEUE);
    EXPECT_EQ(saved_queue(session), queued);

    // With honest answers the same queued payment is confirmed.
    broadcast_fault(test::BroadcastFault::none);
    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: 1");
    published(queued[0]);
}

// An empty queue still connects once and checks the chain, writes nothing, and reports a count of
// 0.
TEST_F(PaymentPublish, EmptyQueueStillConnectsAndChecksTheChain) {
    WalletSession session = seed_wallet();
    const std::string before = file_bytes(wallet_path());
    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: 0");
    EXPECT_EQ(connections(), 1u);
    // One header for the connection's own check, one for the chain check.
    EXPECT_EQ(network_.service(0).calls("blockchain.block.header"), 2u);
    EXPECT_EQ(file_bytes(wallet_path()), before);

    network_.on_all([](auto& faults) { faults.testnet_genesis = true; });
    // The chain check fails even with nothing to send.
    auto other_chain = publish_pending(session);
    ASSERT_FALSE(other_chain.has_value());
    EXPECT_EQ(other_chain.error().text(), NO_NETWORK);
}

// Garbage or a cut connection in answer to a broadcast fails the operation,
// never the queue: what was queued stays, and a new payment is queued too.
TEST_F(PaymentPublish, HostileBroadcastAnswersNeverDropAQueuedTransaction) {
    // Three coins leave room for the first refused payment and one new payment in each of the two
    // hostile cases.
    WalletSession session = funded({300'000, 300'000, 300'000});
    const std::string first = queue_refused(session);
    // Two reply counts: republishing skips the lock-time check that a new payment needs, so each
    // kind of call breaks at its own broadcast.
    const std::uint64_t spared_queue = replies_before_broadcast(false);
    const std::uint64_t spared_new = replies_before_broadcast(true);

    struct Hostile {
        const char* name;
        test::BroadcastFault protocol;
        test::TransportFault transport;
    };
    const Hostile cases[] = {
        {"half a JSON line", test::BroadcastFault::malformed, test::TransportFault::none},
        {"connection closed mid-reply", test::BroadcastFault::none, test::TransportFault::close_mid_reply},
    };
    std::vector<std::string> expected = {first};
    for (const Hostile& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        broadcast_fault(hostile.protocol);
        // The transport fault comes into force after spared replies on every server; in the JSON
        // case it is none, and the broadcast fault does the damage.
        auto break_after = [&](std::uint64_t spared) {
            for (std::size_t i = 0; i < 3; ++i) {
                network_.server(i).set_fault_after(spared);
                network_.server(i).set_fault(hostile.transport);
            }
        };
        // A republish that fails this way leaves the file and the queue as they were.
        break_after(spared_queue);
        const std::string before = file_bytes(wallet_path());
        auto republished = publish_pending(session);
        ASSERT_FALSE(republished.has_value());
        EXPECT_EQ(file_bytes(wallet_path()), before);
        EXPECT_EQ(saved_queue(session), expected);

        // A new payment is queued and saved even though its broadcast answer is broken, and it is
        // reported with the refusal prefix.
        break_after(spared_new);
        auto sent = sign_and_publish(session, payment(session, 20'000));
        ASSERT_FALSE(sent.has_value());
        EXPECT_TRUE(sent.error().text().starts_with(std::string(REFUSED_PREFIX) + ": ")) << sent.error().text();
        ASSERT_EQ(session.vault.pending.size(), expected.size() + 1);
        // After both cases expected holds three txids, so the final republish counts 3.
        expected.push_back(txid_text(btc::txid(session.vault.pending.back())));
        EXPECT_EQ(saved_queue(session), expected);
    }
    broadcast_fault(test::BroadcastFault::none);
    for (std::size_t i = 0; i < 3; ++i) network_.server(i).set_fault(test::TransportFault::none);
    auto republished = publish_pending(session);
    ASSERT_TRUE(republished.has_value()) << republished.error().text();
    EXPECT_EQ(*republished, "Публикация подтверждена: " + std::to_string(expected.size()));
    EXPECT_TRUE(saved_queue(session).empty());
    for (const auto& id : expected) published(id);
}

// Without a stored fingerprint a wallet is a seed wallet: the engine signs,
// no device is asked; an engine without keys then cannot finish.
TEST_F(PaymentPublish, HardwareTypeWithoutFingerprintSignsAsASeedWallet) {
    {
        WalletSession session = funded();
        // A hardware type without a fingerprint: the engine signs and the device helper never
        // runs.
        session.vault.hardware_type = "ledger";
        auto sent = sign_and_publish(session, payment(session));
        ASSERT_TRUE(sent.has_value()) << sent.error().text();
        published(*sent);
        EXPECT_EQ(hwi_runs(), 0u);
    }
    std::filesystem::remove(wallet_path());
    WalletSession watch_only = hardware_wallet();
    // Runs are counted from here, after the wallet has been set up.
    const std::size_t runs = hwi_runs();
    fund(watch_only, {500'000});
    // A watch-only wallet without its fingerprint is signed by the engine, which holds no keys, so
    // signing cannot be finished and nothing is queued or written.
    watch_only.vault.hardware_fingerprint.reset();
    const PreparedPayment prepared = payment(watch_only);
    const std::string before = file_bytes(wallet_path());
    auto sent = sign_and_publish(watch_only, prepared);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().text(), "Не удалось завершить подпись");
    EXPECT_EQ(hwi_runs(), runs);
    EXPECT_EQ(file_bytes(wallet_path()), before);
    EXPECT_TRUE(watch_only.vault.pending.empty());

    // With its fingerprint back, the device signs the very same payment.
    watch_only.vault.hardware_fingerprint = std::string(testing::TEST_FINGERPRINT);
    // The same prepared payment, now signed on the device; the helper's run count grows by 2.
    auto signed_on_device = sign_and_publish(watch_only, prepared);
    ASSERT_TRUE(signed_on_device.has_value()) << signed_on_device.error().text();
    EXPECT_EQ(hwi_runs(), runs + 2);
    published(*signed_on_device);
}

// Device failures end the payment before anything is stored.
TEST_F(PaymentPublish, DeviceRefusalsStoreNothing) {
    WalletSession session = hardware_wallet();
    fund(session, {500'000});
    const PreparedPayment prepared = payment(session);
    const std::string before = file_bytes(wallet_path());
    // Each fake device mode, applied to the signtx command, must end in its own message, with the
    // file unchanged and nothing queued.
    const std::pair<const char*, const char*> cases[] = {
        {"altered", "HWI изменил неподписанную транзакцию. Отправка остановлена."},
        {"unsigned", "Устройство не подписало перевод. Проверьте его экран и подтвердите операцию."},
        {"error", "HWI: Device is locked; enter the PIN first"},
    };
    ::setenv("ORVANE_FAKE_HWI_FAULT_COMMAND", "signtx", 1);
    for (const auto& [mode, message] : cases) {
        SCOPED_TRACE(mode);
        ::setenv("ORVANE_FAKE_HWI_MODE", mode, 1);
        auto sent = sign_and_publish(session, prepared);
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error().text(), message);
        EXPECT_EQ(file_bytes(wallet_path()), before);
        EXPECT_TRUE(session.vault.pending.empty());
    }
    ::unsetenv("ORVANE_FAKE_HWI_MODE");
    ::unsetenv("ORVANE_FAKE_HWI_FAULT_COMMAND");
    // Removing dir_/devices leaves no device to match; the expected message says that none with
    // the stored fingerprint was found.
    std::filesystem::remove(dir_ / "devices");
    auto unplugged = sign_and_publish(session, prepared);
    ASSERT_FALSE(unplugged.has_value());
    EXPECT_EQ(unplugged.error().text(), "Не найдено подключённое устройство с сохранённым отпечатком");
    EXPECT_EQ(file_bytes(wallet_path()), before);
}

TEST(RemovePendingByTxid, DropsEveryEntryWithTheTxidAndKeepsTheOrder) {
    // The lock time goes into both the transaction and the input's outpoint index, so a, b and c
    // get three different txids.
    auto transaction = [](std::uint32_t lock_time) {
        btc::Transaction tx;
        tx.version = 2;
        tx.lock_time = lock_time;
        tx.input.push_back(btc::TxIn{{btc::Hash256{{0x42}}, lock_time}, {}, 0xFFFFFFFD, {}});
        tx.output.push_back(btc::TxOut{10'000, testing::script_of(FOREIGN_ADDRESS)});
        return tx;
    };
    const btc::Transaction a = transaction(1), b = transaction(2), c = transaction(3);
    btc::Transaction a_witnessed = a;  // same txid: witnesses are not part of it
    a_witnessed.input[0].witness = {btc::Bytes{0x01}};
    // Three entries share a's txid, one of them with a witness.
    std::vector<btc::Transaction> pending = {a, b, a_witnessed, c, a};
    // One call drops all three of a's entries and keeps b before c.
    remove_pending_by_txid(pending, btc::txid(a));
    EXPECT_EQ(txids_of(pending), txids_of({b, c}));
    // Removing a txid that is no longer there changes nothing.
    remove_pending_by_txid(pending, btc::txid(a));
    EXPECT_EQ(txids_of(pending), txids_of({b, c}));
    remove_pending_by_txid(pending, btc::txid(c));
    EXPECT_EQ(txids_of(pending), txids_of({b}));
    // txid_text is the display hex: 32 bytes give 64 characters.
    EXPECT_EQ(txid_text(btc::txid(b)), btc::txid(b).to_display_hex());
    EXPECT_EQ(txid_text(btc::txid(b)).size(), 64u);
}

}  // namespace
}  // namespace orvane
