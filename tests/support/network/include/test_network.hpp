#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/electrum_policy.hpp"
#include "electrum_server/electrum_service.hpp"
#include "electrum_server/mini_chain.hpp"
#include "electrum_server/test_pki.hpp"
#include "electrum_server/tls_server.hpp"
#include "test_mining.hpp"

namespace orvane::testing {

// Three TLS Electrum servers on loopback, each with its own service (so
// faults can be set per server) over one shared mini chain. While it lives,
// the wallet core connects to these servers and trusts only the test CA;
// the rotation cursor starts at 0.
class TestNetwork {
public:
    static constexpr std::size_t SERVER_COUNT = 3;
    explicit TestNetwork(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        static const test::TestPki pki;
        ElectrumEndpoints endpoints;
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            services_[i] = std::make_unique<test::ElectrumService>(chain_);
            servers_[i] = std::make_unique<test::TlsServer>(pki.issue(test::CertificateKind::good),
                                                            [this, i](const std::string& line) {
                                                                run_request_hook(i, line);
                                                                return services_[i]->handle(line);
                                                            });
            endpoints.servers.push_back(servers_[i]->url());
        }
        endpoints.trust_anchors.pem = pki.ca_pem();
        endpoints.timeout = timeout;
        endpoints.pow_floor_bits = TEST_CHAIN_BITS;
        set_electrum_endpoints(std::move(endpoints));
        ELECTRUM_SERVER_CURSOR = 0;
    }
    ~TestNetwork() {
        for (auto& server : servers_) server->stop();
    }
    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;

    test::MiniChain& chain() { return chain_; }
    test::ElectrumService& service(std::size_t i) { return *services_.at(i); }
    test::TlsServer& server(std::size_t i) { return *servers_.at(i); }
    // Sets the same protocol fault on every server.
    template <class F>
    void on_all(F apply) {
        for (auto& service : services_) apply(service->faults());
    }

    // How long a sync may take, in place of the product's allowance.
    void set_sync_allowance(wallet::TimeAllowance allowance) {
        ElectrumEndpoints endpoints = electrum_endpoints();
        endpoints.sync_allowance = allowance;
        set_electrum_endpoints(std::move(endpoints));
    }

    // Runs `hook` with every request line server `i` receives, before the
    // service answers it. The server reads its transport fault and reply
    // delay after that, so a hook can break chosen replies only. An empty
    // hook removes it.
    void set_request_hook(std::size_t i, std::function<void(const std::string& line)> hook) {
        std::lock_guard lock(hooks_mutex_);
        hooks_.at(i) = std::move(hook);
    }

private:
    void run_request_hook(std::size_t i, const std::string& line) {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(hooks_mutex_);
            hook = hooks_[i];
        }
        if (hook) hook(line);
    }

    std::mutex hooks_mutex_;
    std::array<std::function<void(const std::string&)>, SERVER_COUNT> hooks_;
    test::MiniChain chain_;
    std::array<std::unique_ptr<test::ElectrumService>, SERVER_COUNT> services_;
    std::array<std::unique_ptr<test::TlsServer>, SERVER_COUNT> servers_;
};

}  // namespace orvane::testing
