/*
 * Establishes the server's chain tip height instead of trusting the height it claims. prove_tip
 * takes the claimed header and height from the source. Height 0 is accepted only when the header
 * hashes to the wallet's genesis. Any other height needs proof of work against pow_floor_bits and
 * a coinbase proof. check_coinbase ties the coinbase to the header through a merkle branch at
 * position 0 and requires its first input script to begin with the encoded height, so the header
 * commits to that height.
 */
#include "orvane/wallet/tip_proof.hpp"

#include <algorithm>
#include <string>

namespace orvane::wallet {
namespace {

// The coinbase must be the one the header commits to at position 0, and it
// must name the height.
[[nodiscard]] Result<void> check_coinbase(const CoinbaseProof& proof, const btc::BlockHeader& header,
                                          std::uint32_t height) {
    // Recomputing the id ties the sent body to the id the merkle branch proves; without it, any
    // transaction could be shown beside a valid branch.
    if (btc::txid(proof.transaction) != proof.txid) return fail("the server sent another transaction for the coinbase");
    if (!proof.transaction.is_coinbase()) return fail("the transaction at position 0 is not a coinbase");
    // A 64-byte transaction could pose as an inner merkle node.
    if (btc::encode_transaction(proof.transaction, btc::WitnessEncoding::omit).size() == 64)
        return fail("refusing a 64-byte coinbase");
    auto root = btc::merkle_root_from_branch(proof.txid, proof.branch, 0);
    if (!root) return fail(root.error());
    if (*root != header.merkle_root) return fail("the coinbase is not the one the tip header commits to");
    const btc::Bytes prefix = btc::coinbase_height_prefix(height);
    const btc::Bytes& script = proof.transaction.input.front().script_sig;
    // The size check keeps std::equal from reading past a script shorter than the prefix.
    if (script.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), script.begin()))
        return fail("the coinbase names another height");
    return {};
}

}  // namespace

Result<ProvenTip> prove_tip(ScanSource& source, const Hash256& genesis, std::uint32_t pow_floor_bits) {
    auto claimed = source.tip();
    if (!claimed) return fail(claimed.error());
    auto header = btc::BlockHeader::parse(claimed->header);
    if (!header) return fail(header.error().context("the server sent an invalid tip header"));
    const std::uint32_t height = claimed->height;
    if (height == 0) {
        if (header->hash() != genesis) return fail("the server's genesis block is not the wallet's");
        return ProvenTip{0, *header};
    }
    // The work is checked before the coinbase is requested, so a header without work never leads
    // to a second request.
    if (auto work = btc::check_proof_of_work(*header, pow_floor_bits); !work)
        return fail(work.error().context("the server sent the block header at height " + std::to_string(height) +
                                         " without proof of work"));
    const std::string unproven = "the server could not prove its tip height " + std::to_string(height);
    auto coinbase = source.coinbase(height);
    if (!coinbase) return fail(coinbase.error().context(unproven));
    if (auto checked = check_coinbase(*coinbase, *header, height); !checked)
        return fail(checked.error().context(unproven));
    return ProvenTip{height, *header};
}

}  // namespace orvane::wallet
