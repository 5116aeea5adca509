#pragma once

#include <cstddef>
#include <cstdint>

#include "orvane/btc/bytes.hpp"
#include "orvane/btc/transaction.hpp"

namespace orvane::btc {

inline constexpr std::uint32_t SIGHASH_ALL = 0x01;
inline constexpr std::uint32_t SIGHASH_NONE = 0x02;
inline constexpr std::uint32_t SIGHASH_SINGLE = 0x03;
inline constexpr std::uint32_t SIGHASH_ANYONECANPAY = 0x80;

// ALL, NONE or SINGLE, each with or without ANYONECANPAY.
bool is_standard_sighash_type(std::uint32_t sighash_type);

// The BIP 143 script code of a P2WPKH output: the P2PKH script of its key hash.
Script p2wpkh_script_code(const Hash160& key_hash);

// BIP 143 signature hashes for the inputs of one transaction. The three
// transaction-wide digests (previous outputs, sequences, outputs) are computed
// once here, so hashing every input costs linear rather than quadratic time.
// The transaction must outlive the hasher and stay unchanged.
class SegwitV0Sighasher {
public:
    explicit SegwitV0Sighasher(const Transaction& tx);

    // The digest to sign for input `input_index`, spending `amount` satoshi
    // under `script_code` (the script itself, without its length prefix).
    // Refuses an input index out of range and non-standard sighash types.
    [[nodiscard]] Result<Hash256> sighash(std::size_t input_index, ByteSpan script_code, std::uint64_t amount,
                                          std::uint32_t sighash_type) const;

    // The same for a P2WPKH input paying to `key_hash`.
    [[nodiscard]] Result<Hash256> p2wpkh_sighash(std::size_t input_index, const Hash160& key_hash, std::uint64_t amount,
                                                 std::uint32_t sighash_type) const;

private:
    const Transaction& tx_;
    Hash256 hash_prevouts_;
    Hash256 hash_sequence_;
    Hash256 hash_outputs_;
};

}  // namespace orvane::btc
