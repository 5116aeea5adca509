// Refreshing a wallet that is in step with the chain, over TLS: what the
// servers are asked again, counted by method, after nothing changed, after
// new blocks and payments, and after a reorganisation; and what servers
// lying about the statuses of scripts can make of a refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "core/sync.hpp"
#include "core/wallet_file.hpp"
#include "orvane/electrum/client.hpp"
#include "orvane/json/value.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

using wallet::KeychainKind;

constexpr std::string_view PASSWORD = "correct horse battery";
constexpr std::string_view HISTORY = "blockchain.scripthash.get_history";
constexpr std::string_view STATUS = "blockchain.scripthash.subscribe";
constexpr std::string_view TRANSACTION = "blockchain.transaction.get";
constexpr std::string_view MERKLE = "blockchain.transaction.get_merkle";
constexpr std::string_view HEADER = "blockchain.block.header";
constexpr std::string_view TIP = "blockchain.headers.subscribe";
constexpr std::string_view POSITION = "blockchain.transaction.id_from_pos";

// Every request the three servers receive, by method, with its parameters
// as compact JSON.
class RequestLog {
public:
    explicit RequestLog(testing::TestNetwork& network) {
        for (std::size_t i = 0; i < 3; ++i)
            network.set_request_hook(i, [this](const std::string& line) { take(line); });
    }

    std::vector<std::string> params(std::string_view method) {
        std::lock_guard lock(mutex_);
        return requests_[std::string(method)];
    }
    std::size_t count(std::string_view method) { return params(method).size(); }
    // Request lines (round trips) asking for the method.
    std::size_t lines_asking(std::string_view method) {
        std::lock_guard lock(mutex_);
        return lines_[std::string(method)];
    }
    std::size_t lines() {
        std::lock_guard lock(mutex_);
        return all_lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        requests_.clear();
        lines_.clear();
        all_lines_ = 0;
    }

private:
    void take(const std::string& line) {
        auto parsed = json::parse_value(line);
        ASSERT_TRUE(parsed.has_value()) << line;
        std::vector<const json::Value*> calls;
        if (const auto* batch = parsed->as_array()) {
            for (const auto& call : *batch) calls.push_back(&call);
        } else {
            calls.push_back(&*parsed);
        }
        std::lock_guard lock(mutex_);
        ++all_lines_;
        std::set<std::string> methods;
        for (const json::Value* call : calls) {
            const std::string method = *call->find("method")->as_string();
            requests_[method].push_back(json::to_string(*call->find("params")));
            methods.insert(method);
        }
        for (const auto& method : methods) ++lines_[method];
    }

    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> requests_;
    std::map<std::string, std::size_t> lines_;
    std::size_t all_lines_ = 0;
};

std::string merkle_params(const btc::Hash256& txid, std::uint32_t height) {
    return "[\"" + txid.to_display_hex() + "\"," + std::to_string(height) + "]";
}

std::string transaction_params(const btc::Hash256& txid) { return "[\"" + txid.to_display_hex() + "\"]"; }

// What proves the tip's height: the txid and branch at position 0 of its
// block, then that coinbase.
std::vector<std::string> tip_proof_params(test::MiniChain& chain) {
    return {"[" + std::to_string(chain.tip_height()) + ",0,true]"};
}
std::string tip_coinbase_params(test::MiniChain& chain) {
    return transaction_params(chain.block_transactions(chain.tip_height()).front());
}

struct Refreshed {
    testing::TestNetwork network;
    testing::TempDir dir;
    WalletSession session;
    RequestLog log{network};

    Refreshed() : session(create_seed_wallet(dir / "w.orvane", PASSWORD, testing::TEST_PHRASE, 20).value()) {}

    btc::Script receive(std::uint32_t index) const {
        return session.wallet().peek_address(KeychainKind::External, index).value();
    }
    void sync() {
        log.clear();
        auto synced = sync_wallet(session);
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
    }
    std::map<btc::Hash256, std::optional<std::uint32_t>> history() const {
        std::map<btc::Hash256, std::optional<std::uint32_t>> heights;
        for (const auto& tx : session.wallet().transactions())
            heights[tx.txid] = tx.position.anchor ? std::optional(tx.position.anchor->block_id.height) : std::nullopt;
        return heights;
    }
};

std::uint64_t flights(testing::TestNetwork& network) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < 3; ++i) total += network.server(i).flights();
    return total;
}

