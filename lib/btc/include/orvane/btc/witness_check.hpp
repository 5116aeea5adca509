#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "orvane/btc/bytes.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/btc/sighash.hpp"
#include "orvane/btc/transaction.hpp"

namespace orvane::btc {

// Whether the witness of input `index` of the transaction behind `hasher`
// spends the P2WPKH output `spent` the one way this wallet signs: exactly two
// items, a strict-DER low-S signature whose sighash byte is SIGHASH_ALL and
// the 33-byte key it verifies under over the input's BIP 143 digest; the key
// hashes to the output's program and is one of the keys of `derivation` (the
// input's BIP 32 derivations in the PSBT that was reviewed). Signatures that
// commit to less than the whole transaction (NONE, SINGLE, ANYONECANPAY) are
// refused even when they verify.
[[nodiscard]] Result<void> verify_p2wpkh_witness(const SegwitV0Sighasher& hasher, std::size_t index, const TxOut& spent,
                                                 const std::vector<Bytes>& witness,
                                                 const std::map<Bytes, KeySource>& derivation);

// The same checks without the derivation: whether the witness is a valid
// SIGHASH_ALL signature of input `index` by the key `spent` pays to. Only the
// holder of that key can have made one, so it tells a spend of the wallet's
// own coin it signed from one a server made up.
[[nodiscard]] Result<void> verify_p2wpkh_signature(const SegwitV0Sighasher& hasher, std::size_t index,
                                                   const TxOut& spent, const std::vector<Bytes>& witness);

// Whether `signed_tx` is the unsigned transaction of `reviewed` (version, lock
// time, inputs with their sequences and empty scriptSigs, outputs and amounts)
// with a witness on every input that passes verify_p2wpkh_witness against the
// output the reviewed PSBT says it spends. Whoever produced the signatures,
// only a transaction that passes spends exactly what was reviewed.
[[nodiscard]] Result<void> verify_signed_transaction(const Psbt& reviewed, const Transaction& signed_tx);

}  // namespace orvane::btc
