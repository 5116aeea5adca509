#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/btc/bytes.hpp"
#include "orvane/btc/transaction.hpp"

namespace orvane::btc {

// Where a key comes from: the master key's fingerprint and the derivation
// path from it (hardened steps have the top bit set).
struct KeySource {
    std::array<std::uint8_t, 4> fingerprint{};
    std::vector<std::uint32_t> path;

    auto operator<=>(const KeySource&) const = default;
};

// A BIP 32 extended key in its 78-byte serialisation (version, depth, parent
// fingerprint, child number, chain code, key).
using ExtendedKeyBytes = std::array<std::uint8_t, 78>;

// Key-value pairs this library does not interpret, keyed by the whole key
// (type and key data), kept so that they survive a round trip.
using RawPsbtMap = std::map<Bytes, Bytes>;

struct PsbtInput {
    std::optional<Transaction> non_witness_utxo;  // the whole transaction being spent from
    std::optional<TxOut> witness_utxo;            // the spent output alone
    std::map<Bytes, Bytes> partial_sigs;          // public key -> DER signature + sighash byte
    std::optional<std::uint32_t> sighash_type;
    std::optional<Script> redeem_script;
    std::optional<Script> witness_script;
    std::map<Bytes, KeySource> bip32_derivation;  // public key -> its source
    std::optional<Script> final_script_sig;
    std::optional<std::vector<Bytes>> final_script_witness;
    RawPsbtMap proprietary;  // type 0xFC
    RawPsbtMap unknown;

    bool operator==(const PsbtInput&) const = default;
};

struct PsbtOutput {
    std::optional<Script> redeem_script;
    std::optional<Script> witness_script;
    std::map<Bytes, KeySource> bip32_derivation;
    RawPsbtMap proprietary;
    RawPsbtMap unknown;

    bool operator==(const PsbtOutput&) const = default;
};

// A version 0 partially signed transaction (BIP 174).
struct Psbt {
    Transaction unsigned_tx;
    std::map<ExtendedKeyBytes, KeySource> xpubs;
    std::optional<std::uint32_t> version;  // present only when the PSBT spelled it out (always 0)
    RawPsbtMap proprietary;
    RawPsbtMap unknown;
    std::vector<PsbtInput> inputs;    // one per input of unsigned_tx
    std::vector<PsbtOutput> outputs;  // one per output of unsigned_tx

    bool operator==(const Psbt&) const = default;
};

// The highest fee rate with which a signed transaction is extracted: 25,000
// sat/vB. Anything above it is far more likely a mistake than a wish.
inline constexpr std::uint64_t MAX_FEE_RATE_SAT_KWU = 6'250'000;

// An empty PSBT for `unsigned_tx`, whose inputs must have no scripts or
// witnesses.
[[nodiscard]] Result<Psbt> psbt_from_unsigned_tx(Transaction unsigned_tx);

// Binary form. Decoding refuses duplicate keys, malformed known fields,
// map counts that differ from the unsigned transaction, an unsigned
// transaction with scripts or witnesses, previous transactions that do not
// match the outpoint they claim to fund, PSBT versions other than 0 and
// trailing bytes.
Bytes encode_psbt(const Psbt& psbt);
[[nodiscard]] Result<Psbt> decode_psbt(ByteSpan bytes);

// The Base64 text form exchanged with signing tools.
std::string psbt_to_base64(const Psbt& psbt);
[[nodiscard]] Result<Psbt> psbt_from_base64(std::string_view text);

// The output spent by input `index`, from its previous transaction when
// present (checked against the outpoint), else from its witness UTXO.
[[nodiscard]] Result<TxOut> psbt_input_utxo(const Psbt& psbt, std::size_t index);

// Sum of the spent outputs minus the sum of the outputs; every spent output
// must be known, and overflow or outputs exceeding inputs are errors.
[[nodiscard]] Result<std::uint64_t> psbt_fee(const Psbt& psbt);

// True when the input has a final scriptSig or final witness.
bool is_input_finalized(const PsbtInput& input);
// True when every input is finalised.
bool is_finalized(const Psbt& psbt);

// Finalises a P2WPKH input from its single partial signature: the signature
// must come from the key the spent output pays to, carry the input's sighash
// type when one is set, and verify against the input's BIP 143 digest. The
// final witness becomes [signature, public key] and the signing fields are
// cleared, keeping the UTXOs and unknown fields. An input that is already
// final is left as it is.
[[nodiscard]] Result<void> finalize_p2wpkh_input(Psbt& psbt, std::size_t index);

// The signed transaction of a finalised PSBT. Refused when an input is not
// final or its spent output is unknown, and when the fee rate exceeds
// `max_fee_rate_sat_kwu` (satoshi per 1000 weight units).
[[nodiscard]] Result<Transaction> extract_transaction(const Psbt& psbt,
                                                      std::uint64_t max_fee_rate_sat_kwu = MAX_FEE_RATE_SAT_KWU);

}  // namespace orvane::btc