TEST(Refresh, AnUnchangedWalletIsAskedForTheTipAndItsStatusesAlone) {
    Refreshed w;
    auto& chain = w.network.chain();
    chain.fund(w.receive(0), 10'000);
    chain.mine();
    chain.fund(w.receive(1), 20'000);
    chain.fund(w.session.wallet().peek_address(KeychainKind::Internal, 0).value(), 30'000);
    chain.mine();
    // Two payments to one script in one block, whose order there the wallet
    // does not keep; a pending one whose parent the wallet does not hold
    // (so it cannot tell whether the server lists it at 0 or -1); and two
    // pending ones to one script, the second spending the first's change
    // (-1).
    chain.fund(w.receive(3), 1'000);
    chain.fund(w.receive(3), 2'000);
    chain.mine();
    chain.fund(w.receive(2), 40'000);
    chain.fund(w.receive(4), 3'000);
    chain.fund(w.receive(4), 4'000);
    w.sync();
    const auto history = w.history();
    const auto balance = w.session.wallet().balance();

    // Replies held back a little, so that requests sent together reach the
    // server together however loaded the machine: what counts is whether
    // the client waits between them, not how long.
    for (std::size_t i = 0; i < 3; ++i) w.network.server(i).set_reply_delay(std::chrono::milliseconds(100));
    const std::uint64_t flights_before = flights(w.network);
    w.sync();
    // The one transaction is the tip's coinbase, which proves its height.
    EXPECT_EQ(w.log.params(TRANSACTION), (std::vector<std::string>{tip_coinbase_params(chain)}));
    EXPECT_EQ(w.log.params(POSITION), tip_proof_params(chain));
    EXPECT_EQ(w.log.count(MERKLE), 0u);
    EXPECT_EQ(w.log.count(HISTORY), 0u);
    // The one header is the connection's check of the chain's genesis block.
    EXPECT_EQ(w.log.params(HEADER), (std::vector<std::string>{"[0]"}));
    EXPECT_EQ(w.log.count(TIP), 1u);
    // The stop gap is the depth and the highest revealed index, 20 + 4:
    // receive 0 to 4 and 24 past them, change 0 and 24 past it, in batches
    // of 20, all in flight at once.
    EXPECT_EQ(w.log.count(STATUS), 29u + 25u);
    EXPECT_EQ(w.log.lines_asking(STATUS), 3u);
    // server.version, the chain check, the tip and the two of its proof,
    // the statuses.
    EXPECT_EQ(w.log.lines(), 5u + 3u);
    EXPECT_EQ(flights(w.network) - flights_before, 6u);
    EXPECT_EQ(w.history(), history);
    EXPECT_EQ(w.session.wallet().balance().confirmed, balance.confirmed);
    EXPECT_EQ(w.session.wallet().balance().untrusted_pending, balance.untrusted_pending);
}

TEST(Refresh, NewBlocksAndPaymentsAreAllThatIsFetchedAndProven) {
    Refreshed w;
    auto& chain = w.network.chain();
    chain.fund(w.receive(0), 10'000);
    chain.mine();
    const auto pending = chain.fund(w.receive(1), 20'000);
    w.sync();

    // The pending payment is mined: its proof is the one request beyond the
    // histories, and the new tip, which names ours as its parent, is its header.
    chain.mine();
    w.sync();
    EXPECT_EQ(w.log.params(HISTORY),
              (std::vector<std::string>{"[\"" + electrum::script_hash_hex(w.receive(1)) + "\"]"}));
    EXPECT_EQ(w.log.params(TRANSACTION), (std::vector<std::string>{tip_coinbase_params(chain)}));
    EXPECT_EQ(w.log.params(MERKLE), (std::vector<std::string>{merkle_params(pending, chain.tip_height())}));
    EXPECT_EQ(w.log.params(HEADER), (std::vector<std::string>{"[0]"}));

    // Two empty blocks, then one with a new payment: the payment and the
    // transaction it spends (for its fee) are fetched, its confirmation
    // proven against the new tip, and the header at our last tip settles
    // that the chain still holds it.
    const std::uint32_t our_tip = chain.tip_height();
    chain.mine(2);
    const auto paid = chain.fund(w.receive(2), 30'000);
    chain.mine();
    ASSERT_EQ(chain.tip_height(), our_tip + 3);
    w.sync();
    EXPECT_EQ(w.log.params(HISTORY),
              (std::vector<std::string>{"[\"" + electrum::script_hash_hex(w.receive(2)) + "\"]"}));
    const auto parent = btc::decode_transaction(*chain.transaction(paid)).value().input.at(0).previous_output.txid;
    EXPECT_EQ(w.log.params(TRANSACTION), (std::vector<std::string>{tip_coinbase_params(chain), transaction_params(paid),
                                                                   transaction_params(parent)}));
    EXPECT_EQ(w.log.params(MERKLE), (std::vector<std::string>{merkle_params(paid, our_tip + 3)}));
    EXPECT_EQ(w.log.params(HEADER), (std::vector<std::string>{"[0]", "[" + std::to_string(our_tip) + "]"}));
    EXPECT_EQ(w.history().at(paid), our_tip + 3);
    EXPECT_EQ(w.session.wallet().balance().confirmed, 60'000u);
}

TEST(Refresh, AReorganisationReprovesExactlyWhatItTouched) {
    constexpr std::uint32_t PAYMENTS = 4;
    for (std::size_t depth : {1u, 2u})
        for (bool dropped : {false, true}) {
            SCOPED_TRACE("depth " + std::to_string(depth) +
                         (dropped ? ": the replaced blocks' payments vanish" : ": their payments are mined again"));
            Refreshed w;
            auto& chain = w.network.chain();
            std::vector<btc::Hash256> paid;
            std::uint64_t untouched_value = 0;
            for (std::uint32_t i = 0; i < PAYMENTS; ++i) {
                paid.push_back(chain.fund(w.receive(i), 10'000 + i));
                if (i < PAYMENTS - depth) untouched_value += 10'000 + i;
                chain.mine();
            }
            w.sync();
            const auto before = w.history();

            // The top blocks are replaced by others; their payments come back
            // together in one more, or are gone for good.
            chain.reorg(depth, dropped);
            if (!dropped) chain.mine();
            w.sync();
            EXPECT_EQ(w.log.params(TRANSACTION), (std::vector<std::string>{tip_coinbase_params(chain)}));
            std::vector<std::string> reproven;
            std::uint64_t touched_value = 0;
            for (std::uint32_t i = PAYMENTS - static_cast<std::uint32_t>(depth); i < PAYMENTS; ++i) {
                if (dropped) {
                    EXPECT_FALSE(w.history().contains(paid[i]));
                    continue;
                }
                reproven.push_back(merkle_params(paid[i], chain.tip_height()));
                EXPECT_EQ(w.history().at(paid[i]), chain.tip_height());
                touched_value += 10'000 + i;
            }
            std::vector<std::string> proven = w.log.params(MERKLE);
            std::sort(proven.begin(), proven.end());
            std::sort(reproven.begin(), reproven.end());
            EXPECT_EQ(proven, reproven);
            for (std::uint32_t i = 0; i < PAYMENTS - depth; ++i) EXPECT_EQ(w.history().at(paid[i]), before.at(paid[i]));
            EXPECT_EQ(w.session.wallet().balance().confirmed, untouched_value + touched_value);
            EXPECT_EQ(w.session.wallet().local_chain().tip().hash, chain.block_hash(chain.tip_height()));

            // Nothing is proven twice.
            w.sync();
            EXPECT_EQ(w.log.params(TRANSACTION), (std::vector<std::string>{tip_coinbase_params(chain)}));
            EXPECT_EQ(w.log.count(MERKLE), 0u);
            EXPECT_EQ(w.log.params(HEADER), (std::vector<std::string>{"[0]"}));
        }
}

// A server lying about statuses can do no more than one lying in its
// histories: stating "unchanged" withholds what changed, as an old history
// would; stating "changed" (a digest no history has, or junk) costs the
// fetch of every history. The refresh succeeds, the file holds what the
// wallet holds, and only fetched transactions reveal addresses.
TEST(Refresh, StatusesThatLieCostAtMostTheHistoriesAndProveNothing) {
    struct Case {
        test::StatusFault fault;
        const char* name;
        bool sees_changes;
    };
    const Case cases[] = {
        {test::StatusFault::frozen, "unchanged when changed", false},
        {test::StatusFault::changed, "changed when unchanged, digests no history sent has", true},
        {test::StatusFault::junk, "junk", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refreshed w;
        auto& chain = w.network.chain();
        chain.fund(w.receive(0), 10'000);
        chain.mine();
        const auto pending = chain.fund(w.receive(1), 20'000);
        w.sync();
        // A refresh on each server that asks for the statuses: a frozen one keeps these.
        for (int server = 0; server < 3; ++server) w.sync();
        const auto before = w.history();

        w.network.on_all([&](test::ProtocolFaults& faults) { faults.status = c.fault; });
        chain.mine();
        const auto paid = chain.fund(w.receive(2), 30'000);
        w.sync();
        const std::size_t statuses = w.log.count(STATUS);
        EXPECT_GT(statuses, 0u);
        const auto last_external = w.session.wallet().last_revealed_index(KeychainKind::External);
        if (c.sees_changes) {
            EXPECT_EQ(w.log.count(HISTORY), statuses);
            EXPECT_EQ(w.history().at(pending), chain.tip_height());
            EXPECT_TRUE(w.history().contains(paid));
            EXPECT_EQ(last_external, 2u);
        } else {
            EXPECT_EQ(w.log.count(HISTORY), 0u);
            EXPECT_EQ(w.history(), before);
            EXPECT_EQ(last_external, 1u);
        }
        EXPECT_EQ(w.session.wallet().last_revealed_index(KeychainKind::Internal), std::nullopt);
        // The file holds what the wallet holds.
        const auto held = w.history();
        const auto path = w.session.wallet_path;
        { const WalletSession closing = std::move(w.session); }
        auto reopened = open_wallet_file(path, PASSWORD);
        ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
        w.session = std::move(*reopened);
        EXPECT_EQ(w.history(), held);

        // An honest server again: the wallet catches up, fetching only what changed.
        w.network.on_all([](test::ProtocolFaults& faults) { faults.status = test::StatusFault::none; });
        for (std::size_t i = 0; i < 3; ++i) w.network.service(i).forget_inventions();
        w.sync();
        EXPECT_EQ(w.log.count(HISTORY), c.sees_changes ? 0u : 2u);
        EXPECT_EQ(w.history().at(pending), chain.tip_height());
        EXPECT_EQ(w.history().at(paid), std::nullopt);
        EXPECT_EQ(w.session.wallet().balance().confirmed + w.session.wallet().balance().untrusted_pending, 60'000u);
    }
}

}  // namespace
}  // namespace orvane
