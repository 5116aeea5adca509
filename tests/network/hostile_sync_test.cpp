// Synchronisation against servers that lie on purpose, over TLS: made-up
// history repeated sync after sync, answers built to exhaust memory within
// every protocol limit, and replies trickled just inside each time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "core/sync.hpp"
#include "core/wallet_file.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using wallet::KeychainKind;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view PASSWORD = "correct horse battery";
constexpr std::string_view HISTORY = "blockchain.scripthash.get_history";
// Answers of megabytes take the test server a while to make, and the client
// a while to read, in a sanitised build on a loaded machine.
constexpr auto LARGE_REPLY_TIMEOUT = 20s;

WalletSession new_wallet(const testing::TempDir& dir, std::uint64_t gap) {
    auto session = create_seed_wallet(dir / "w.orvane", PASSWORD, testing::TEST_PHRASE, gap);
    if (!session) ADD_FAILURE() << session.error().text();
    return std::move(session.value());
}

btc::Script script_at(const WalletSession& session, KeychainKind kind, std::uint32_t index) {
    return session.wallet().peek_address(kind, index).value();
}

// A transaction no chain holds, paying `to`: shaped as a coinbase, so that
// it has no previous transaction to make up as well.
btc::Transaction made_up_payment(const btc::Script& to, std::uint8_t tag) {
    btc::Transaction tx;
    tx.version = 2;
    tx.input.push_back(btc::TxIn{{btc::Hash256{}, 0xFFFFFFFF}, {0x02, tag, 0xAA}, 0xFFFFFFFF, {}});
    tx.output.push_back({25'000, to});
    return tx;
}

std::uint64_t total_calls(testing::TestNetwork& network, const std::string& method) {
    std::uint64_t calls = 0;
    for (std::size_t i = 0; i < 3; ++i) calls += network.service(i).calls(method);
    return calls;
}

// Honest history: receive 0 to 4 and change 0, confirmed. Every server then
// lies the same way, before each of ten syncs: it lists a payment to the last
// receive script the scan will ask about, made up by a server that knows the
// wallet's public keys, and a transaction that pays none of the wallet's
// scripts under the last change script.
TEST(HostileSync, TenSyncsOfMadeUpHistoryLeaveTheRevealedIndicesWhereHonestHistoryPutsThem) {
    testing::TestNetwork network;
    testing::TempDir dir;
    auto& chain = network.chain();
    auto session = new_wallet(dir, 50);
    for (std::uint32_t i = 0; i < 5; ++i) chain.fund(script_at(session, KeychainKind::External, i), 10'000 + i);
    chain.fund(script_at(session, KeychainKind::Internal, 0), 7'000);
    chain.mine();
    ASSERT_TRUE(sync_wallet(session).has_value());
    ASSERT_EQ(session.wallet().last_revealed_index(KeychainKind::External), 4u);
    ASSERT_EQ(session.wallet().last_revealed_index(KeychainKind::Internal), 0u);
    const std::uint64_t confirmed = session.wallet().balance().confirmed;

    // The stop gap is the depth plus the highest revealed index: 54. Each
    // lie stretches the next scan by one stop gap.
    std::uint32_t receive_end = 4 + 54;
    std::uint32_t change_end = 0 + 54;
    for (int sync = 0; sync < 10; ++sync) {
        SCOPED_TRACE(sync);
        const auto tag = static_cast<std::uint8_t>(sync);
        const btc::Transaction to_wallet =
            made_up_payment(script_at(session, KeychainKind::External, receive_end), tag);
        const btc::Transaction to_nobody = made_up_payment(btc::Script{0x51}, static_cast<std::uint8_t>(100 + sync));
        for (std::size_t i = 0; i < 3; ++i) {
            network.service(i).invent(script_at(session, KeychainKind::External, receive_end), to_wallet);
            network.service(i).invent(script_at(session, KeychainKind::Internal, change_end), to_nobody);
        }
        auto synced = sync_wallet(session);
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
        EXPECT_EQ(session.wallet().last_revealed_index(KeychainKind::External), 4u);
        EXPECT_EQ(session.wallet().last_revealed_index(KeychainKind::Internal), 0u);
        EXPECT_EQ(session.wallet().balance().confirmed, confirmed);
        EXPECT_EQ(session.wallet().balance().untrusted_pending, 0u);
        receive_end += 54;
        change_end += 54;
    }

    // What was saved opens the same, and once the servers are honest again a
    // sync asks about no more than the honest history calls for (receive 0
    // to 4 + 54, change 0 to 54) and drops the made-up payments as evicted.
    const std::filesystem::path path = session.wallet_path;
    drop_wallet_session(session);
    auto reopened = open_wallet_file(path, PASSWORD);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
    EXPECT_EQ(reopened->wallet().last_revealed_index(KeychainKind::External), 4u);
    for (std::size_t i = 0; i < 3; ++i) network.service(i).forget_inventions();
    const std::uint64_t before = total_calls(network, std::string(HISTORY));
    const std::uint64_t statuses_before = total_calls(network, "blockchain.scripthash.subscribe");
    ASSERT_TRUE(sync_wallet(*reopened).has_value());
    EXPECT_EQ(total_calls(network, "blockchain.scripthash.subscribe") - statuses_before, 59u + 55u);
    // The made-up payments were never kept, so every status is that of the
    // history held, and no history is asked for.
    EXPECT_EQ(total_calls(network, std::string(HISTORY)) - before, 0u);
    EXPECT_EQ(reopened->wallet().transactions().size(), 6u);
    EXPECT_EQ(reopened->wallet().balance().confirmed, confirmed);
}

// A made-up unconfirmed payment of about `bytes` bytes to `to`.
btc::Transaction made_up_large_payment(const btc::Script& to, std::uint32_t serial, std::size_t bytes) {
    btc::Transaction tx = made_up_payment(to, 0);
    tx.input[0].script_sig = {0x04, static_cast<std::uint8_t>(serial), static_cast<std::uint8_t>(serial >> 8),
                              static_cast<std::uint8_t>(serial >> 16), static_cast<std::uint8_t>(serial >> 24)};
    btc::Script data(bytes, 0x00);
    data[0] = 0x6a;  // OP_RETURN
    tx.output.push_back({0, std::move(data)});
    return tx;
}

// A server that knows the wallet's public keys makes up 4 MB of new
// unconfirmed payments to its receive address before every sync. Kept, they
// would outgrow the 32 MiB file within a few syncs, and no save, not even
// that of a signed payment, would succeed again. The wallet keeps no more
// than its room for unconfirmed transactions, and lets go of those no server
// reports any more; the honest pending payment stays throughout.
TEST(HostileSync, MadeUpUnconfirmedPaymentsSyncAfterSyncLeaveTheFileBoundedAndTheWalletSaving) {
    testing::TestNetwork network(LARGE_REPLY_TIMEOUT);
    testing::TempDir dir;
    auto& chain = network.chain();
    auto session = new_wallet(dir, 20);
    const btc::Script receive = script_at(session, KeychainKind::External, 0);
    chain.fund(receive, 10'000);
    chain.mine();
    const btc::Hash256 honest = chain.fund(script_at(session, KeychainKind::External, 1), 20'000);
    ASSERT_TRUE(sync_wallet(session).has_value());
    const auto base_size = std::filesystem::file_size(session.wallet_path);

    constexpr int SYNCS = 8;
    constexpr int PER_SYNC = 40;
    constexpr std::size_t BYTES = 100'000;
    std::uintmax_t largest = 0;
    for (int sync = 0; sync < SYNCS; ++sync) {
        SCOPED_TRACE(sync);
        for (std::size_t i = 0; i < 3; ++i) {
            network.service(i).forget_inventions();
            for (int n = 0; n < PER_SYNC; ++n)
                network.service(i).invent(
                    receive, made_up_large_payment(receive, static_cast<std::uint32_t>(sync * PER_SYNC + n), BYTES));
        }
        auto synced = sync_wallet(session);
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
        largest = std::max(largest, std::filesystem::file_size(session.wallet_path));
        bool pending = false;
        std::size_t unconfirmed = 0;
        for (const auto& tx : session.wallet().transactions()) {
            pending = pending || tx.txid == honest;
            if (!tx.position.confirmed()) ++unconfirmed;
        }
        EXPECT_TRUE(pending);
        // 2 MiB of unconfirmed transactions at most: the honest one and 20 of 100 kB.
        EXPECT_EQ(unconfirmed, 21u);
        ASSERT_TRUE(save_wallet_file(session).has_value());
    }
    EXPECT_LT(largest, base_size + 5'000'000);

    // Honest again: what was made up is let go of, in the file too.
    for (std::size_t i = 0; i < 3; ++i) network.service(i).forget_inventions();
    ASSERT_TRUE(sync_wallet(session).has_value());
    EXPECT_EQ(session.wallet().transactions().size(), 2u);
    EXPECT_EQ(session.vault.changes.tx_graph.txs.size(), 2u);
    EXPECT_LT(std::filesystem::file_size(session.wallet_path), base_size + 1'000);
    const std::filesystem::path path = session.wallet_path;
    drop_wallet_session(session);
    auto reopened = open_wallet_file(path, PASSWORD);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
    EXPECT_EQ(reopened->wallet().transactions().size(), 2u);
    EXPECT_EQ(reopened->wallet().balance().confirmed, 10'000u);
    EXPECT_EQ(reopened->wallet().balance().untrusted_pending, 20'000u);
}

// Answers built to cost memory, each line within the line cap: the sync
// fails, nothing is saved and nothing changes; or, for noise within every
// bound, the sync succeeds all the same. (bench/hostile_memory.sh measures
// the peak memory of each.)
struct CostlyAnswers {
    const char* name;
    std::function<void(test::ProtocolFaults&)> lie;
    bool fails = true;
};

void PrintTo(const CostlyAnswers& answers, std::ostream* out) { *out << answers.name; }

class HostileAnswers : public ::testing::TestWithParam<CostlyAnswers> {};

TEST_P(HostileAnswers, EitherFailTheSyncChangingNothingOrAreBorne) {
    const CostlyAnswers& c = GetParam();
    testing::TestNetwork network(LARGE_REPLY_TIMEOUT);
    testing::TempDir dir;
    auto session = new_wallet(dir, 20);
    network.chain().fund(script_at(session, KeychainKind::External, 0), 10'000);
    network.chain().mine();
    const Bytes stored = read_wallet_file_limited(session.wallet_path).value();
    network.on_all(c.lie);
    auto synced = sync_wallet(session);
    if (!c.fails) {
        EXPECT_TRUE(synced.has_value()) << synced.error().text();
        EXPECT_EQ(session.wallet().balance().confirmed, 10'000u);
        return;
    }
    EXPECT_FALSE(synced.has_value());
    EXPECT_EQ(read_wallet_file_limited(session.wallet_path).value(), stored);
    EXPECT_TRUE(session.wallet().transactions().empty());
    EXPECT_EQ(session.wallet().last_revealed_index(KeychainKind::External), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    MadeToExhaustMemory, HostileAnswers,
    ::testing::Values(CostlyAnswers{"HistoriesOf5000MadeUpTransactionsPerScript",
                                    [](auto& f) { f.huge_history = 5'000; }},
                      CostlyAnswers{"HistoriesOf2000BatchAfterBatch", [](auto& f) { f.huge_history = 2'000; }},
                      CostlyAnswers{"ThreeHundredMadeUpTransactionsOf80kB",
                                    [](auto& f) {
                                        f.huge_transaction_bytes = 80'000;
                                        f.huge_transaction_scripts = 300;
                                    }},
                      // Together over the byte cap of one batch: asked again one at a time.
                      CostlyAnswers{"TwoMadeUpTransactionsOf3MB",
                                    [](auto& f) {
                                        f.huge_transaction_bytes = 3'000'000;
                                        f.huge_transaction_scripts = 2;
                                    },
                                    false},
                      // One alone over it.
                      CostlyAnswers{"AMadeUpTransactionOf4500kB",
                                    [](auto& f) {
                                        f.huge_transaction_bytes = 4'500'000;
                                        f.huge_transaction_scripts = 1;
                                    }},
                      CostlyAnswers{"NotificationsOf8kBWithinTheCap",
                                    [](auto& f) {
                                        f.junk_notifications = 200;
                                        f.junk_notification_bytes = 8'000;
                                    },
                                    false},
                      CostlyAnswers{"NotificationsOf100kBPastIt",
                                    [](auto& f) {
                                        f.junk_notifications = 100;
                                        f.junk_notification_bytes = 100'000;
                                    }}),
    [](const ::testing::TestParamInfo<CostlyAnswers>& info) { return std::string(info.param.name); });

// Every server holds each reply back just under the time-out, which no single
// request's time-out catches: the attempt's allowance, grown from the work
// asked, ends it. Without it the three attempts would take about two minutes.
TEST(HostileSync, AServerAnsweringJustInsideEachTimeOutCannotHoldTheSync) {
    testing::TestNetwork network(1000ms);
    network.set_sync_allowance({2000ms, 5ms, 5ms, 10'000ms});
    testing::TempDir dir;
    auto session = new_wallet(dir, 50);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(session.wallet().reveal_next_address(KeychainKind::External));
    network.chain().fund(script_at(session, KeychainKind::External, 0), 10'000);
    network.chain().mine();
    for (std::size_t i = 0; i < 3; ++i) network.server(i).set_reply_delay(800ms);

    const auto started = std::chrono::steady_clock::now();
    auto synced = sync_wallet(session);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().text(), std::string(electrum::ALL_ATTEMPTS_ERRORED));
    // About ten seconds; the bound only tells a deadline from none.
    EXPECT_LT(elapsed, 60s);
    // A whole scan asks about 2 × (201 + 250) scripts, 20 a request; each
    // attempt got through a handful of requests.
    EXPECT_LT(total_calls(network, std::string(HISTORY)), 3u * 20u * 8u);
    EXPECT_TRUE(session.wallet().transactions().empty());
}

}  // namespace
}  // namespace orvane
