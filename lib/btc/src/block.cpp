/*
 * Builds and checks Bitcoin block data: the 80-byte header and its hash, Merkle roots and branches
 * over transaction ids, the height prefix of a coinbase script, and proof-of-work targets.
 * Integers are little-endian and hashes are double SHA-256 throughout. merkle_root and
 * merkle_branch build the tree level by level through parent_level, and merkle_root_from_branch
 * folds a branch back into a root. check_proof_of_work expands compact bits with target_from_bits
 * and compares the results with target_at_most.
 */
#include "orvane/btc/block.hpp"

#include <algorithm>
#include <string>

#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace {

// No block can hold 2^32 transactions, so no honest branch is deeper than this.
constexpr std::size_t MAX_BRANCH_DEPTH = 32;

// Header integers are little-endian: the least significant byte comes first.
void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

// A Merkle node is the double SHA-256 of its left and right child hashes joined into 64 bytes.
Hash256 hash_pair(const Hash256& left, const Hash256& right) {
    std::array<std::uint8_t, 64> joined;
    std::copy(left.bytes.begin(), left.bytes.end(), joined.begin());
    std::copy(right.bytes.begin(), right.bytes.end(), joined.begin() + 32);
    return sha256d(joined);
}

// The next level up; an odd level pairs its last hash with itself.
std::vector<Hash256> parent_level(const std::vector<Hash256>& level) {
    std::vector<Hash256> parents;
    parents.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i < level.size(); i += 2)
        parents.push_back(hash_pair(level[i], level[i + 1 < level.size() ? i + 1 : i]));
    return parents;
}

}  // namespace

// Layout: version at 0, previous block hash at 4, Merkle root at 36, then time, bits and nonce at
// 68, 72 and 76.
std::array<std::uint8_t, BLOCK_HEADER_SIZE> BlockHeader::serialize() const {
    std::array<std::uint8_t, BLOCK_HEADER_SIZE> out{};
    put_u32(out.data(), static_cast<std::uint32_t>(version));
    std::copy(prev_block.bytes.begin(), prev_block.bytes.end(), out.begin() + 4);
    std::copy(merkle_root.bytes.begin(), merkle_root.bytes.end(), out.begin() + 36);
    put_u32(out.data() + 68, time);
    put_u32(out.data() + 72, bits);
    put_u32(out.data() + 76, nonce);
    return out;
}

// Only an exact 80-byte span is accepted.
Result<BlockHeader> BlockHeader::parse(ByteSpan bytes) {
    if (bytes.size() != BLOCK_HEADER_SIZE)
        return fail("a block header is 80 bytes, not " + std::to_string(bytes.size()));
    BlockHeader header;
    header.version = static_cast<std::int32_t>(get_u32(bytes.data()));
    std::copy_n(bytes.begin() + 4, 32, header.prev_block.bytes.begin());
    std::copy_n(bytes.begin() + 36, 32, header.merkle_root.bytes.begin());
    header.time = get_u32(bytes.data() + 68);
    header.bits = get_u32(bytes.data() + 72);
    header.nonce = get_u32(bytes.data() + 76);
    return header;
}

Hash256 BlockHeader::hash() const { return sha256d(serialize()); }

Hash256 merkle_root(std::span<const Hash256> txids) {
    // With no transaction ids the result is a default Hash256; a single id is its own root.
    if (txids.empty()) return Hash256{};
    std::vector<Hash256> level(txids.begin(), txids.end());
    while (level.size() > 1) level = parent_level(level);
    return level.front();
}

// Returns the sibling hashes from leaf to root; an out-of-range index gives an empty branch.
std::vector<Hash256> merkle_branch(std::span<const Hash256> txids, std::size_t index) {
    std::vector<Hash256> branch;
    if (index >= txids.size()) return branch;
    std::vector<Hash256> level(txids.begin(), txids.end());
    while (level.size() > 1) {
        std::size_t sibling = index ^ 1;
        // A last hash without a partner is paired with itself, matching parent_level. For 5 ids
        // and index 4, the branch is level0[4], level1[2], level2[0].
        branch.push_back(level[sibling < level.size() ? sibling : index]);
        level = parent_level(level);
        index /= 2;
    }
    return branch;
}

