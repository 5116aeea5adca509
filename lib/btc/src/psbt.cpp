/*
 * Reads and writes version-0 PSBTs. The layout is magic bytes, a global map holding the unsigned
 * transaction, then one map per transaction input and one per output. Each map is a run of
 * key-value pairs ended by an empty key. read_map enforces unique keys and hands each pair to a
 * handler, which checks and stores known types and keeps proprietary and unknown pairs raw so
 * encode_psbt writes them back. Writing follows a fixed field order within each map. psbt_fee,
 * finalize_p2wpkh_input and extract_transaction use the spent outputs to total the fee, turn one
 * P2WPKH partial signature into a final witness, and assemble the signed transaction under a
 * fee-rate limit.
 */
#include "orvane/btc/psbt.hpp"

#include <secp256k1.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <utility>

#include "orvane/btc/address.hpp"
#include "orvane/btc/base64.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/secp.hpp"
#include "orvane/btc/sighash.hpp"
#include "orvane/shorten.hpp"

namespace orvane::btc {
namespace {

// 128-bit integers let extract_transaction compare the fee rate exactly, without overflow or
// rounding.
__extension__ typedef unsigned __int128 Uint128;

// The four letters "psbt" followed by the 0xFF separator byte.
constexpr std::array<std::uint8_t, 5> MAGIC = {'p', 's', 'b', 't', 0xFF};

// Key types of the global map.
constexpr std::uint64_t GLOBAL_UNSIGNED_TX = 0x00;
constexpr std::uint64_t GLOBAL_XPUB = 0x01;
constexpr std::uint64_t GLOBAL_VERSION = 0xFB;
constexpr std::uint64_t PROPRIETARY = 0xFC;

// Key types of an input map.
constexpr std::uint64_t IN_NON_WITNESS_UTXO = 0x00;
constexpr std::uint64_t IN_WITNESS_UTXO = 0x01;
constexpr std::uint64_t IN_PARTIAL_SIG = 0x02;
constexpr std::uint64_t IN_SIGHASH_TYPE = 0x03;
constexpr std::uint64_t IN_REDEEM_SCRIPT = 0x04;
constexpr std::uint64_t IN_WITNESS_SCRIPT = 0x05;
constexpr std::uint64_t IN_BIP32_DERIVATION = 0x06;
constexpr std::uint64_t IN_FINAL_SCRIPT_SIG = 0x07;
constexpr std::uint64_t IN_FINAL_SCRIPT_WITNESS = 0x08;

// Key types of an output map. They reuse numbers from the input types, so the map a pair is found
// in decides its meaning.
constexpr std::uint64_t OUT_REDEEM_SCRIPT = 0x00;
constexpr std::uint64_t OUT_WITNESS_SCRIPT = 0x01;
constexpr std::uint64_t OUT_BIP32_DERIVATION = 0x02;

std::string index_label(const char* what, std::size_t index) { return std::string(what) + " " + std::to_string(index); }

// ---- reading -------------------------------------------------------------

struct Pair {
    // The key type, read as a compact size from the start of the key.
    std::uint64_t type;
    // The part of the key after the type; it views into key.
    ByteSpan key_data;
    const Bytes& key;  // the whole key, type included
    // key and value refer to read_map's local buffers, so a handler must copy anything it keeps
    // beyond the call.
    const Bytes& value;
};

using PairHandler = std::function<Result<void>(const Pair&)>;

// Reads key-value pairs up to the map's terminating empty key. Keys must be
// unique within a map.
[[nodiscard]] Result<void> read_map(ByteReader& reader, const PairHandler& handle) {
    // Holds the full keys (type and key data) already seen in this map; a repeat fails the whole
    // read.
    std::set<Bytes> seen;
    while (true) {
        auto key = reader.read_var_bytes();
        if (!key) return fail(std::move(key.error()));
        // An empty key ends the map, and no value follows it.
        if (key->empty()) return {};
        ByteReader key_reader(*key);
        // The type may be any 64-bit compact size; handlers send values they do not know to their
        // default branch.
        auto type = key_reader.read_compact_size(std::numeric_limits<std::uint64_t>::max());
        if (!type) return fail(type.error().context("invalid key type"));
        auto value = reader.read_var_bytes();
        if (!value) return fail(std::move(value.error()));
        // Only the first MAX_QUOTED_VALUE_BYTES of a repeated key are quoted, and the hex is
        // shortened further for the message.
        if (!seen.insert(*key).second) {
            // Only the start of a hostile key is spelled out.
            ByteSpan start = ByteSpan(*key).first(std::min(key->size(), MAX_QUOTED_VALUE_BYTES));
            return fail("duplicate key " + shorten_for_message(to_hex(start)));
        }
        // key_reader.position() is just past the type, so key_data is the rest of the key. For
        // example, key 06 02ab... gives type 6 and key data 02ab...
        ByteSpan key_data = ByteSpan(*key).subspan(key_reader.position());
        if (auto handled = handle(Pair{*type, key_data, *key, *value}); !handled) return handled;
    }
}

// Used for key types whose key is the type alone; any extra byte fails the pair.
[[nodiscard]] Result<void> expect_empty_key_data(const Pair& pair, const char* field) {
    if (!pair.key_data.empty()) return fail(std::string("unexpected key data for ") + field);
    return {};
}

// Accepts a 33-byte compressed or 65-byte uncompressed key that parses as a curve point. The size
// test comes first, so the library only sees those lengths.
[[nodiscard]] Result<void> check_public_key(ByteSpan key, const char* field) {
    secp256k1_pubkey parsed;
    if ((key.size() != 33 && key.size() != 65) ||
        !secp256k1_ec_pubkey_parse(secp_context(), &parsed, key.data(), key.size()))
        return fail(std::string("invalid public key in ") + field);
    return {};
}

// The 0xFC key data: identifier length and bytes, a subtype, then any key data.
[[nodiscard]] Result<void> check_proprietary_key(ByteSpan key_data) {
    ByteReader reader(key_data);
    auto identifier = reader.read_var_bytes();
    if (!identifier) return fail(identifier.error().context("invalid proprietary key"));
    auto subtype = reader.read_compact_size(std::numeric_limits<std::uint64_t>::max());
    if (!subtype) return fail(subtype.error().context("invalid proprietary key"));
    // Only the structure is checked; the pair is stored under its whole key, and the identifier
    // and subtype are not kept apart.
    return {};
}

// The value is a fingerprint followed by zero or more 4-byte little-endian steps. Any length that
// is not a positive multiple of 4 fails, so the unchecked reads in the loop always succeed. For
// example, 12 bytes give a fingerprint and two steps.
[[nodiscard]] Result<KeySource> parse_key_source(ByteSpan value, const char* field) {
    if (value.size() < 4 || value.size() % 4 != 0) return fail(std::string("invalid key origin in ") + field);
    KeySource source;
    std::copy_n(value.begin(), 4, source.fingerprint.begin());
    ByteReader reader(value.subspan(4));
    // Reserves one entry per remaining four bytes, the exact number of steps.
    source.path.reserve(reader.remaining() / 4);
    while (!reader.at_end()) source.path.push_back(*reader.read_u32_le());
    return source;
}

// The size check makes the unchecked little-endian read below always succeed.
[[nodiscard]] Result<std::uint32_t> parse_u32(ByteSpan value, const char* field) {
    if (value.size() != 4) return fail(std::string("invalid value size for ") + field);
    return *ByteReader(value).read_u32_le();
}

// A TxOut is an 8-byte little-endian amount followed by a length-prefixed script, with nothing
// after it.
[[nodiscard]] Result<TxOut> parse_txout(ByteSpan value) {
    ByteReader reader(value);
    TxOut out;
    auto amount = reader.read_u64_le();
    if (!amount) return fail(amount.error().context("invalid witness UTXO"));
    out.value = *amount;
    auto script = reader.read_var_bytes();
    if (!script) return fail(script.error().context("invalid witness UTXO"));
    out.script_pubkey = std::move(*script);
    if (!reader.at_end()) return fail("invalid witness UTXO: trailing bytes");
    return out;
}

// A witness stack is an item count, then that many length-prefixed items, with no bytes left over.
[[nodiscard]] Result<std::vector<Bytes>> parse_witness_stack(ByteSpan value) {
    ByteReader reader(value);
    auto count = reader.read_compact_size();
    if (!count) return fail(count.error().context("invalid final script witness"));
    std::vector<Bytes> stack;
    // Each item takes at least one byte, so the reservation is capped by the bytes left. A huge
    // declared count therefore cannot force a huge allocation before reading fails.
    stack.reserve(std::min<std::uint64_t>(*count, reader.remaining()));
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto item = reader.read_var_bytes();
        if (!item) return fail(item.error().context("invalid final script witness"));
        stack.push_back(std::move(*item));
    }
    if (!reader.at_end()) return fail("invalid final script witness: trailing bytes");
    return stack;
}

// Stores a parsed value in an optional field, or passes the parse error on and leaves the field
// untouched.
template <class T>
[[nodiscard]] Result<void> assign(std::optional<T>& field, Result<T> value) {
    if (!value) return fail(std::move(value.error()));
    field = std::move(*value);
    return {};
}

// No input of an unsigned transaction may carry a scriptSig or a witness; the first offending
// input is named in the error.
[[nodiscard]] Result<void> check_unsigned_tx(const Transaction& tx) {
    for (std::size_t i = 0; i < tx.input.size(); ++i) {
        if (!tx.input[i].script_sig.empty() || !tx.input[i].witness.empty())
            return fail("unsigned transaction " + index_label("input", i) + " has a scriptSig or witness");
    }
    return {};
}

// Fills the global fields of psbt from the global map. Only PSBT version 0 is accepted, and the
// map must include the unsigned transaction.
Result<void> read_global(ByteReader& reader, Psbt& psbt) {
    // Set by the handler, so the missing-transaction error can be raised once the map has ended.
    bool have_tx = false;
    auto read = read_map(reader, [&](const Pair& pair) -> Result<void> {
        switch (pair.type) {
            case GLOBAL_UNSIGNED_TX: {
                if (auto ok = expect_empty_key_data(pair, "the unsigned transaction"); !ok) return ok;
                // Always the legacy form: scripts and witnesses have no place here.
                auto tx = decode_transaction(pair.value, WitnessEncoding::omit);
                if (!tx) return fail(tx.error().context("invalid unsigned transaction"));
                if (auto ok = check_unsigned_tx(*tx); !ok) return ok;
                psbt.unsigned_tx = std::move(*tx);
                have_tx = true;
                return {};
            }
            case GLOBAL_XPUB: {
                // The key data must be exactly one serialised extended key, and its bytes from
                // offset 45 on must parse as a public key.
                if (pair.key_data.size() != std::tuple_size_v<ExtendedKeyBytes>)
                    return fail("invalid extended key size in global xpub");
                ExtendedKeyBytes xpub;
                std::copy(pair.key_data.begin(), pair.key_data.end(), xpub.begin());
                if (auto ok = check_public_key(ByteSpan(xpub).subspan(45), "global xpub"); !ok) return ok;
                auto source = parse_key_source(pair.value, "global xpub");
                if (!source) return fail(std::move(source.error()));
                // read_map already refuses a repeated key, so each extended key reaches emplace at
                // most once.
                psbt.xpubs.emplace(xpub, std::move(*source));
                return {};
            }
            case GLOBAL_VERSION: {
                if (auto ok = expect_empty_key_data(pair, "the PSBT version"); !ok) return ok;
                auto version = parse_u32(pair.value, "the PSBT version");
                if (!version) return fail(std::move(version.error()));
                // Any version other than 0 is refused. A present version is stored, so
                // write_global writes it back; an absent one stays unset and is not written.
                if (*version != 0) return fail("unsupported PSBT version " + std::to_string(*version));
                psbt.version = *version;
                return {};
            }
            case PROPRIETARY:
                if (auto ok = check_proprietary_key(pair.key_data); !ok) return ok;
                // Stored under the whole key, type included, so write_raw can copy it out
                // unchanged.
                psbt.proprietary.emplace(pair.key, pair.value);
                return {};
            default: psbt.unknown.emplace(pair.key, pair.value); return {};
        }
    });
    if (!read) return fail(read.error().context("global map"));
    if (!have_tx) return fail("missing unsigned transaction");
    return {};
}

// Parses one input-map pair into input. Partial signatures and BIP 32 derivations carry a public
// key as key data; every other known type must have none.
[[nodiscard]] Result<void> handle_input_pair(const Pair& pair, PsbtInput& input) {
    switch (pair.type) {
        case IN_NON_WITNESS_UTXO: {
            if (auto ok = expect_empty_key_data(pair, "the non-witness UTXO"); !ok) return ok;
            // The full previous transaction, witnesses included. decode_psbt checks it against the
            // outpoint once the map is read.
            auto tx = decode_transaction(pair.value, WitnessEncoding::include);
            if (!tx) return fail(tx.error().context("invalid non-witness UTXO"));
            input.non_witness_utxo = std::move(*tx);
            return {};
        }
        case IN_WITNESS_UTXO:
            if (auto ok = expect_empty_key_data(pair, "the witness UTXO"); !ok) return ok;
            return assign(input.witness_utxo, parse_txout(pair.value));
        case IN_PARTIAL_SIG:
            if (auto ok = check_public_key(pair.key_data, "partial signature"); !ok) return ok;
            // The signature bytes are stored as given, without parsing; finalize_p2wpkh_input
            // checks them later.
            input.partial_sigs.emplace(Bytes(pair.key_data.begin(), pair.key_data.end()), pair.value);
            return {};
        case IN_SIGHASH_TYPE:
            if (auto ok = expect_empty_key_data(pair, "the sighash type"); !ok) return ok;
            return assign(input.sighash_type, parse_u32(pair.value, "the sighash type"));
        case IN_REDEEM_SCRIPT:
            if (auto ok = expect_empty_key_data(pair, "the redeem script"); !ok) return ok;
            input.redeem_script = pair.value;
            return {};
        case IN_WITNESS_SCRIPT:
            if (auto ok = expect_empty_key_data(pair, "the witness script"); !ok) return ok;
            input.witness_script = pair.value;
            return {};
        case IN_BIP32_DERIVATION: {
            if (auto ok = check_public_key(pair.key_data, "BIP 32 derivation"); !ok) return ok;
            auto source = parse_key_source(pair.value, "BIP 32 derivation");
            if (!source) return fail(std::move(source.error()));
            input.bip32_derivation.emplace(Bytes(pair.key_data.begin(), pair.key_data.end()), std::move(*source));
            return {};
        }
        case IN_FINAL_SCRIPT_SIG:
            if (auto ok = expect_empty_key_data(pair, "the final scriptSig"); !ok) return ok;
            input.final_script_sig = pair.value;
            return {};
        case IN_FINAL_SCRIPT_WITNESS:
            if (auto ok = expect_empty_key_data(pair, "the final script witness"); !ok) return ok;
            return assign(input.final_script_witness, parse_witness_stack(pair.value));
        case PROPRIETARY:
            if (auto ok = check_proprietary_key(pair.key_data); !ok) return ok;
            input.proprietary.emplace(pair.key, pair.value);
            return {};
        // Unknown types are kept raw under their whole key, so encoding round-trips them.
        default: input.unknown.emplace(pair.key, pair.value); return {};
    }
}

// Parses one output-map pair into output; only scripts and BIP 32 derivations are known types
// here.
[[nodiscard]] Result<void> handle_output_pair(const Pair& pair, PsbtOutput& output) {
    switch (pair.type) {
        case OUT_REDEEM_SCRIPT:
            if (auto ok = expect_empty_key_data(pair, "the redeem script"); !ok) return ok;
            output.redeem_script = pair.value;
            return {};
        case OUT_WITNESS_SCRIPT:
            if (auto ok = expect_empty_key_data(pair, "the witness script"); !ok) return ok;
            output.witness_script = pair.value;
            return {};
        case OUT_BIP32_DERIVATION: {
            if (auto ok = check_public_key(pair.key_data, "BIP 32 derivation"); !ok) return ok;
            auto source = parse_key_source(pair.value, "BIP 32 derivation");
            if (!source) return fail(std::move(source.error()));
            output.bip32_derivation.emplace(Bytes(pair.key_data.begin(), pair.key_data.end()), std::move(*source));
            return {};
        }
        case PROPRIETARY:
            if (auto ok = check_proprietary_key(pair.key_data); !ok) return ok;
            output.proprietary.emplace(pair.key, pair.value);
            return {};
        default: output.unknown.emplace(pair.key, pair.value); return {};
    }
}

// The spent output named by `prevout` inside the input's previous
// transaction, which must be that very transaction; and when a witness UTXO
// is given too, it must agree, since signers trust one and fee checks the other.
[[nodiscard]] Result<TxOut> utxo_of(const PsbtInput& input, const OutPoint& prevout) {
    if (input.non_witness_utxo) {
        const Transaction& previous = *input.non_witness_utxo;
        // The txid of the supplied transaction is recomputed and must equal the outpoint's txid.
        if (txid(previous) != prevout.txid) return fail("non-witness UTXO does not match the outpoint's txid");
        // vout is checked against the output count before the output is indexed.
        if (prevout.vout >= previous.output.size()) return fail("outpoint index beyond the non-witness UTXO's outputs");
        const TxOut& spent = previous.output[prevout.vout];
        if (input.witness_utxo && *input.witness_utxo != spent)
            return fail("witness UTXO differs from the non-witness UTXO");
        return spent;
    }
    // Without a full previous transaction, the witness UTXO is taken as given.
    if (input.witness_utxo) return *input.witness_utxo;
    return fail("spent output unknown");
}

// ---- writing -------------------------------------------------------------

void write_pair(Bytes& out, std::uint64_t type, ByteSpan key_data, ByteSpan value) {
    Bytes key;
    append_compact_size(key, type);
    key.insert(key.end(), key_data.begin(), key_data.end());
    append_var_bytes(out, key);
    append_var_bytes(out, value);
}

// Raw maps already store the whole key, so each key is written as it is, in the map's own key
// order.
void write_raw(Bytes& out, const RawPsbtMap& map) {
    for (const auto& [key, value] : map) {
        append_var_bytes(out, key);
        append_var_bytes(out, value);
    }
}

// The inverse of parse_key_source: the fingerprint, then each step as four little-endian bytes.
Bytes key_source_value(const KeySource& source) {
    Bytes value(source.fingerprint.begin(), source.fingerprint.end());
    for (std::uint32_t step : source.path) append_u32_le(value, step);
    return value;
}

void write_derivations(Bytes& out, std::uint64_t type, const std::map<Bytes, KeySource>& derivations) {
    for (const auto& [pubkey, source] : derivations) write_pair(out, type, pubkey, key_source_value(source));
}

Bytes u32_value(std::uint32_t value) {
    Bytes out;
    append_u32_le(out, value);
    return out;
}

void write_global(Bytes& out, const Psbt& psbt) {
    // The transaction is written first, in legacy form without witnesses, the same form
    // read_global decodes.
    write_pair(out, GLOBAL_UNSIGNED_TX, {}, encode_transaction(psbt.unsigned_tx, WitnessEncoding::omit));
    // Ordered by key origin, then key, as Bitcoin Core writes them.
    std::vector<std::pair<const KeySource*, const ExtendedKeyBytes*>> xpubs;
    // These pointers point into psbt.xpubs and are only used within this call.
    for (const auto& [xpub, source] : psbt.xpubs) xpubs.emplace_back(&source, &xpub);
    std::sort(xpubs.begin(), xpubs.end(), [](const auto& a, const auto& b) {
        return std::tie(*a.first, *a.second) < std::tie(*b.first, *b.second);
    });
    for (const auto& [source, xpub] : xpubs) write_pair(out, GLOBAL_XPUB, *xpub, key_source_value(*source));
    if (psbt.version) write_pair(out, GLOBAL_VERSION, {}, u32_value(*psbt.version));
    write_raw(out, psbt.proprietary);
    write_raw(out, psbt.unknown);
    // The 0x00 byte is the empty key that ends the map.
    out.push_back(0x00);
}

void write_input(Bytes& out, const PsbtInput& input) {
    if (input.non_witness_utxo)
        write_pair(out, IN_NON_WITNESS_UTXO, {}, encode_transaction(*input.non_witness_utxo, WitnessEncoding::include));
    if (input.witness_utxo) {
        Bytes value;
        append_u64_le(value, input.witness_utxo->value);
        append_var_bytes(value, input.witness_utxo->script_pubkey);
        write_pair(out, IN_WITNESS_UTXO, {}, value);
    }
    // Bitcoin Core orders signatures by the hash of their key; following it
    // keeps PSBTs that passed through it byte-identical.
    std::vector<std::pair<Hash160, const std::pair<const Bytes, Bytes>*>> sigs;
    // The sort key is the HASH160 of each public key; the entry pointers point into
    // input.partial_sigs.
    for (const auto& entry : input.partial_sigs) sigs.emplace_back(hash160(entry.first), &entry);
    std::sort(sigs.begin(), sigs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, entry] : sigs) write_pair(out, IN_PARTIAL_SIG, entry->first, entry->second);
    if (input.sighash_type) write_pair(out, IN_SIGHASH_TYPE, {}, u32_value(*input.sighash_type));
    if (input.redeem_script) write_pair(out, IN_REDEEM_SCRIPT, {}, *input.redeem_script);
    if (input.witness_script) write_pair(out, IN_WITNESS_SCRIPT, {}, *input.witness_script);
    write_derivations(out, IN_BIP32_DERIVATION, input.bip32_derivation);
    if (input.final_script_sig) write_pair(out, IN_FINAL_SCRIPT_SIG, {}, *input.final_script_sig);
    if (input.final_script_witness) {
        Bytes value;
        // The witness is an item count, then each item with a length prefix, the inverse of
        // parse_witness_stack.
        append_compact_size(value, input.final_script_witness->size());
        for (const auto& item : *input.final_script_witness) append_var_bytes(value, item);
        write_pair(out, IN_FINAL_SCRIPT_WITNESS, {}, value);
    }
    write_raw(out, input.proprietary);
    write_raw(out, input.unknown);
    out.push_back(0x00);
}

