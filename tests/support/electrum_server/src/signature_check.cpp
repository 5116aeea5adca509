/*
 * Checks one input of a transaction against the output it spends, returning nullopt when it passes
 * and a reason text otherwise. Outputs with the mini chain's faucet script pass unchecked. Any
 * other output must be P2WPKH, spent with an empty script_sig and a two-item witness of signature
 * and public key.
 */
#include <algorithm>

#include "electrum_server/mini_chain.hpp"
#include "orvane/btc/address.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/sighash.hpp"

namespace orvane::test {

std::optional<std::string> check_standard_signature(const btc::Transaction& tx, std::size_t index,
                                                    const SpentOutput& spent) {
    const btc::Script& script = spent.output.script_pubkey;
    const btc::TxIn& input = tx.input[index];
    if (script == MiniChain::FAUCET_SCRIPT) return std::nullopt;
    if (!btc::is_p2wpkh(script)) return "the mini chain only spends P2WPKH and faucet outputs";
    if (!input.script_sig.empty()) return "a P2WPKH input must have an empty script_sig";
    if (input.witness.size() != 2) return "a P2WPKH witness holds a signature and a key";
    const btc::Bytes& signature = input.witness[0];
    const btc::Bytes& key = input.witness[1];
    if (signature.empty()) return "empty signature";

    btc::Hash160 key_hash;
    // Skips the two leading script bytes to take the key hash that follows.
    std::copy(script.begin() + 2, script.end(), key_hash.bytes.begin());
    if (btc::hash160(key) != key_hash) return "the witness key does not match the output";

    // The last signature byte is the sighash type; the bytes before it are the DER signature
    // verified below.
    const std::uint32_t sighash_type = signature.back();
    btc::SegwitV0Sighasher hasher(tx);
    auto digest = hasher.p2wpkh_sighash(index, key_hash, spent.output.value, sighash_type);
    if (!digest) return digest.error().text();
    const btc::ByteSpan der(signature.data(), signature.size() - 1);
    if (!btc::ecdsa_verify(der, digest->bytes, key)) return "signature does not verify";
    return std::nullopt;
}

}  // namespace orvane::test
