#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/btc/network.hpp"
#include "orvane/electrum/trust_anchors.hpp"
#include "orvane/error.hpp"
#include "orvane/wallet/electrum_source.hpp"

namespace orvane {

// Public Bitcoin mainnet Electrum servers with CA-signed TLS on port 50002,
// tried in rotation.
inline constexpr std::array<std::string_view, 3> BUILTIN_ELECTRUM_SERVERS = {
    "ssl://electrum.blockstream.info:50002",
    "ssl://electrum.bitaroo.net:50002",
    "ssl://electrum.emzy.de:50002",
};

// What every connection says of itself first, and the one protocol version
// it speaks.
inline constexpr std::string_view ELECTRUM_CLIENT_NAME = "Orvane 0.6.5";
inline constexpr std::string_view ELECTRUM_PROTOCOL_VERSION = "1.4";

// Counts connections made by this process; each one starts its walk over the
// servers one place further.
extern std::atomic<std::uint64_t> ELECTRUM_SERVER_CURSOR;

// Where connections go, whom they trust and what their answers must meet:
// the built-in table, root store, proof-of-work floor and time allowance in
// the product. Only tests replace it, before any connection is made (their
// chains are mined at an easy target, and their servers are quick).
struct ElectrumEndpoints {
    std::vector<std::string> servers;
    electrum::TrustAnchors trust_anchors;
    std::chrono::milliseconds timeout{5000};
    std::uint32_t pow_floor_bits = wallet::MAINNET_POW_FLOOR_BITS;
    wallet::TimeAllowance sync_allowance;
};
// A copy of the current endpoints, valid whatever replaces them later.
ElectrumEndpoints electrum_endpoints();
void set_electrum_endpoints(ElectrumEndpoints endpoints);

// The engine's scanning adapter over a connection to one server, which it
// knows by its place in the server table: a server that was sent a
// transaction can serve it back whether or not it relayed it, so who may
// witness a publication depends on who was asked.
class ElectrumConnection : public wallet::ElectrumSource {
public:
    ElectrumConnection(electrum::Client client, std::size_t server)
        : wallet::ElectrumSource(std::move(client)), server_(server) {}
    std::size_t server() const { return server_; }

private:
    std::size_t server_;
};

// Validates the recovery depth, then connects to the first server of the
// rotation that answers, agrees on the protocol version and serves Bitcoin
// mainnet; the servers at the places `except` are passed over (the rotation
// moves on all the same).
[[nodiscard]] Result<ElectrumConnection> connect_electrum(std::uint64_t gap, const std::set<std::size_t>& except = {});

// connect_electrum, then check_server_network once more for the wallet's own
// network on that connection.
[[nodiscard]] Result<ElectrumConnection> connect_electrum_checked(std::uint64_t gap, btc::Network network,
                                                                  const std::set<std::size_t>& except = {});

// The opening message of a connection: the server must answer with the
// protocol version asked for (an error answer, or any other version, means
// the two have none in common).
[[nodiscard]] Result<void> negotiate_version(ElectrumConnection& connection);

// The server's block at height 0 must be the network's genesis block.
[[nodiscard]] Result<void> check_server_network(ElectrumConnection& connection, btc::Network network);

// Whole UNIX seconds; 0 for a clock before 1970.
std::uint64_t unix_now();

}  // namespace orvane
