#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "orvane/btc/bytes.hpp"

namespace orvane::btc {

// The five Bitcoin networks, in their conventional order.
enum class Network : std::uint8_t { bitcoin, testnet, testnet4, signet, regtest };

inline constexpr std::array<Network, 5> ALL_NETWORKS = {Network::bitcoin, Network::testnet, Network::testnet4,
                                                        Network::signet, Network::regtest};

struct NetworkParams {
    std::string_view name;          // "bitcoin", "testnet", ...
    std::uint8_t p2pkh_prefix;      // Base58Check version byte of key-hash addresses
    std::uint8_t p2sh_prefix;       // ... of script-hash addresses
    std::string_view hrp;           // Bech32 human-readable part of SegWit addresses
    std::uint32_t xpub_version;     // BIP32 version bytes of extended public keys
    std::uint32_t xprv_version;     // ... of extended private keys
    std::string_view genesis_hash;  // display form (reversed) of the genesis block hash
};

const NetworkParams& network_params(Network network);
std::string_view network_name(Network network);
// The genesis block hash in stored byte order.
Hash256 genesis_hash(Network network);

}  // namespace orvane::btc
