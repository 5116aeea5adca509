#pragma once

#include <cstdint>

#include "orvane/btc/block.hpp"

namespace orvane::testing {

// The target the test chains mine their blocks at: about 256 hashes a block,
// so that tests mine thousands quickly and still exercise the wallet's proof
// of work check. Tests pass it to the wallet as its floor.
inline constexpr std::uint32_t TEST_CHAIN_BITS = 0x2000ffff;
// Easier than the floor: what a lying server could mine a block at for free.
inline constexpr std::uint32_t BELOW_TEST_FLOOR_BITS = 0x207fffff;

// Sets the header's bits and finds a nonce whose hash meets them.
inline void mine_header(btc::BlockHeader& header, std::uint32_t bits = TEST_CHAIN_BITS) {
    header.bits = bits;
    while (!btc::check_proof_of_work(header, bits)) ++header.nonce;
}

}  // namespace orvane::testing
