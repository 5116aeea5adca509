/*
 * Holds the process-wide table of Electrum servers and opens checked connections to them. The
 * table sits behind a mutex as a shared pointer to an immutable ElectrumEndpoints, built from the
 * built-in list on first use; a reader keeps its pointer even after set_electrum_endpoints
 * replaces the table. connect_electrum walks the servers in rotation from a shared atomic cursor
 * and keeps the first connection that passes the version handshake and the mainnet genesis check.
 */
#include "core/electrum_policy.hpp"

#include <memory>
#include <mutex>

#include "core/current_job.hpp"
#include "core/vault.hpp"
#include "orvane/btc/block.hpp"

namespace orvane {

std::atomic<std::uint64_t> ELECTRUM_SERVER_CURSOR{0};

namespace {

std::mutex endpoints_mutex;
std::shared_ptr<const ElectrumEndpoints> current_endpoints;

// The mutex is held only to read or replace the pointer, never while connecting.
std::shared_ptr<const ElectrumEndpoints> endpoints_snapshot() {
    std::lock_guard lock(endpoints_mutex);
    if (!current_endpoints) {
        auto builtin = std::make_shared<ElectrumEndpoints>();
        builtin->servers.assign(BUILTIN_ELECTRUM_SERVERS.begin(), BUILTIN_ELECTRUM_SERVERS.end());
        builtin->trust_anchors = electrum::TrustAnchors::builtin();
        current_endpoints = std::move(builtin);
    }
    return current_endpoints;
}

}  // namespace

ElectrumEndpoints electrum_endpoints() { return *endpoints_snapshot(); }

void set_electrum_endpoints(ElectrumEndpoints endpoints) {
    std::lock_guard lock(endpoints_mutex);
    // Snapshots already taken keep the table they saw; only later calls see the new one.
    current_endpoints = std::make_shared<const ElectrumEndpoints>(std::move(endpoints));
}

Result<ElectrumConnection> connect_electrum(std::uint64_t gap, const std::set<std::size_t>& except) {
    // The depth is validated here even though connecting does not use it.
    if (auto depth = check_recovery_depth(gap); !depth) return fail(depth.error());
    auto endpoints = endpoints_snapshot();
    // Each call gets its own starting point: with 3 servers, calls that draw cursor values 0, 1, 2
    // and 3 begin at places 0, 1, 2 and 0.
    const std::uint64_t start = ELECTRUM_SERVER_CURSOR.fetch_add(1);
    const std::size_t count = endpoints->servers.size();
    electrum::TransportOptions options;
    options.timeout = endpoints->timeout;
    options.trust_anchors = endpoints->trust_anchors;
    // Abandoning the job shuts its connections down: a request waiting on a
    // slow server returns at once, and later connections fail at once.
    options.cancellation = current_job_cancellation();
    // With an empty server table the loop never runs, so there is no modulo by zero, and the call
    // fails.
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t place = (start + k) % count;
        // Places in except are skipped without shifting the rotation of the rest.
        if (except.contains(place)) continue;
        auto client = electrum::Client::connect(endpoints->servers[place], options);
        // A server that cannot be reached is passed over and its error is dropped.
        if (!client) continue;
        ElectrumConnection connection(std::move(*client), place);
        if (!negotiate_version(connection) || !check_server_network(connection, btc::Network::bitcoin)) {
            connection.close();
            continue;
        }
        return connection;
    }
    // Reached only when every place was excluded or failed.
    return fail("Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.");
}

Result<ElectrumConnection> connect_electrum_checked(std::uint64_t gap, btc::Network network,
                                                    const std::set<std::size_t>& except) {
    auto connection = connect_electrum(gap, except);
    if (!connection) return fail(connection.error());
    // connect_electrum has checked for mainnet; this repeats the check for the network the caller
    // names.
    if (auto checked = check_server_network(*connection, network); !checked) {
        connection->close();
        return fail(checked.error());
    }
    return connection;
}

Result<void> negotiate_version(ElectrumConnection& connection) {
    auto version = connection.client().server_version(ELECTRUM_CLIENT_NAME, ELECTRUM_PROTOCOL_VERSION);
    if (!version) return fail(version.error());
    // The answer must match the requested version exactly as a string.
    if (version->protocol != ELECTRUM_PROTOCOL_VERSION)
        return fail("the server speaks no protocol version in common with this wallet");
    return {};
}

Result<void> check_server_network(ElectrumConnection& connection, btc::Network network) {
    const btc::Hash256 genesis = btc::genesis_hash(network);
    auto header = connection.client().block_header(0);
    if (!header) return fail(header.error());
    auto parsed = btc::BlockHeader::parse(*header);
    // An unparseable header and a wrong genesis hash give the same message.
    if (!parsed || parsed->hash() != genesis)
        return fail("Сервер работает в другой сети Bitcoin. Проверьте сервер и выбранную сеть.");
    return {};
}

std::uint64_t unix_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace orvane