void write_output(Bytes& out, const PsbtOutput& output) {
    if (output.redeem_script) write_pair(out, OUT_REDEEM_SCRIPT, {}, *output.redeem_script);
    if (output.witness_script) write_pair(out, OUT_WITNESS_SCRIPT, {}, *output.witness_script);
    write_derivations(out, OUT_BIP32_DERIVATION, output.bip32_derivation);
    write_raw(out, output.proprietary);
    write_raw(out, output.unknown);
    out.push_back(0x00);
}

// Adds only when the sum fits in 64 bits. For example, sum UINT64_MAX-5 and value 6 are refused,
// and sum is left unchanged.
bool checked_add(std::uint64_t& sum, std::uint64_t value) {
    if (value > std::numeric_limits<std::uint64_t>::max() - sum) return false;
    sum += value;
    return true;
}

}  // namespace

// Starts a PSBT with one empty map for each input and each output of the transaction; inputs that
// already carry a scriptSig or witness are refused.
Result<Psbt> psbt_from_unsigned_tx(Transaction unsigned_tx) {
    if (auto ok = check_unsigned_tx(unsigned_tx); !ok) return fail(std::move(ok.error()));
    Psbt psbt;
    psbt.inputs.resize(unsigned_tx.input.size());
    psbt.outputs.resize(unsigned_tx.output.size());
    psbt.unsigned_tx = std::move(unsigned_tx);
    return psbt;
}

