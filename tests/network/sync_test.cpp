#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "core/sync.hpp"
#include "core/wallet_file.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using wallet::KeychainKind;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view PHRASE = testing::TEST_PHRASE;
constexpr std::string_view PASSWORD = "correct horse battery";
constexpr std::string_view DEPTH_MESSAGE = "Глубина восстановления: от 20 до 10000 адресов";
constexpr std::string_view NO_NETWORK =
    "Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.";
constexpr std::string_view HISTORY = "blockchain.scripthash.get_history";

WalletSession new_wallet(const testing::TempDir& dir, std::uint64_t gap = 50) {
    auto session = create_seed_wallet(dir / "w.orvane", PASSWORD, PHRASE, gap);
    if (!session) ADD_FAILURE() << session.error().text();
    return std::move(session.value());
}

WalletSession reopen(WalletSession& session) {
    fs::path path = session.wallet_path;
    drop_wallet_session(session);
    auto reopened = open_wallet_file(path, PASSWORD);
    if (!reopened) ADD_FAILURE() << reopened.error().text();
    return std::move(reopened.value());
}

btc::Script script_at(const WalletSession& session, KeychainKind kind, std::uint32_t index) {
    return session.wallet().peek_address(kind, index).value();
}

void reveal_to(WalletSession& session, KeychainKind kind, std::uint32_t index) {
    for (auto last = session.wallet().last_revealed_index(kind); !last || *last < index;
         last = session.wallet().last_revealed_index(kind))
        ASSERT_TRUE(session.wallet().reveal_next_address(kind).has_value());
}

// What a synchronisation may change, in a form that compares and prints.
struct WalletState {
    std::uint64_t confirmed = 0;
    std::uint64_t trusted_pending = 0;
    std::uint64_t untrusted_pending = 0;
    std::uint64_t immature = 0;
    std::map<btc::Hash256, std::optional<std::uint32_t>> history;  // txid -> confirmation height
    std::optional<std::uint32_t> receive;
    std::optional<std::uint32_t> change;
    std::uint64_t last_sync = 0;
    bool operator==(const WalletState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const WalletState& state) {
    out << "{confirmed " << state.confirmed << ", trusted pending " << state.trusted_pending << ", untrusted pending "
        << state.untrusted_pending << ", immature " << state.immature << ", receive "
        << (state.receive ? std::to_string(*state.receive) : "none") << ", change "
        << (state.change ? std::to_string(*state.change) : "none") << ", last sync " << state.last_sync << ", history:";
    for (const auto& [txid, height] : state.history)
        out << " " << txid.to_display_hex().substr(0, 8) << "@" << (height ? std::to_string(*height) : "mempool");
    return out << "}";
}

WalletState state_of(const WalletSession& session) {
    WalletState state;
    const auto balance = session.wallet().balance();
    state.confirmed = balance.confirmed;
    state.trusted_pending = balance.trusted_pending;
    state.untrusted_pending = balance.untrusted_pending;
    state.immature = balance.immature;
    for (const auto& tx : session.wallet().transactions()) {
        state.history[tx.txid] =
            tx.position.anchor ? std::optional<std::uint32_t>(tx.position.anchor->block_id.height) : std::nullopt;
    }
    state.receive = session.wallet().last_revealed_index(KeychainKind::External);
    state.change = session.wallet().last_revealed_index(KeychainKind::Internal);
    state.last_sync = session.vault.last_sync;
    return state;
}

Bytes file_bytes(const WalletSession& session) { return read_wallet_file_limited(session.wallet_path).value(); }

std::uint64_t total_calls(testing::TestNetwork& network, const std::string& method) {
    std::uint64_t calls = 0;
    for (std::size_t i = 0; i < 3; ++i) calls += network.service(i).calls(method);
    return calls;
}

std::uint64_t total_connections(testing::TestNetwork& network) {
    return network.server(0).connections() + network.server(1).connections() + network.server(2).connections();
}

// Counts how often a file is replaced: every save renames a finished
// temporary file over it.
class ReplaceCounter {
public:
    explicit ReplaceCounter(const fs::path& file) : name_(file.filename().string()) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO), 0);
    }
    ~ReplaceCounter() { ::close(fd_); }
    ReplaceCounter(const ReplaceCounter&) = delete;
    ReplaceCounter& operator=(const ReplaceCounter&) = delete;

    int count() {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name_ == event->name) ++count_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count_;
    }

