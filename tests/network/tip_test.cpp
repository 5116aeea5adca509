// A server's tip over TLS: its height is believed only as far as the
// coinbase of its header names it; a lie never raises the wallet's tip, a
// tip an earlier lie raised goes with one honest sync, and no payment is
// signed with a lock time above the tip of the server that would publish it.

#include "core/lock_time.hpp"
#include "payment_fixture.hpp"

namespace orvane {
namespace {

using testing::file_bytes;
using testing::FOREIGN_ADDRESS;
using testing::saved_queue;

constexpr std::string_view NOT_PROVEN = "the server could not prove its tip height";

class ServerTip : public testing::PaymentTest {
protected:
    test::MiniChain& chain() { return network_.chain(); }
    static std::uint32_t tip_of(const WalletSession& session) { return session.wallet().local_chain().tip().height; }

    // Confirmations of a transaction as the history shows them (0: unconfirmed).
    static std::uint32_t confirmations(const WalletSession& session, const btc::Hash256& txid) {
        for (const auto& tx : session.wallet().transactions())
            if (tx.txid == txid && tx.position.confirmed())
                return tip_of(session) - tx.position.anchor->block_id.height + 1;
        return 0;
    }

    // A seed wallet paid once: the payment confirmed, then `empty` blocks.
    WalletSession paid_wallet(std::size_t empty = 0) {
        WalletSession session = seed_wallet();
        fund(session, {300'000});
        payment_ = session.wallet().transactions().front().txid;
        if (empty > 0) {
            chain().mine(empty);
            EXPECT_TRUE(sync_wallet(session).has_value());
        }
        return session;
    }

    PreparedPayment prepare(WalletSession& session) {
        auto prepared = prepare_payment(session, FOREIGN_ADDRESS, 50'000, 4);
        if (!prepared) throw std::runtime_error(prepared.error().text());
        return std::move(*prepared);
    }

    WalletSession reopen(WalletSession& session) {
        drop_wallet_session(session);
        auto reopened = open_wallet_file(wallet_path(), testing::TEST_PASSWORD);
        if (!reopened) throw std::runtime_error(reopened.error().text());
        return std::move(*reopened);
    }

    std::uint64_t calls(const std::string& method) {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < 3; ++i) total += network_.service(i).calls(method);
        return total;
    }

    btc::Hash256 payment_;
};

// The issue's own case: an honest tip, then one reply a million blocks
// higher with the real tip's header, then honest servers.
TEST_F(ServerTip, ALyingTipIsNeverTakenAndTheNextPaymentIsPublished) {
    WalletSession session = paid_wallet(2);
    const std::uint32_t honest = chain().tip_height();
    ASSERT_EQ(tip_of(session), honest);
    const std::uint32_t confirmed = confirmations(session, payment_);
    ASSERT_EQ(confirmed, 3u);

    // Every server lies: each attempt fails, the wallet keeps what it had.
    network_.on_all([](auto& faults) { faults.tip_height_lie = 1'000'000; });
    const std::string before = file_bytes(wallet_path());
    auto synced = sync_wallet(session);
    ASSERT_FALSE(synced.has_value());
    EXPECT_NE(synced.error().text().find(NOT_PROVEN), std::string::npos) << synced.error().text();
    EXPECT_NE(synced.error().text().find("the coinbase names another height"), std::string::npos);
    EXPECT_EQ(tip_of(session), honest);
    EXPECT_EQ(confirmations(session, payment_), confirmed);
    EXPECT_EQ(file_bytes(wallet_path()), before);
    // Nor can a liar take a payment: its tip is not proven, nothing is stored.
    const PreparedPayment prepared = prepare(session);
    EXPECT_EQ(prepared.psbt.unsigned_tx.lock_time, honest);
    const std::string prepared_file = file_bytes(wallet_path());
    auto refused = sign_and_publish(session, prepared);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().text().find(NOT_PROVEN), std::string::npos) << refused.error().text();
    EXPECT_TRUE(session.vault.pending.empty());
    EXPECT_EQ(file_bytes(wallet_path()), prepared_file);
    EXPECT_EQ(calls("blockchain.transaction.broadcast"), 0u);

    // One liar among three: its attempt fails and the next server's stands.
    chain().mine();
    network_.on_all([](auto& faults) { faults.tip_height_lie = 0; });
    network_.service(ELECTRUM_SERVER_CURSOR % 3).faults().tip_height_lie = 1'000'000;
    synced = sync_wallet(session);
    ASSERT_TRUE(synced.has_value()) << synced.error().text();
    EXPECT_EQ(tip_of(session), honest + 1);
    EXPECT_EQ(confirmations(session, payment_), confirmed + 1);

    network_.on_all([](auto& faults) { faults.tip_height_lie = 0; });
    const PreparedPayment next = prepare(session);
    EXPECT_EQ(next.psbt.unsigned_tx.lock_time, honest + 1);
    auto sent = sign_and_publish(session, next);
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    EXPECT_EQ(published(*sent).lock_time, honest + 1);
    EXPECT_TRUE(saved_queue(session).empty());
}

// A wallet file as an earlier build wrote it after one lying reply: the
// real tip's hash a million blocks higher. Its confirmations are inflated
// and its payments carry the lie as their lock time; every server refuses to
// take one, and one honest sync heals the file.
TEST_F(ServerTip, AFileHoldingALiedTipIsHealedByOneHonestSync) {
    WalletSession written = paid_wallet(1);
    const std::uint32_t honest = chain().tip_height();
    const std::uint32_t lie = honest + 1'000'000;
    written.vault.changes.local_chain.blocks[lie] = chain().block_hash(honest);
    ASSERT_TRUE(save_wallet_file(written).has_value());
    WalletSession session = reopen(written);
    ASSERT_EQ(tip_of(session), lie);
    ASSERT_EQ(confirmations(session, payment_), lie - chain().confirmation_height(payment_).value() + 1);

    const PreparedPayment stuck = prepare(session);
    ASSERT_EQ(stuck.psbt.unsigned_tx.lock_time, lie);
    const std::string before = file_bytes(wallet_path());
    auto refused = sign_and_publish(session, stuck);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), LOCK_TIME_ABOVE_TIP);
    EXPECT_TRUE(session.vault.pending.empty());
    EXPECT_EQ(file_bytes(wallet_path()), before);
    EXPECT_EQ(calls("blockchain.transaction.broadcast"), 0u);