// 0 gives OP_0 and 1 to 16 give OP_1 to OP_16, for example 16 gives 0x60; larger heights give a
// length byte followed by the little-endian bytes, so 500000 gives 03 20 A1 07.
Bytes coinbase_height_prefix(std::uint32_t height) {
    constexpr std::uint8_t OP_0 = 0x00;
    constexpr std::uint8_t OP_1 = 0x51;
    if (height == 0) return Bytes{OP_0};
    if (height <= 16) return Bytes{static_cast<std::uint8_t>(OP_1 + height - 1)};
    Bytes number;
    for (std::uint32_t rest = height; rest != 0; rest >>= 8) number.push_back(static_cast<std::uint8_t>(rest));
    // When the top bit of the last byte is set, a 0x00 is added so that the number reads as
    // positive; 128 gives 02 80 00.
    if ((number.back() & 0x80) != 0) number.push_back(0x00);
    Bytes prefix{static_cast<std::uint8_t>(number.size())};
    prefix.insert(prefix.end(), number.begin(), number.end());
    return prefix;
}

Result<Hash256> merkle_root_from_branch(const Hash256& txid, std::span<const Hash256> branch, std::uint64_t position) {
    if (branch.size() > MAX_BRANCH_DEPTH)
        return fail("merkle branch is deeper than any block (" + std::to_string(branch.size()) + " levels)");
    // Each level consumes one bit of position, so any bit above the branch depth cannot be used.
    if ((position >> branch.size()) != 0)
        return fail("merkle position " + std::to_string(position) + " does not fit a branch of " +
                    std::to_string(branch.size()) + " levels");
    Hash256 running = txid;
    for (std::size_t level = 0; level < branch.size(); ++level)
        running = (position >> level) & 1 ? hash_pair(branch[level], running) : hash_pair(running, branch[level]);
    return running;
}

Result<Target> target_from_bits(std::uint32_t bits) {
    // The top byte is the length of the number in bytes; the low 23 bits are its leading digits,
    // and bit 23 is the sign.
    const std::uint32_t size = bits >> 24;
    const std::uint32_t mantissa = bits & 0x007FFFFF;
    if ((bits & 0x00800000) != 0 && mantissa != 0) return fail("a block's target is negative");
    Target target{};
    // The mantissa's three bytes, most significant first, land at byte
    // positions size - 1, size - 2 and size - 3 of the number.
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto byte = static_cast<std::uint8_t>(mantissa >> (8 * (2 - i)));
        // For 0x1d00ffff: size 29, so the two 0xff bytes land at positions 27 and 26, while the
        // zero top byte is skipped.
        const std::int64_t position = std::int64_t{size} - 1 - i;
        // Zero bytes are skipped before the range test, so only nonzero bytes can overflow; bytes
        // with negative positions, when size is below 3, are dropped.
        if (byte == 0 || position < 0) continue;
        if (position >= static_cast<std::int64_t>(target.size())) return fail("a block's target does not fit 256 bits");
        target[static_cast<std::size_t>(position)] = byte;
    }
    if (std::all_of(target.begin(), target.end(), [](std::uint8_t byte) { return byte == 0; }))
        return fail("a block's target is zero");
    return target;
}

bool target_at_most(const Target& a, const Target& b) {
    // Target is little-endian, so the comparison starts from the last, most significant byte;
    // equal targets count as at most.
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i];
    return true;
}

Result<void> check_proof_of_work(const BlockHeader& header, std::uint32_t floor_bits) {
    auto floor = target_from_bits(floor_bits);
    // The floor is checked first, and its error gets context so that it is not blamed on the
    // block.
    if (!floor) return fail(floor.error().context("the proof-of-work floor is invalid"));
    auto target = target_from_bits(header.bits);
    if (!target) return fail(target.error());
    // A target larger than the floor means less work than the floor demands.
    if (!target_at_most(*target, *floor)) return fail("a block asks for less work than any real block of the chain");
    // The hash bytes are read as a little-endian 256-bit number, the same order as Target.
    if (!target_at_most(header.hash().bytes, *target)) return fail("a block's hash does not meet its own target");
    return {};
}

}  // namespace orvane::btc