private:
    std::string name_;
    int fd_ = -1;
    int count_ = 0;
};

// A wall-clock bound that only guards against a hang; no test here measures
// speed. Far above what a sync takes in a sanitised build sharing a loaded
// machine (tens of thousands of made-up histories among them), and below the
// ten minutes a reply that never comes is held back.
constexpr auto HANG_GUARD = std::chrono::seconds(300);

[[nodiscard]] Result<void> sync_guarded(WalletSession& session) {
    const auto start = std::chrono::steady_clock::now();
    auto synced = sync_wallet(session);
    EXPECT_LT(std::chrono::steady_clock::now() - start, HANG_GUARD);
    return synced;
}

bool asks(const std::string& line, std::string_view method) { return line.find(method) != std::string::npos; }

TEST(SyncWallet, FindsConfirmedAndPendingPaymentsAndSavesWhatReopens) {
    testing::TestNetwork network;
    testing::TempDir dir;
    auto& chain = network.chain();
    WalletState synced;
    {
        auto session = new_wallet(dir, 50);
        const auto r0 = chain.fund(script_at(session, KeychainKind::External, 0), 100'000);
        const auto c3 = chain.fund(script_at(session, KeychainKind::Internal, 3), 40'000);
        chain.mine();
        const auto r7 = chain.fund(script_at(session, KeychainKind::External, 7), 200'000);
        chain.mine(2);
        // Index 55 lies within the depth of 50 past index 7.
        const auto r55 = chain.fund(script_at(session, KeychainKind::External, 55), 300'000);
        // 51 past the last used address: beyond the depth of a fresh wallet.
        chain.fund(script_at(session, KeychainKind::External, 106), 1'000'000);

        const std::uint64_t before = unix_now();
        auto result = sync_guarded(session);
        const std::uint64_t after = unix_now();
        ASSERT_TRUE(result.has_value()) << result.error().text();

        synced = state_of(session);
        EXPECT_EQ(synced.confirmed, 340'000u);
        EXPECT_EQ(synced.untrusted_pending, 300'000u);
        EXPECT_EQ(synced.trusted_pending, 0u);
        EXPECT_EQ(synced.immature, 0u);
        EXPECT_EQ(synced.receive, 55u);
        EXPECT_EQ(synced.change, 3u);
        const std::map<btc::Hash256, std::optional<std::uint32_t>> history = {{r0, chain.confirmation_height(r0)},
                                                                              {c3, chain.confirmation_height(c3)},
                                                                              {r7, chain.confirmation_height(r7)},
                                                                              {r55, std::nullopt}};
        EXPECT_EQ(synced.history, history);
        EXPECT_NE(chain.confirmation_height(r0), chain.confirmation_height(r7));

        // Confirmations name the server's blocks; the pending payment was seen during the sync.
        for (const auto& tx : session.wallet().transactions()) {
            if (tx.position.anchor) {
                EXPECT_EQ(tx.position.anchor->block_id.hash, chain.block_hash(tx.position.anchor->block_id.height));
            } else {
                ASSERT_TRUE(tx.position.last_seen.has_value());
                EXPECT_GE(*tx.position.last_seen, before);
                EXPECT_LE(*tx.position.last_seen, after);
            }
        }
        EXPECT_EQ(session.wallet().local_chain().tip().height, chain.tip_height());
        EXPECT_EQ(session.wallet().local_chain().tip().hash, chain.block_hash(chain.tip_height()));
        EXPECT_GE(synced.last_sync, before);
        EXPECT_LE(synced.last_sync, after);
        EXPECT_TRUE(session.wallet().staged().empty()) << "everything found was saved";

        auto reopened = reopen(session);
        EXPECT_EQ(state_of(reopened), synced);
        EXPECT_EQ(reopened.wallet().local_chain().tip().hash, chain.block_hash(chain.tip_height()));
    }
}

TEST(SyncWallet, StopGapIsTheDepthPlusTheHighestRevealedIndex) {
    testing::TestNetwork network;
    testing::TempDir dir;
    auto& chain = network.chain();
    auto session = new_wallet(dir, 50);
    reveal_to(session, KeychainKind::External, 7);
    reveal_to(session, KeychainKind::Internal, 3);
    chain.fund(script_at(session, KeychainKind::External, 0), 10'000);
    chain.fund(script_at(session, KeychainKind::External, 58), 20'000);
    chain.mine();

    // Stop gap 57: after the payment at index 0 the scan reads indices 1..57
    // of the receive chain and stops, and reads 0..56 of the change chain.
    ASSERT_TRUE(sync_guarded(session).has_value());
    EXPECT_EQ(total_calls(network, std::string(HISTORY)), 58u + 57u);
    EXPECT_EQ(state_of(session).confirmed, 10'000u);
    EXPECT_EQ(state_of(session).receive, 7u);

    // A payment at index 57 is within reach, and from there so is 58.
    chain.fund(script_at(session, KeychainKind::External, 57), 30'000);
    chain.mine();
    ASSERT_TRUE(sync_guarded(session).has_value());
    EXPECT_EQ(state_of(session).confirmed, 60'000u);
    EXPECT_EQ(state_of(session).receive, 58u);
    EXPECT_EQ(state_of(session).change, 3u);

    // The higher of the two keychains counts: change revealed to 80 makes
    // the stop gap 130, so receive is read to 58 + 130 and change to 129.
    reveal_to(session, KeychainKind::Internal, 80);
    // The wallet holds histories now, so the scripts are asked for their
    // statuses, and as nothing changed, for nothing more.
    const std::uint64_t before = total_calls(network, std::string(HISTORY));
    const std::uint64_t statuses_before = total_calls(network, "blockchain.scripthash.subscribe");
    ASSERT_TRUE(sync_guarded(session).has_value());
    EXPECT_EQ(total_calls(network, "blockchain.scripthash.subscribe") - statuses_before, 189u + 130u);
    EXPECT_EQ(total_calls(network, std::string(HISTORY)) - before, 0u);
}

TEST(SyncWallet, AStoredDepthOutOfRangeOpensButRefusesSyncAndFees) {
    testing::TestNetwork network;
    testing::TempDir dir;
    fs::path path;
    {
        auto session = new_wallet(dir, 50);
        session.vault.settings.gap = 19;
        ASSERT_TRUE(save_wallet_file(session).has_value());
        path = session.wallet_path;
    }
    auto opened = open_wallet_file(path, PASSWORD);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    EXPECT_EQ(opened->vault.settings.gap, 19u);
    const Bytes stored = file_bytes(*opened);
    const WalletState state = state_of(*opened);

    for (std::uint64_t gap : {19ull, 10001ull, 0ull}) {
        SCOPED_TRACE(gap);
        opened->vault.settings.gap = gap;
        auto synced = sync_guarded(*opened);
        ASSERT_FALSE(synced.has_value());
        EXPECT_EQ(synced.error().text(), DEPTH_MESSAGE);
        auto fees = fetch_fee_suggestions(*opened);
        ASSERT_FALSE(fees.has_value());
        EXPECT_EQ(fees.error().text(), DEPTH_MESSAGE);
    }
    EXPECT_EQ(total_connections(network), 0u) << "no server is contacted";
    EXPECT_EQ(file_bytes(*opened), stored);
    EXPECT_EQ(state_of(*opened), state);

    opened->vault.settings.gap = 20;
    EXPECT_TRUE(sync_guarded(*opened).has_value());
    EXPECT_GT(opened->vault.last_sync, 0u);
}

TEST(SyncWallet, TwoFailedAttemptsThenASuccessSaveOnce) {
    testing::TestNetwork network;
    testing::TempDir dir;
    auto& chain = network.chain();
    auto session = new_wallet(dir, 20);

    // Attempts 1 and 2 start at servers 0 and 1, which pass the chain check
    // and then break the connection in the middle of the first history reply.
    for (std::size_t i : {0u, 1u}) {
        network.set_request_hook(i, [&network, i](const std::string& line) {
            network.server(i).set_fault(asks(line, HISTORY) ? test::TransportFault::close_mid_reply
                                                            : test::TransportFault::none);
        });
    }
    chain.fund(script_at(session, KeychainKind::External, 0), 10'000);
    chain.mine();
    {
        ReplaceCounter saves(session.wallet_path);
        auto synced = sync_guarded(session);
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
        EXPECT_EQ(saves.count(), 1);
        EXPECT_EQ(state_of(session).confirmed, 10'000u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(network.server(i).connections(), 1u) << i;
        // One round trip of history requests each (a batch of 20 of either
        // keychain, sent together), whose first reply broke off before the
        // server read the second batch.
        EXPECT_EQ(network.service(0).calls(std::string(HISTORY)), 20u);
        EXPECT_EQ(network.service(1).calls(std::string(HISTORY)), 20u);
    }

    // Now the first two attempts find no server at all: every server answers
    // the chain check for another network until six checks have been made.
    for (std::size_t i = 0; i < 3; ++i) network.set_request_hook(i, {});
    for (std::size_t i = 0; i < 3; ++i) network.server(i).set_fault(test::TransportFault::none);
    auto checks = std::make_shared<std::atomic<int>>(0);
    for (std::size_t i = 0; i < 3; ++i) {
        network.set_request_hook(i, [&network, i, checks](const std::string& line) {
            if (asks(line, "blockchain.block.header") && asks(line, "[0]"))
                network.service(i).faults().testnet_genesis = ++*checks <= 6;
        });
    }
    chain.fund(script_at(session, KeychainKind::External, 1), 20'000);
    {
        ReplaceCounter saves(session.wallet_path);
        const std::uint64_t connections = total_connections(network);
        auto synced = sync_guarded(session);
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
        EXPECT_EQ(saves.count(), 1);
        EXPECT_EQ(total_connections(network) - connections, 7u);
        EXPECT_EQ(state_of(session).untrusted_pending, 20'000u);
    }
}

TEST(SyncWallet, AfterThreeFailedAttemptsTheThirdErrorIsReturned) {
    testing::TestNetwork network;
    testing::TempDir dir;
    auto& chain = network.chain();
    auto session = new_wallet(dir, 20);
    chain.fund(script_at(session, KeychainKind::External, 0), 10'000);
    chain.mine();
    const Bytes stored = file_bytes(session);
    const WalletState state = state_of(session);

    // Each attempt meets a server that fails in its own way; only the last
    // one's error is reported.
    network.service(0).faults().wrong_merkle = true;
    network.service(1).faults().wrong_txid = true;
    network.set_request_hook(
        2, [&network](const std::string& line) { network.service(2).faults().malformed_json = asks(line, HISTORY); });
    {
        ReplaceCounter saves(session.wallet_path);
        auto synced = sync_guarded(session);
        ASSERT_FALSE(synced.has_value());
        EXPECT_EQ(synced.error().text(), std::string(electrum::ALL_ATTEMPTS_ERRORED));
        EXPECT_EQ(saves.count(), 0);
    }
    EXPECT_GT(network.service(0).calls("blockchain.transaction.get_merkle"), 0u) << "attempt 1 met its lie";
    EXPECT_GT(network.service(1).calls("blockchain.transaction.get"), 0u) << "attempt 2 met its lie";
    EXPECT_EQ(network.service(1).calls("blockchain.transaction.get_merkle"), 0u);
    EXPECT_EQ(file_bytes(session), stored);
    EXPECT_EQ(state_of(session), state);

    // The order of the lies decides the message: now the third attempt
    // starts at server 1 and is told another transaction, first of all for
    // the coinbase that proves the tip.
    ELECTRUM_SERVER_CURSOR = 2;
    auto synced = sync_guarded(session);
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().text(), "the server could not prove its tip height " + std::to_string(chain.tip_height()) +
                                         ": the server sent another transaction for the coinbase");

    // With no server reachable, each of the three attempts walks all three.
    for (std::size_t i = 0; i < 3; ++i) network.server(i).set_fault(test::TransportFault::refuse);
    const std::uint64_t connections = total_connections(network);
    synced = sync_guarded(session);
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(synced.error().text(), NO_NETWORK);
    EXPECT_EQ(total_connections(network) - connections, 9u);
    EXPECT_EQ(file_bytes(session), stored);
    EXPECT_EQ(state_of(session), state);
}

TEST(SyncWallet, LyingServersNeitherConfirmNorCorruptNorHang) {
    testing::TestNetwork network(std::chrono::milliseconds(1000));
    testing::TempDir dir;
    auto& chain = network.chain();
    auto session = new_wallet(dir, 20);
    chain.fund(script_at(session, KeychainKind::External, 0), 10'000);
    chain.mine();
    const auto pending = chain.fund(script_at(session, KeychainKind::External, 1), 20'000);
    ASSERT_TRUE(sync_guarded(session).has_value());
    ASSERT_FALSE(state_of(session).history.at(pending).has_value());

    // The pending payment is mined and a new one arrives: only an honest
    // server can prove the first and report the second.
    chain.mine();
    const auto later = chain.fund(script_at(session, KeychainKind::Internal, 0), 30'000);
    const Bytes stored = file_bytes(session);
    const WalletState state = state_of(session);

    auto on_history = [&network](std::function<void(std::size_t server, bool history)> apply) {
        for (std::size_t i = 0; i < 3; ++i)
            network.set_request_hook(i, [apply, i](const std::string& line) { apply(i, asks(line, HISTORY)); });
    };
    auto heal = [&network] {
        for (std::size_t i = 0; i < 3; ++i) {
            network.set_request_hook(i, {});
            network.server(i).set_fault(test::TransportFault::none);
            network.server(i).set_reply_delay(std::chrono::milliseconds(0));
        }
        network.on_all([](test::ProtocolFaults& faults) {
            faults.wrong_txid = false;
            faults.wrong_merkle = false;
            faults.malformed_json = false;
            faults.history_for_every_script = false;
        });
    };
    const struct {
        const char* lie;
        std::function<void()> apply;
    } lies[] = {
        {"another transaction for a txid", [&] { network.on_all([](auto& f) { f.wrong_txid = true; }); }},
        {"a merkle branch that does not prove", [&] { network.on_all([](auto& f) { f.wrong_merkle = true; }); }},
        {"an oversized history reply",
         [&] {
             on_history([&network](std::size_t i, bool history) {
                 network.server(i).set_fault(history ? test::TransportFault::oversized_reply
                                                     : test::TransportFault::none);
             });
         }},
        {"a history reply that never comes",
         [&] {
             on_history([&network](std::size_t i, bool history) {
                 network.server(i).set_reply_delay(history ? std::chrono::milliseconds(600'000)
                                                           : std::chrono::milliseconds(0));
             });
         }},
        {"malformed JSON for history",
         [&] {
             on_history(
                 [&network](std::size_t i, bool history) { network.service(i).faults().malformed_json = history; });
         }},
    };
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.lie);
        lie.apply();
        ReplaceCounter saves(session.wallet_path);
        auto synced = sync_guarded(session);
        EXPECT_FALSE(synced.has_value());
        EXPECT_EQ(saves.count(), 0);
        EXPECT_EQ(state_of(session), state);
        EXPECT_TRUE(session.wallet().staged().empty());
        EXPECT_EQ(file_bytes(session), stored);
        heal();
    }

    // One liar among three, claiming history for every script: the scan
    // stops at its bound, the attempt fails, and the next attempt, on the
    // next server of the rotation, succeeds.
    const std::size_t liar = ELECTRUM_SERVER_CURSOR % 3;
    network.service(liar).faults().history_for_every_script = true;
    const std::uint64_t histories_asked = network.service(liar).calls(std::string(HISTORY));
    const std::uint64_t transactions_asked = network.service(liar).calls("blockchain.transaction.get");
    {
        ReplaceCounter saves(session.wallet_path);
        auto synced = sync_guarded(session);
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
        EXPECT_EQ(saves.count(), 1);
    }
    EXPECT_GT(network.service(liar).calls(std::string(HISTORY)) - histories_asked, 25'000u);
    // The liar was asked for the coinbase of its tip, and no transaction more.
    EXPECT_EQ(network.service(liar).calls("blockchain.transaction.get"), transactions_asked + 1);
    WalletState honest = state_of(session);
    EXPECT_EQ(honest.history.at(pending), chain.confirmation_height(pending));
    EXPECT_FALSE(honest.history.at(later).has_value());
    EXPECT_EQ(honest.confirmed, 30'000u);
    // Paid to a change address, but by someone else: not the wallet's own
    // change, so not to be spent before it confirms.
    EXPECT_EQ(honest.untrusted_pending, 30'000u);
    EXPECT_EQ(honest.trusted_pending, 0u);
    EXPECT_EQ(honest.history.size(), 3u) << "nothing of the liar's made it in";

    auto reopened = reopen(session);
    EXPECT_EQ(state_of(reopened), honest);
}

TEST(SyncWallet, AServerTricklingItsReplyIsCutOffAndTheNextServerServes) {
    // Server 0 sends its history reply a hundred bytes at a time, never
    // pausing long enough for a single wait to time out.
    testing::TestNetwork network(std::chrono::milliseconds(500));
    testing::TempDir dir;
    auto session = new_wallet(dir, 20);
    network.chain().fund(script_at(session, KeychainKind::External, 0), 10'000);
    network.chain().mine();
    network.set_request_hook(0, [&network](const std::string& line) {
        const bool history = asks(line, HISTORY);
        network.server(0).set_write_piece(history ? 100 : 0);
        network.server(0).set_fault(history ? test::TransportFault::oversized_reply : test::TransportFault::none);
    });
    auto synced = sync_guarded(session);
    ASSERT_TRUE(synced.has_value()) << synced.error().text();
    EXPECT_EQ(network.server(0).connections(), 1u);
    EXPECT_EQ(network.server(1).connections(), 1u);
    EXPECT_EQ(state_of(session).confirmed, 10'000u);
}

TEST(SyncWallet, ASaveErrorIsReturnedAndTheUpdateWaitsInMemory) {
    testing::TestNetwork network;
    testing::TempDir dir;
    auto session = new_wallet(dir, 20);
    network.chain().fund(script_at(session, KeychainKind::External, 0), 10'000);
    network.chain().mine();

    // A folder in the wallet file's place makes the final rename fail.
    fs::rename(session.wallet_path, dir / "aside");
    fs::create_directory(session.wallet_path);
    auto synced = sync_guarded(session);
    ASSERT_FALSE(synced.has_value());
    EXPECT_EQ(state_of(session).confirmed, 10'000u);
    EXPECT_GT(session.vault.last_sync, 0u);

    fs::remove(session.wallet_path);
    fs::rename(dir / "aside", session.wallet_path);
    ASSERT_TRUE(save_wallet_file(session).has_value());
    const WalletState state = state_of(session);
    auto reopened = reopen(session);
    EXPECT_EQ(state_of(reopened), state);
}

}  // namespace
}  // namespace orvane
