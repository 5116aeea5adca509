/*
 * Computes segwit version 0 signature digests for a transaction's inputs. The constructor
 * double-SHA-256 hashes all outpoints, all sequences and all outputs once. Each later sighash call
 * then builds a fixed-layout preimage for one input, puts zero hashes where the sighash type
 * excludes a part, and double-hashes it. p2wpkh_sighash only supplies the key-hash script code
 * before calling sighash.
 */
#include "orvane/btc/sighash.hpp"

#include <string>

#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace {

void append_output(Bytes& out, const TxOut& output) {
    append_u64_le(out, output.value);
    append_var_bytes(out, output.script_pubkey);
}

}  // namespace

bool is_standard_sighash_type(std::uint32_t sighash_type) {
    // The anyone-can-pay bit is masked off first, so each of the three base types is accepted with
    // or without it, and any other set bit makes the type non-standard.
    std::uint32_t base = sighash_type & ~SIGHASH_ANYONECANPAY;
    return base == SIGHASH_ALL || base == SIGHASH_NONE || base == SIGHASH_SINGLE;
}

Script p2wpkh_script_code(const Hash160& key_hash) {
    // Yields 25 bytes: three opcode bytes, the 20-byte key hash and two closing opcodes.
    Script script{0x76, 0xA9, 0x14};  // OP_DUP OP_HASH160 push(20)
    script.insert(script.end(), key_hash.bytes.begin(), key_hash.bytes.end());
    script.push_back(0x88);  // OP_EQUALVERIFY
    script.push_back(0xAC);  // OP_CHECKSIG
    return script;
}

SegwitV0Sighasher::SegwitV0Sighasher(const Transaction& tx) : tx_(tx) {
    Bytes prevouts;
    Bytes sequences;
    Bytes outputs;
    prevouts.reserve(tx.input.size() * 36);
    sequences.reserve(tx.input.size() * 4);
    for (const auto& in : tx.input) {
        prevouts.insert(prevouts.end(), in.previous_output.txid.bytes.begin(), in.previous_output.txid.bytes.end());
        append_u32_le(prevouts, in.previous_output.vout);
        append_u32_le(sequences, in.sequence);
    }
    for (const auto& out : tx.output) append_output(outputs, out);
    hash_prevouts_ = sha256d(prevouts);
    hash_sequence_ = sha256d(sequences);
    hash_outputs_ = sha256d(outputs);
}

Result<Hash256> SegwitV0Sighasher::sighash(std::size_t input_index, ByteSpan script_code, std::uint64_t amount,
                                           std::uint32_t sighash_type) const {
    if (input_index >= tx_.input.size()) return fail("input index " + std::to_string(input_index) + " out of range");
    if (!is_standard_sighash_type(sighash_type))
        return fail("unsupported sighash type " + std::to_string(sighash_type));

    const std::uint32_t base = sighash_type & 0x1F;
    const bool anyone_can_pay = (sighash_type & SIGHASH_ANYONECANPAY) != 0;
    const Hash256 zero{};
    const TxIn& in = tx_.input[input_index];

    // ALL commits to every output; SINGLE commits to the output at the same index, or to a zero
    // hash when no such output exists; NONE commits to a zero hash.
    Hash256 outputs_hash = zero;
    if (base != SIGHASH_SINGLE && base != SIGHASH_NONE) {
        outputs_hash = hash_outputs_;
    } else if (base == SIGHASH_SINGLE && input_index < tx_.output.size()) {
        Bytes single;
        append_output(single, tx_.output[input_index]);
        outputs_hash = sha256d(single);
    }

    Bytes preimage;
    // 156 fixed bytes (version 4, two hashes 64, outpoint 36, amount 8, sequence 4, outputs hash
    // 32, lock time 4, type 4), plus the script and at most 9 bytes of length prefix.
    preimage.reserve(156 + script_code.size() + 9);
    append_u32_le(preimage, static_cast<std::uint32_t>(tx_.version));
    const Hash256& prevouts = anyone_can_pay ? zero : hash_prevouts_;
    // The all-sequences hash is used only for ALL without anyone-can-pay; the all-outpoints hash
    // is dropped for every anyone-can-pay type.
    const Hash256& sequences = anyone_can_pay || base != SIGHASH_ALL ? zero : hash_sequence_;
    preimage.insert(preimage.end(), prevouts.bytes.begin(), prevouts.bytes.end());
    preimage.insert(preimage.end(), sequences.bytes.begin(), sequences.bytes.end());
    preimage.insert(preimage.end(), in.previous_output.txid.bytes.begin(), in.previous_output.txid.bytes.end());
    append_u32_le(preimage, in.previous_output.vout);
    append_var_bytes(preimage, script_code);
    append_u64_le(preimage, amount);
    append_u32_le(preimage, in.sequence);
    preimage.insert(preimage.end(), outputs_hash.bytes.begin(), outputs_hash.bytes.end());
    append_u32_le(preimage, tx_.lock_time);
    // The full 32-bit type is appended, not just the base, so the anyone-can-pay bit also changes
    // the digest.
    append_u32_le(preimage, sighash_type);
    return sha256d(preimage);
}

Result<Hash256> SegwitV0Sighasher::p2wpkh_sighash(std::size_t input_index, const Hash160& key_hash,
                                                  std::uint64_t amount, std::uint32_t sighash_type) const {
    return sighash(input_index, p2wpkh_script_code(key_hash), amount, sighash_type);
}

}  // namespace orvane::btc