// Writes the magic bytes, the global map, then every input map and every output map. The map
// counts come from psbt.inputs and psbt.outputs, not from the transaction.
Bytes encode_psbt(const Psbt& psbt) {
    Bytes out(MAGIC.begin(), MAGIC.end());
    write_global(out, psbt);
    for (const auto& input : psbt.inputs) write_input(out, input);
    for (const auto& output : psbt.outputs) write_output(out, output);
    return out;
}

// Decodes a PSBT. The number of input and output maps read is fixed by the unsigned transaction in
// the global map.
Result<Psbt> decode_psbt(ByteSpan bytes) {
    if (bytes.size() < MAGIC.size() || !std::equal(MAGIC.begin(), MAGIC.end(), bytes.begin()))
        return fail("not a PSBT: missing magic bytes");
    ByteReader reader(bytes.subspan(MAGIC.size()));
    Psbt psbt;
    if (auto ok = read_global(reader, psbt); !ok) return fail(std::move(ok.error()));

    // One map per input and output of the transaction, no more and no fewer.
    psbt.inputs.reserve(psbt.unsigned_tx.input.size());
    for (std::size_t i = 0; i < psbt.unsigned_tx.input.size(); ++i) {
        PsbtInput& input = psbt.inputs.emplace_back();
        auto read = read_map(reader, [&](const Pair& pair) { return handle_input_pair(pair, input); });
        if (!read) return fail(read.error().context(index_label("input", i)));
        // Only a full previous transaction is cross-checked here; an input with just a witness
        // UTXO is accepted as given.
        if (input.non_witness_utxo) {
            auto spent = utxo_of(input, psbt.unsigned_tx.input[i].previous_output);
            if (!spent) return fail(spent.error().context(index_label("input", i)));
        }
    }
    psbt.outputs.reserve(psbt.unsigned_tx.output.size());
    for (std::size_t i = 0; i < psbt.unsigned_tx.output.size(); ++i) {
        PsbtOutput& output = psbt.outputs.emplace_back();
        auto read = read_map(reader, [&](const Pair& pair) { return handle_output_pair(pair, output); });
        if (!read) return fail(read.error().context(index_label("output", i)));
    }
    // Any bytes after the last output map fail the decode.
    if (!reader.at_end()) return fail("trailing bytes after PSBT");
    return psbt;
}

