#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "core/sync.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

using wallet::KeychainKind;

constexpr std::string_view PHRASE = testing::TEST_PHRASE;
constexpr std::string_view PASSWORD = "correct horse battery";
constexpr std::string_view GET_TRANSACTION = "\"blockchain.transaction.get\"";
constexpr std::string_view GET_MERKLE = "\"blockchain.transaction.get_merkle\"";

std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// The transactions asked for by each request line of a sync, split into the
// fetch of the tip's coinbase and the wallet's transactions (before the
// merkle proofs) and the fetch of their parents (after).
class TransactionRequests {
public:
    void record(const std::string& line, const std::string& marked_txid) {
        std::lock_guard lock(mutex_);
        if (occurrences(line, GET_MERKLE) > 0) after_proofs_ = true;
        const std::size_t count = occurrences(line, GET_TRANSACTION);
        if (count == 0) return;
        (after_proofs_ ? parents_ : wallet_).push_back(count);
        if (!after_proofs_ && line.find(marked_txid) != std::string::npos) marked_line_ = wallet_.size() - 1;
    }
    std::vector<std::size_t> wallet() {
        std::lock_guard lock(mutex_);
        return wallet_;
    }
    std::vector<std::size_t> parents() {
        std::lock_guard lock(mutex_);
        return parents_;
    }
    std::optional<std::size_t> marked_line() {
        std::lock_guard lock(mutex_);
        return marked_line_;
    }

private:
    std::mutex mutex_;
    bool after_proofs_ = false;
    std::vector<std::size_t> wallet_;
    std::vector<std::size_t> parents_;
    std::optional<std::size_t> marked_line_;
};

// 120 small payments, then a transaction of about 100 kB paying the wallet
// whose txid sorts before theirs, so that it is fetched in the first batch.
TEST(ElectrumBatches, TransactionBatchesGrowAfterSmallTransactionsAndShrinkAfterALargeOne) {
    testing::TestNetwork network;
    testing::TempDir dir;
    auto& chain = network.chain();
    auto session = create_seed_wallet(dir / "w.orvane", PASSWORD, PHRASE, 20).value();
    std::vector<btc::Hash256> small;
    for (std::uint32_t i = 0; i < 120; ++i)
        small.push_back(chain.fund(session.wallet().peek_address(KeychainKind::External, i).value(), 10'000 + i));
    chain.mine();

    TransactionRequests requests;
    network.set_request_hook(0, [&requests](const std::string& line) { requests.record(line, "none"); });
    ASSERT_TRUE(sync_wallet(session).has_value());
    // The tip's coinbase, which proves its height, then 50; small
    // transactions let the rest come in one batch.
    EXPECT_EQ(requests.wallet(), (std::vector<std::size_t>{1, 50, 70}));
    EXPECT_EQ(requests.parents().size(), 1u);
    EXPECT_EQ(session.wallet().transactions().size(), 120u);

    // The large transaction spends a faucet output and carries a large
    // script, whose data is varied until its txid sorts first.
    const auto smallest = *std::min_element(small.begin(), small.end());
    const btc::Hash256 faucet_coin = chain.fund(test::MiniChain::FAUCET_SCRIPT, 100'000);
    btc::Transaction large;
    large.version = 2;
    large.input.push_back(btc::TxIn{{faucet_coin, 0}, {}, 0xfffffffd, {}});
    large.output.push_back({50'000, session.wallet().peek_address(KeychainKind::External, 120).value()});
    btc::Script data(100'000, 0x00);
    data[0] = 0x6a;  // OP_RETURN
    large.output.push_back({0, data});
    for (std::uint32_t serial = 0; btc::txid(large) >= smallest; ++serial)
        for (int i = 0; i < 4; ++i) large.output[1].script_pubkey[1 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    const auto large_txid = chain.broadcast(btc::encode_transaction(large));
    ASSERT_TRUE(large_txid.has_value()) << large_txid.error().text();

    // A fresh copy of the wallet that has seen none of them.
    auto fresh = create_seed_wallet(dir / "fresh.orvane", PASSWORD, PHRASE, 20).value();
    TransactionRequests again;
    const std::string marked = large_txid->to_display_hex();
    for (std::size_t i = 0; i < 3; ++i)
        network.set_request_hook(i, [&again, marked](const std::string& line) { again.record(line, marked); });
    auto synced = sync_wallet(fresh);
    ASSERT_TRUE(synced.has_value()) << synced.error().text();
    EXPECT_EQ(fresh.wallet().transactions().size(), 121u);
    // After a 100 kB transaction, two at a time keep a reply near 500 kB.
    const auto lines = again.wallet();
    ASSERT_EQ(again.marked_line(), 1u);
    std::vector<std::size_t> expected{1, 50};
    for (int i = 0; i < 35; ++i) expected.push_back(2);
    expected.push_back(1);
    EXPECT_EQ(lines, expected);
}

// Fifty payments of 85 kB each: their answers together are over the byte
// cap of one request (8 MiB), so the batch is asked again in halves.
TEST(ElectrumBatches, ABatchAnsweredOverTheByteCapIsAskedAgainInHalves) {
    // Answers of megabytes take a while to make and read in a sanitised build.
    testing::TestNetwork network(std::chrono::seconds(20));
    testing::TempDir dir;
    auto& chain = network.chain();
    auto session = create_seed_wallet(dir / "w.orvane", PASSWORD, PHRASE, 20).value();
    chain.mine();
    const btc::Hash256 coinbase = chain.block_transactions(chain.tip_height()).front();
    btc::Script data(85'000, 0x00);
    data[0] = 0x6a;  // OP_RETURN
    for (std::uint32_t vout = 0; vout < 50; ++vout) {
        btc::Transaction large;
        large.version = 2;
        large.input.push_back(btc::TxIn{{coinbase, vout}, {}, 0xfffffffd, {}});
        large.output.push_back({10'000 + vout, session.wallet().peek_address(KeychainKind::External, 0).value()});
        large.output.push_back({0, data});
        ASSERT_TRUE(chain.broadcast(btc::encode_transaction(large)).has_value());
    }
    chain.mine();

    TransactionRequests requests;
    for (std::size_t i = 0; i < 3; ++i)
        network.set_request_hook(i, [&requests](const std::string& line) { requests.record(line, "none"); });
    auto synced = sync_wallet(session);
    ASSERT_TRUE(synced.has_value()) << synced.error().text();
    EXPECT_EQ(session.wallet().transactions().size(), 50u);
    EXPECT_EQ(session.wallet().balance().confirmed, 50u * 10'000u + 49u * 50u / 2u);
    EXPECT_EQ(requests.wallet(), (std::vector<std::size_t>{1, 50, 25, 25}));
    EXPECT_EQ(network.server(0).connections() + network.server(1).connections() + network.server(2).connections(), 1u);
}

// The client's socket, found among this process's descriptors by its peer.
int client_socket_to(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) continue;
        if (ntohs(peer.sin_port) == port) return fd;
    }
    return -1;
}

TEST(ElectrumBatches, RequestsAreSentWithoutWaitingForAcknowledgements) {
    // A batch larger than one TLS record must not wait a round trip for the
    // server to acknowledge the first record.
    testing::TestNetwork network;
    auto connection = connect_electrum(50);
    ASSERT_TRUE(connection.has_value());
    const int fd = client_socket_to(network.server(0).port());
    ASSERT_GE(fd, 0);
    int no_delay = 0;
    socklen_t length = sizeof no_delay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
    EXPECT_EQ(no_delay, 1);
}

}  // namespace
}  // namespace orvane
