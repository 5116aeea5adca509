/*
 * Checks that a signed transaction is the one reviewed in a PSBT and that each of its inputs
 * carries a valid P2WPKH witness. verify_signed_transaction first compares the signed transaction
 * field by field with the PSBT's unsigned transaction. It then builds one SegwitV0Sighasher over
 * the unsigned transaction, takes each input's spent output from the PSBT, and verifies that
 * input's witness against it and the input's bip32_derivation keys. Both public verify functions
 * share verify_p2wpkh_spend and differ only in whether a derivation map is passed. The first
 * mismatch found becomes the returned error.
 */
#include "orvane/btc/witness_check.hpp"

#include <algorithm>
#include <string>

#include "orvane/btc/address.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/keys.hpp"

namespace orvane::btc {
namespace {

std::string input_label(std::size_t index) { return "input " + std::to_string(index); }

// The first field in which the signed transaction leaves what was reviewed.
[[nodiscard]] Result<void> check_same_transaction(const Transaction& reviewed, const Transaction& signed_tx) {
    // Compares scriptSigs but not witnesses, since the witnesses are checked per input later.
    if (signed_tx.version != reviewed.version) return fail("the signed transaction has another version");
    if (signed_tx.lock_time != reviewed.lock_time) return fail("the signed transaction has another lock time");
    // The counts are compared before the loops, so indexing signed_tx with indices of reviewed
    // stays in range.
    if (signed_tx.input.size() != reviewed.input.size())
        return fail("the signed transaction has another number of inputs");
    if (signed_tx.output.size() != reviewed.output.size())
        return fail("the signed transaction has another number of outputs");
    for (std::size_t i = 0; i < reviewed.input.size(); ++i) {
        const TxIn& got = signed_tx.input[i];
        const TxIn& want = reviewed.input[i];
        if (got.previous_output != want.previous_output)
            return fail(input_label(i) + " of the signed transaction spends another output");
        if (got.sequence != want.sequence)
            return fail(input_label(i) + " of the signed transaction has another sequence");
        // A native SegWit spend has an empty scriptSig; anything there also changes the txid.
        if (!got.script_sig.empty()) return fail(input_label(i) + " of the signed transaction has a scriptSig");
    }
    for (std::size_t i = 0; i < reviewed.output.size(); ++i) {
        // Each output is compared whole, so any change to its value or script is caught.
        if (signed_tx.output[i] != reviewed.output[i])
            return fail("output " + std::to_string(i) + " of the signed transaction differs");
    }
    return {};
}

// The checks of both: the key, when `derivation` is given, must be one of its keys.
[[nodiscard]] Result<void> verify_p2wpkh_spend(const SegwitV0Sighasher& hasher, std::size_t index, const TxOut& spent,
                                               const std::vector<Bytes>& witness,
                                               const std::map<Bytes, KeySource>* derivation) {
    // A P2WPKH script is OP_0, a 20-byte push and the key hash, so the hash starts two bytes in.
    if (!is_p2wpkh(spent.script_pubkey)) return fail("the spent output is not P2WPKH");
    // A P2WPKH witness is exactly the signature followed by the public key.
    if (witness.size() != 2)
        return fail("the witness holds " + std::to_string(witness.size()) + " items, not a signature and a key");
    const Bytes& signature = witness[0];
    const Bytes& key = witness[1];

    // The key's size is checked before hashing, so only keys of PublicKey::SIZE bytes reach the
    // hash and derivation checks.
    if (key.size() != PublicKey::SIZE) return fail("the witness key is not a compressed public key");
    const Hash160 key_hash = hash160(key);
    if (!std::equal(key_hash.bytes.begin(), key_hash.bytes.end(), spent.script_pubkey.begin() + 2))
        return fail("the witness key is not the key the spent output pays to");
    // The derivation map is keyed by public key bytes, so the witness key itself is looked up.
    if (derivation != nullptr && !derivation->contains(key))
        return fail("the witness key is not the input's derived key");

    // Checked first because back() on an empty signature would be undefined.
    if (signature.empty()) return fail("the witness signature is empty");
    // The last byte is the sighash type, and only SIGHASH_ALL is accepted; the digest below is
    // computed with that type.
    if (signature.back() != SIGHASH_ALL)
        return fail("the signature does not commit to the whole transaction (SIGHASH_ALL)");
    // The SegWit v0 sighash commits to the spent amount, so the value comes from the PSBT's spent
    // output.
    auto digest = hasher.p2wpkh_sighash(index, key_hash, spent.value, SIGHASH_ALL);
    if (!digest) return fail(digest.error());
    // Strict DER and low S are part of what ecdsa_verify accepts.
    if (!ecdsa_verify(ByteSpan(signature).first(signature.size() - 1), digest->bytes, key))
        return fail("the signature is not a strict-DER low-S signature of the input by its key");
    return {};
}

}  // namespace

// Requires the witness key to appear in the input's derivation map.
Result<void> verify_p2wpkh_witness(const SegwitV0Sighasher& hasher, std::size_t index, const TxOut& spent,
                                   const std::vector<Bytes>& witness, const std::map<Bytes, KeySource>& derivation) {
    return verify_p2wpkh_spend(hasher, index, spent, witness, &derivation);
}

// Performs the same checks without any derivation requirement.
Result<void> verify_p2wpkh_signature(const SegwitV0Sighasher& hasher, std::size_t index, const TxOut& spent,
                                     const std::vector<Bytes>& witness) {
    return verify_p2wpkh_spend(hasher, index, spent, witness, nullptr);
}

Result<void> verify_signed_transaction(const Psbt& reviewed, const Transaction& signed_tx) {
    const Transaction& unsigned_tx = reviewed.unsigned_tx;
    if (unsigned_tx.input.empty()) return fail("the reviewed transaction has no inputs");
    // reviewed.inputs is indexed per input below, so its size must match the transaction's.
    if (reviewed.inputs.size() != unsigned_tx.input.size())
        return fail("the reviewed PSBT's input count differs from its transaction");
    if (auto same = check_same_transaction(unsigned_tx, signed_tx); !same) return fail(same.error());

    // One hasher over the unsigned transaction serves every input. Its digests equal the signed
    // transaction's because the check above made the two identical apart from witnesses, which a
    // SegWit sighash excludes.
    const SegwitV0Sighasher hasher(unsigned_tx);
    for (std::size_t i = 0; i < unsigned_tx.input.size(); ++i) {
        auto spent = psbt_input_utxo(reviewed, i);
        if (!spent) return fail(spent.error());
        auto verified =
            verify_p2wpkh_witness(hasher, i, *spent, signed_tx.input[i].witness, reviewed.inputs[i].bip32_derivation);
        // The input's label is added to the error, so the caller learns which input failed.
        if (!verified) return fail(verified.error().context(input_label(i)));
    }
    return {};
}

}  // namespace orvane::btc