    auto synced = sync_wallet(session);
    ASSERT_TRUE(synced.has_value()) << synced.error().text();
    EXPECT_EQ(tip_of(session), honest);
    EXPECT_EQ(confirmations(session, payment_), 2u);
    WalletSession healed = reopen(session);
    EXPECT_EQ(tip_of(healed), honest);
    EXPECT_FALSE(healed.vault.changes.local_chain.blocks.at(lie).has_value());

    const PreparedPayment next = prepare(healed);
    EXPECT_EQ(next.psbt.unsigned_tx.lock_time, honest);
    auto sent = sign_and_publish(healed, next);
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    published(*sent);
}

// Servers one block behind prove a real tip below the wallet's: a payment
// built on the wallet's tip is refused before the device is asked and before
// anything is stored; a refresh through them lowers the tip, and the payment
// prepared again is published. The next sync that reaches the real tip
// brings its confirmations back.
TEST_F(ServerTip, APaymentAboveTheProvenTipOfItsServerIsRefusedUntilARefresh) {
    WalletSession session = hardware_wallet();
    fund(session, {300'000});
    const btc::Hash256 funded = session.wallet().transactions().front().txid;
    chain().mine();
    ASSERT_TRUE(sync_wallet(session).has_value());
    const std::uint32_t honest = chain().tip_height();
    ASSERT_EQ(confirmations(session, funded), 2u);

    network_.on_all([](auto& faults) { faults.tip_lag = 1; });
    const PreparedPayment early = prepare(session);
    ASSERT_EQ(early.psbt.unsigned_tx.lock_time, honest);
    const std::string before = file_bytes(wallet_path());
    const std::size_t runs = hwi_runs();
    auto refused = sign_and_publish(session, early);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), LOCK_TIME_ABOVE_TIP);
    EXPECT_EQ(hwi_runs(), runs);
    EXPECT_TRUE(session.vault.pending.empty());
    EXPECT_EQ(file_bytes(wallet_path()), before);

    ASSERT_TRUE(sync_wallet(session).has_value());
    EXPECT_EQ(tip_of(session), honest - 1);
    EXPECT_EQ(confirmations(session, funded), 1u);
    const PreparedPayment again = prepare(session);
    EXPECT_EQ(again.psbt.unsigned_tx.lock_time, honest - 1);
    auto sent = sign_and_publish(session, again);
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    published(*sent);

    network_.on_all([](auto& faults) { faults.tip_lag = 0; });
    ASSERT_TRUE(sync_wallet(session).has_value());
    EXPECT_EQ(tip_of(session), honest);
    EXPECT_EQ(confirmations(session, funded), 2u);
}

// Each way of passing a header off at a height it is not at fails every
// attempt before anything else is asked, and the tip stays; the honest
// chain then syncs as before.
TEST_F(ServerTip, EveryUnprovenTipFailsTheSyncWithoutRaisingTheTip) {
    WalletSession session = paid_wallet(1);
    struct Case {
        const char* name;
        std::function<void()> lie;
        std::function<void()> heal;
        const char* cause;
    };
    const Case cases[] = {
        {"a header at a height it is not at",
         [this] { network_.on_all([](auto& faults) { faults.tip_height_lie = 1; }); },
         [this] { network_.on_all([](auto& faults) { faults.tip_height_lie = 0; }); },
         "the coinbase names another height"},
        {"a txid at position 0 from another block",
         [this] { network_.on_all([](auto& faults) { faults.wrong_position = true; }); },
         [this] { network_.on_all([](auto& faults) { faults.wrong_position = false; }); },
         "the coinbase is not the one the tip header commits to"},
        {"another transaction for the coinbase's txid",
         [this] { network_.on_all([](auto& faults) { faults.wrong_txid = true; }); },
         [this] { network_.on_all([](auto& faults) { faults.wrong_txid = false; }); },
         "the server sent another transaction for the coinbase"},
        // The chain's own next block names a height seven above its own.
        {"a block whose coinbase names another height", [this] { chain().mine_naming(chain().tip_height() + 8); },
         [this] { chain().mine(); }, "the coinbase names another height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t tip = tip_of(session);
        const std::uint32_t confirmed = confirmations(session, payment_);
        const std::string before = file_bytes(wallet_path());
        c.lie();
        const std::uint64_t histories =
            calls("blockchain.scripthash.get_history") + calls("blockchain.scripthash.subscribe");
        auto synced = sync_wallet(session);
        ASSERT_FALSE(synced.has_value());
        EXPECT_NE(synced.error().text().find(NOT_PROVEN), std::string::npos) << synced.error().text();
        EXPECT_NE(synced.error().text().find(c.cause), std::string::npos) << synced.error().text();
        EXPECT_EQ(calls("blockchain.scripthash.get_history") + calls("blockchain.scripthash.subscribe"), histories);
        EXPECT_EQ(tip_of(session), tip);
        EXPECT_EQ(confirmations(session, payment_), confirmed);
        EXPECT_EQ(file_bytes(wallet_path()), before);
        EXPECT_TRUE(session.wallet().staged().empty());

        c.heal();
        ASSERT_TRUE(sync_wallet(session).has_value());
        EXPECT_EQ(tip_of(session), chain().tip_height());
        EXPECT_EQ(confirmations(session, payment_),
                  chain().tip_height() - chain().confirmation_height(payment_).value() + 1);
    }
}

// The proof costs the sync two requests on the server whose tip it proves,
// besides the tip itself: the coinbase's txid and branch, and the coinbase.
TEST_F(ServerTip, TheProofCostsTwoRequestsASync) {
    WalletSession session = paid_wallet(3);
    const std::uint64_t positions = calls("blockchain.transaction.id_from_pos");
    const std::uint64_t tips = calls("blockchain.headers.subscribe");
    const std::uint64_t transactions = calls("blockchain.transaction.get");
    ASSERT_TRUE(sync_wallet(session).has_value());
    EXPECT_EQ(calls("blockchain.headers.subscribe") - tips, 1u);
    EXPECT_EQ(calls("blockchain.transaction.id_from_pos") - positions, 1u);
    // Nothing changed, so the coinbase is the only transaction asked for.
    EXPECT_EQ(calls("blockchain.transaction.get") - transactions, 1u);
}

}  // namespace
}  // namespace orvane