std::string psbt_to_base64(const Psbt& psbt) { return base64_encode(encode_psbt(psbt)); }

// Base64-decodes the text, then decodes the bytes as a PSBT.
Result<Psbt> psbt_from_base64(std::string_view text) {
    auto bytes = base64_decode(text);
    if (!bytes) return fail(std::move(bytes.error()));
    return decode_psbt(*bytes);
}

// Both bounds are checked, because a PSBT built in code may hold a different number of input maps
// than its transaction has inputs.
Result<TxOut> psbt_input_utxo(const Psbt& psbt, std::size_t index) {
    if (index >= psbt.inputs.size() || index >= psbt.unsigned_tx.input.size())
        return fail(index_label("input", index) + " out of range");
    auto spent = utxo_of(psbt.inputs[index], psbt.unsigned_tx.input[index].previous_output);
    if (!spent) return fail(spent.error().context(index_label("input", index)));
    return spent;
}

// Sums each input's spent amount and each output amount with overflow checks; any unknown spent
// output fails the call. For example, inputs of 50,000 and 30,000 sat and one output of 79,000 sat
// give a fee of 1,000 sat.
Result<std::uint64_t> psbt_fee(const Psbt& psbt) {
    if (psbt.inputs.size() != psbt.unsigned_tx.input.size())
        return fail("PSBT input count differs from its transaction");
    std::uint64_t in = 0;
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        auto spent = psbt_input_utxo(psbt, i);
        if (!spent) return fail(std::move(spent.error()));
        if (!checked_add(in, spent->value)) return fail("input amounts overflow");
    }
    std::uint64_t out = 0;
    for (const auto& output : psbt.unsigned_tx.output)
        if (!checked_add(out, output.value)) return fail("output amounts overflow");
    if (out > in)
        return fail("outputs (" + std::to_string(out) + " sat) exceed inputs (" + std::to_string(in) + " sat)");
    return in - out;
}

