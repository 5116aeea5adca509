/*
 * Holds a fixed table of per-network constants, one row per Network value, and the lookups into
 * it. genesis_hash parses its row's stored display hex on each call.
 */
#include "orvane/btc/network.hpp"

namespace orvane::btc {
namespace {

// Rows are indexed by the numeric value of Network, so their order must match the enumeration's
// order.
constexpr NetworkParams PARAMS[] = {
    {"bitcoin", 0x00, 0x05, "bc", 0x0488B21E, 0x0488ADE4,
     "000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f"},
    {"testnet", 0x6F, 0xC4, "tb", 0x043587CF, 0x04358394,
     "000000000933ea01ad0ee984209779baaec3ced90fa3f408719526f8d77f4943"},
    {"testnet4", 0x6F, 0xC4, "tb", 0x043587CF, 0x04358394,
     "00000000da84f2bafbbc53dee25a72ae507ff4914b867c565be350b0da8bf043"},
    {"signet", 0x6F, 0xC4, "tb", 0x043587CF, 0x04358394,
     "00000008819873e925422c1ff0f99f7cc9bbb232af63a077a480a3633bee1ef6"},
    {"regtest", 0x6F, 0xC4, "bcrt", 0x043587CF, 0x04358394,
     "0f9188f13cb7b2c71f2a335e3a4fc328bf5beb436012afca590b1a11466e2206"},
};

}  // namespace

const NetworkParams& network_params(Network network) { return PARAMS[static_cast<std::size_t>(network)]; }

std::string_view network_name(Network network) { return network_params(network).name; }

// The stored text is display hex, so from_display_hex reverses it into internal byte order.
Hash256 genesis_hash(Network network) { return *Hash256::from_display_hex(network_params(network).genesis_hash); }

}  // namespace orvane::btc
