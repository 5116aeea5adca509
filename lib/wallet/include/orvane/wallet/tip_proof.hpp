#pragma once

#include <cstdint>

#include "orvane/btc/block.hpp"
#include "orvane/error.hpp"
#include "orvane/wallet/scan.hpp"

namespace orvane::wallet {

// A server's tip whose height the wallet has checked.
struct ProvenTip {
    std::uint32_t height = 0;
    btc::BlockHeader header;
};

// Asks the source for its tip and believes the height only as far as it is
// proven. A header proves its work, not its height, so a real header could
// be claimed at any height; but every coinbase since BIP 34 begins by
// naming its block's height, and the header commits to its coinbase through
// the merkle root at position 0. So the tip stands when its header carries
// the work of the floor and the coinbase the source states for it is a
// coinbase, has the txid the source named, links to the header's merkle
// root at position 0 and names the claimed height. Passing a real header
// off at another height then takes mining a block. Mainnet's blocks before
// BIP 34 (height 227,931) carry far less work than the floor, so no header
// from that range is believed at any height. Height 0 is only ever the
// wallet's own genesis block. Two round trips on Electrum besides the tip
// itself; what fails is an error, never a tip believed anyway.
[[nodiscard]] Result<ProvenTip> prove_tip(ScanSource& source, const Hash256& genesis, std::uint32_t pow_floor_bits);

}  // namespace orvane::wallet