// Either final field marks the input as done, even when it is empty.
bool is_input_finalized(const PsbtInput& input) {
    return input.final_script_sig.has_value() || input.final_script_witness.has_value();
}

// A PSBT with no inputs counts as finalised.
bool is_finalized(const Psbt& psbt) { return std::all_of(psbt.inputs.begin(), psbt.inputs.end(), is_input_finalized); }

// Checks the single partial signature against the key hash in the spent P2WPKH script and against
// the segwit v0 digest from SegwitV0Sighasher. It then replaces the input's signing fields with a
// two-item final witness.
Result<void> finalize_p2wpkh_input(Psbt& psbt, std::size_t index) {
    auto spent = psbt_input_utxo(psbt, index);
    if (!spent) return fail(std::move(spent.error()));
    PsbtInput& input = psbt.inputs[index];
    // An already finalised input is left alone and counts as success. The UTXO lookup above still
    // runs first, so a bad index or an unknown spent output still fails.
    if (is_input_finalized(input)) return {};
    auto failure = [&](std::string message) {
        return fail(Error(std::move(message)).context(index_label("input", index)));
    };

    if (!is_p2wpkh(spent->script_pubkey)) return failure("spent output is not P2WPKH");
    if (input.partial_sigs.size() != 1)
        return failure("expected one partial signature, found " + std::to_string(input.partial_sigs.size()));
    const auto& [pubkey, signature] = *input.partial_sigs.begin();
    Hash160 key_hash;
    // In a P2WPKH script the bytes from offset 2 are the 20-byte key hash, after the version byte
    // and the push byte.
    std::copy(spent->script_pubkey.begin() + 2, spent->script_pubkey.end(), key_hash.bytes.begin());
    if (pubkey.size() != 33 || hash160(pubkey) != key_hash)
        return failure("partial signature is not by the key the output pays to");
    if (signature.empty()) return failure("empty partial signature");
    // The last byte of a partial signature is its sighash type, and the DER signature is
    // everything before it.
    const std::uint32_t sighash_type = signature.back();
    if (input.sighash_type && *input.sighash_type != sighash_type)
        return failure("partial signature does not use the input's sighash type");

    SegwitV0Sighasher hasher(psbt.unsigned_tx);
    auto digest = hasher.p2wpkh_sighash(index, key_hash, spent->value, sighash_type);
    if (!digest) return failure(digest.error().text());
    // Verification happens before anything is written, so a failed check leaves the input
    // unchanged.
    if (!ecdsa_verify(ByteSpan(signature).first(signature.size() - 1), digest->bytes, pubkey))
        return failure("partial signature does not verify");

    // The witness is the signature, sighash byte included, followed by the public key. Every
    // signing field is cleared after it.
    input.final_script_witness = std::vector<Bytes>{signature, pubkey};
    input.partial_sigs.clear();
    input.sighash_type.reset();
    input.redeem_script.reset();
    input.witness_script.reset();
    input.bip32_derivation.clear();
    return {};
}

