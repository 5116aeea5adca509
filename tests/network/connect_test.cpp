#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/electrum_policy.hpp"
#include "test_network.hpp"

namespace orvane {
namespace {

TEST(ConnectElectrum, RotatesOverTheServersAndSkipsOtherChains) {
    testing::TestNetwork network;
    // Each connection makes exactly one request (the genesis header), so the
    // servers' request counts show the order in which they were tried.
    network.service(1).faults().testnet_genesis = true;
    for (int call = 0; call < 4; ++call) {
        auto connection = connect_electrum(50);
        ASSERT_TRUE(connection.has_value()) << connection.error().text();
    }
    // Orders 0-1-2, 1-2-0, 2-0-1, 0-1-2: the first server that answers for
    // mainnet is kept, so call 2 passes over server 1 to server 2.
    EXPECT_EQ(network.service(0).calls("blockchain.block.header"), 2u);
    EXPECT_EQ(network.service(1).calls("blockchain.block.header"), 1u);
    EXPECT_EQ(network.service(2).calls("blockchain.block.header"), 2u);
    // The fifth call starts at server 1 and walks on to 2, then 0.
    network.service(2).faults().testnet_genesis = true;
    ASSERT_TRUE(connect_electrum(50).has_value());
    EXPECT_EQ(network.service(1).calls("blockchain.block.header"), 2u);
    EXPECT_EQ(network.service(2).calls("blockchain.block.header"), 3u);
    EXPECT_EQ(network.service(0).calls("blockchain.block.header"), 3u);

    network.on_all([](auto& faults) { faults.testnet_genesis = true; });
    auto none = connect_electrum(50);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text(),
              "Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.");
}

TEST(ConnectElectrum, EveryConnectionOpensWithTheVersionAndNeedsOneInCommon) {
    testing::TestNetwork network;
    std::mutex mutex;
    std::vector<std::string> lines;
    network.set_request_hook(0, [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    ASSERT_TRUE(connect_electrum(50).has_value());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":0,"method":"server.version","params":["Orvane 0.6.5","1.4"]})");
        EXPECT_NE(lines[1].find("blockchain.block.header"), std::string::npos);
    }

    // A server that shares no version with us (it names another, or refuses
    // ours) is a failed attempt: the walk goes on to the next, which is
    // never asked for the chain check's header by the one before.
    struct Case {
        const char* name;
        void (*set)(test::ProtocolFaults&);
    };
    const Case cases[] = {
        {"another version", [](test::ProtocolFaults& f) { f.old_version = true; }},
        {"refused", [](test::ProtocolFaults& f) { f.refuse_version = true; }},
        {"unreadable answer", [](test::ProtocolFaults& f) { f.malformed_json = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestNetwork fresh;
        c.set(fresh.service(0).faults());
        ASSERT_TRUE(connect_electrum(50).has_value());
        EXPECT_EQ(fresh.service(0).calls("server.version"), 1u);
        EXPECT_EQ(fresh.service(0).calls("blockchain.block.header"), 0u);
        EXPECT_EQ(fresh.service(1).calls("server.version"), 1u);
        EXPECT_EQ(fresh.service(1).calls("blockchain.block.header"), 1u);
        fresh.on_all(c.set);
        auto none = connect_electrum(50);
        ASSERT_FALSE(none.has_value());
        EXPECT_EQ(none.error().text(),
                  "Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.");
    }
}

TEST(ConnectElectrum, DepthIsCheckedBeforeAnyConnection) {
    testing::TestNetwork network;
    for (std::uint64_t depth : {19ull, 10001ull, 0ull, ~0ull}) {
        auto connection = connect_electrum(depth);
        ASSERT_FALSE(connection.has_value());
        EXPECT_EQ(connection.error().text(), "Глубина восстановления: от 20 до 10000 адресов");
    }
    EXPECT_EQ(network.server(0).connections() + network.server(1).connections() + network.server(2).connections(), 0u);
    EXPECT_TRUE(connect_electrum(20).has_value());
    EXPECT_TRUE(connect_electrum(10000).has_value());
}

TEST(ConnectElectrum, NetworkCheckOfAnOpenConnection) {
    testing::TestNetwork network;
    auto connection = connect_electrum(50);
    ASSERT_TRUE(connection.has_value());
    EXPECT_TRUE(check_server_network(*connection, btc::Network::bitcoin).has_value());
    auto other = check_server_network(*connection, btc::Network::testnet);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().text(), "Сервер работает в другой сети Bitcoin. Проверьте сервер и выбранную сеть.");
}

}  // namespace
}  // namespace orvane
