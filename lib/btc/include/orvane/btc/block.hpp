#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "orvane/btc/bytes.hpp"

namespace orvane::btc {

inline constexpr std::size_t BLOCK_HEADER_SIZE = 80;

// A block header; hashes are kept in stored byte order, integers are written
// little-endian.
struct BlockHeader {
    std::int32_t version = 0;
    Hash256 prev_block;
    Hash256 merkle_root;
    std::uint32_t time = 0;
    std::uint32_t bits = 0;
    std::uint32_t nonce = 0;

    std::array<std::uint8_t, BLOCK_HEADER_SIZE> serialize() const;
    // Exactly 80 bytes, nothing more or less.
    [[nodiscard]] static Result<BlockHeader> parse(ByteSpan bytes);
    // Double SHA-256 of the 80 serialised bytes, in stored order.
    Hash256 hash() const;

    friend bool operator==(const BlockHeader&, const BlockHeader&) = default;
};

// The merkle root of a block's transaction ids (stored order), duplicating the
// last hash of every odd-length level. An empty list gives the zero hash.
Hash256 merkle_root(std::span<const Hash256> txids);

// The sibling hashes, leaf level first, that link txids[index] to the merkle root;
// empty when index is out of range.
std::vector<Hash256> merkle_branch(std::span<const Hash256> txids, std::size_t index);

// The root reached from a transaction id through its branch (siblings in stored
// order, leaf level first) and its position in the block: bit i of the
// position set means the running hash is the right-hand child at level i.
// Refuses a position that does not fit the branch's depth. It cannot tell a
// 64-byte transaction from an inner node: callers that hold the transaction
// must refuse one of that size.
[[nodiscard]] Result<Hash256> merkle_root_from_branch(const Hash256& txid, std::span<const Hash256> branch,
                                                      std::uint64_t position);

// The bytes that the input script of a block's coinbase begins with since
// BIP 34: the block's height as a script pushes a number, OP_0 for 0, OP_1
// to OP_16 for 1 to 16, otherwise a push of its minimal little-endian form (a
// zero byte added where the top bit would read as a sign). A coinbase names
// the height of its block so, and a header commits to its coinbase through
// the merkle root: a real header cannot be passed off at another height
// without mining a block.
Bytes coinbase_height_prefix(std::uint32_t height);

// A 256-bit proof-of-work target, least significant byte first (the order of
// a block hash's stored bytes, so the two compare as numbers).
using Target = std::array<std::uint8_t, 32>;

// The target a header's compact "bits" field encodes: a size byte and a
// 23-bit mantissa. Refused: a negative or zero target and one that does not
// fit 256 bits.
[[nodiscard]] Result<Target> target_from_bits(std::uint32_t bits);

// True when the 256-bit numbers compare so (both least significant byte first).
bool target_at_most(const Target& a, const Target& b);

// The header carries real work: its hash, read as a number, is at or below
// the target of its bits, and that target is no easier (no larger) than the
// target of `floor_bits`. The floor is what keeps a server from inventing a
// block cheaply: with the header's own bits alone, any target would do.
[[nodiscard]] Result<void> check_proof_of_work(const BlockHeader& header, std::uint32_t floor_bits);

}  // namespace orvane::btc
