#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvane/btc/bytes.hpp"

namespace orvane::btc {

// The output a transaction input spends.
struct OutPoint {
    Hash256 txid;  // stored byte order
    std::uint32_t vout = 0;

    auto operator<=>(const OutPoint&) const = default;
};

struct TxIn {
    OutPoint previous_output;
    Script script_sig;
    std::uint32_t sequence = 0xFFFFFFFF;
    std::vector<Bytes> witness;  // witness stack items, first item first

    auto operator<=>(const TxIn&) const = default;
};

struct TxOut {
    std::uint64_t value = 0;  // satoshi
    Script script_pubkey;

    auto operator<=>(const TxOut&) const = default;
};

// Field order is also the sort order the wallet relies on; keep it.
struct Transaction {
    std::int32_t version = 2;
    std::uint32_t lock_time = 0;
    std::vector<TxIn> input;
    std::vector<TxOut> output;

    auto operator<=>(const Transaction&) const = default;

    // True when any input carries witness data.
    bool has_witness() const;
    // True for a block's first transaction: one input spending no output.
    bool is_coinbase() const;
};

// All the bitcoin there will ever be, in satoshi.
inline constexpr std::uint64_t MAX_MONEY_SAT = 21'000'000ull * 100'000'000ull;

// Same version, lock time, inputs (previous output, script, sequence, witness)
// and outputs (value, script).
bool transactions_equal(const Transaction& a, const Transaction& b);

// The largest length or count a compact size may announce (32 MiB), as in
// Bitcoin's own serialisation: nothing on the wire is ever longer.
inline constexpr std::uint64_t MAX_COMPACT_SIZE = 0x02000000;

// Little-endian and compact-size writers shared by the consensus encoders.
void append_u32_le(Bytes& out, std::uint32_t value);
void append_u64_le(Bytes& out, std::uint64_t value);
void append_compact_size(Bytes& out, std::uint64_t value);
// A compact-size length followed by the bytes.
void append_var_bytes(Bytes& out, ByteSpan bytes);

// A bounds-checked cursor over untrusted bytes. Every read either succeeds
// completely or fails with "unexpected end of data"; nothing is consumed on
// failure.
class ByteReader {
public:
    explicit ByteReader(ByteSpan data) : data_(data) {}

    std::size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size(); }
    std::size_t position() const { return pos_; }

    [[nodiscard]] Result<std::uint8_t> read_u8();
    [[nodiscard]] Result<std::uint32_t> read_u32_le();
    [[nodiscard]] Result<std::uint64_t> read_u64_le();
    // Canonical (shortest) compact size no larger than `max`.
    [[nodiscard]] Result<std::uint64_t> read_compact_size(std::uint64_t max = MAX_COMPACT_SIZE);
    // A view of the next `size` bytes.
    [[nodiscard]] Result<ByteSpan> read_span(std::size_t size);
    // A compact-size length and that many bytes.
    [[nodiscard]] Result<Bytes> read_var_bytes();

private:
    ByteSpan data_;
    std::size_t pos_ = 0;
};

enum class WitnessEncoding : std::uint8_t {
    include,  // BIP 144 marker, flag and witnesses when any input has a witness
    omit,     // the legacy form, always
};

// Consensus serialisation.
void append_transaction(Bytes& out, const Transaction& tx, WitnessEncoding witness = WitnessEncoding::include);
Bytes encode_transaction(const Transaction& tx, WitnessEncoding witness = WitnessEncoding::include);

// Reads one transaction from the reader. With WitnessEncoding::omit the
// extended form is not recognised (needed for transactions without inputs,
// whose legacy form would otherwise look like a marker).
[[nodiscard]] Result<Transaction> read_transaction(ByteReader& reader,
                                                   WitnessEncoding witness = WitnessEncoding::include);
// Decodes exactly one transaction; trailing bytes are refused.
[[nodiscard]] Result<Transaction> decode_transaction(ByteSpan bytes,
                                                     WitnessEncoding witness = WitnessEncoding::include);

// Double SHA-256 of the legacy serialisation, in stored byte order.
Hash256 txid(const Transaction& tx);
// Double SHA-256 of the full serialisation (equal to txid without witnesses).
Hash256 wtxid(const Transaction& tx);

// Weight units: three times the legacy size plus the full size.
std::uint64_t transaction_weight(const Transaction& tx);
// Weight divided by four, rounded up.
std::uint64_t transaction_vsize(const Transaction& tx);

}  // namespace orvane::btc