// Copies the unsigned transaction and fills each input's scriptSig and witness from its final
// fields. The result is refused if the fee per thousand weight units exceeds max_fee_rate_sat_kwu.
Result<Transaction> extract_transaction(const Psbt& psbt, std::uint64_t max_fee_rate_sat_kwu) {
    if (psbt.inputs.size() != psbt.unsigned_tx.input.size())
        return fail("PSBT input count differs from its transaction");
    Transaction tx = psbt.unsigned_tx;
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        const PsbtInput& input = psbt.inputs[i];
        if (!is_input_finalized(input))
            return fail("PSBT is not finalised: " + index_label("input", i) + " has no final script");
        // A missing final field becomes empty, so a witness-only input gets an empty scriptSig.
        tx.input[i].script_sig = input.final_script_sig.value_or(Script{});
        tx.input[i].witness = input.final_script_witness.value_or(std::vector<Bytes>{});
    }
    auto fee = psbt_fee(psbt);
    if (!fee) return fail(std::move(fee.error()));
    const std::uint64_t weight = transaction_weight(tx);
    // Compared exactly in 128 bits: fee / weight > limit / 1000.
    const Uint128 scaled_fee = static_cast<Uint128>(*fee) * 1000;
    // For example, a fee of 1,000 sat at weight 560 gives scaled_fee 1,000,000. Against a limit of
    // 250,000 sat/kwu the bound is 250,000 times 560, which is 140,000,000, so the transaction
    // passes.
    if (scaled_fee > static_cast<Uint128>(max_fee_rate_sat_kwu) * weight) {
        const auto rate = static_cast<std::uint64_t>(
            std::min<Uint128>(scaled_fee / weight, std::numeric_limits<std::uint64_t>::max()));
        // Dividing by 250 converts sat/kwu to sat/vB, because a thousand weight units are 250
        // virtual bytes.
        return fail("fee rate of " + std::to_string(rate) + " sat/kwu (" + std::to_string(rate / 250) +
                    " sat/vB) is above the limit of " + std::to_string(max_fee_rate_sat_kwu) + " sat/kwu");
    }
    return tx;
}

}  // namespace orvane::btc
