// Block headers and merkle branches from Electrum servers. A header that
// parses serialises back to its 80 bytes. The rest of the input drives the
// merkle proof check, whose answer must agree with a root built from the leaves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.hpp"
#include "orvane/btc/block.hpp"

using namespace orvane;

namespace {

btc::Hash256 read_hash(const std::uint8_t* at) {
    btc::Hash256 hash;
    std::memcpy(hash.bytes.data(), at, hash.bytes.size());
    return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto header = btc::BlockHeader::parse(btc::ByteSpan(data, size))) {
        FUZZ_CHECK(size == btc::BLOCK_HEADER_SIZE);
        const auto bytes = header->serialize();
        FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), data));
        auto again = btc::BlockHeader::parse(bytes);
        FUZZ_CHECK(again && *again == *header);
    }

    // Layout for the merkle part: 8 bytes of position, then 32-byte hashes,
    // the first the transaction id and the others its branch.
    if (size < 8 + 32) return 0;
    std::uint64_t position = 0;
    std::memcpy(&position, data, sizeof position);
    std::vector<btc::Hash256> hashes;
    for (std::size_t at = 8; at + 32 <= size; at += 32) hashes.push_back(read_hash(data + at));
    const btc::Hash256 txid = hashes.front();
    const std::span<const btc::Hash256> branch(hashes.begin() + 1, hashes.end());

    auto root = btc::merkle_root_from_branch(txid, branch, position);
    if (root && branch.size() < 64) FUZZ_CHECK(position >> branch.size() == 0);

    // The same hashes as a block's leaves: every leaf's branch leads to the root.
    const btc::Hash256 leaves_root = btc::merkle_root(hashes);
    const std::size_t index = static_cast<std::size_t>(position % hashes.size());
    const std::vector<btc::Hash256> leaf_branch = btc::merkle_branch(hashes, index);
    auto proved = btc::merkle_root_from_branch(hashes[index], leaf_branch, index);
    FUZZ_CHECK(proved && *proved == leaves_root);
    return 0;
}
