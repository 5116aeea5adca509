/*
 * Encodes and decodes Bitcoin transactions in both the legacy and the segwit extended
 * serialization, and derives ids, weight and virtual size from them. ByteReader reads
 * little-endian integers, compact sizes and length-prefixed byte strings from a span, and it moves
 * its position only when a read succeeds. The read_* helpers chain these reads into inputs,
 * outputs and witness stacks, and read_transaction assembles them; decode_transaction also demands
 * that the whole span be used. The append_* writers mirror the readers, and append_transaction
 * first reserves the exact size from legacy_size and witness_size. txid hashes the encoding
 * without witnesses and wtxid hashes it with them.
 */
#include "orvane/btc/transaction.hpp"

#include <algorithm>

#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace {

// Smallest possible encodings, used to cap reservations by the bytes that are
// really left: an input is a 36-byte outpoint, an empty script and a sequence;
// an output an amount and an empty script.
constexpr std::size_t MIN_INPUT_SIZE = 36 + 1 + 4;
constexpr std::size_t MIN_OUTPUT_SIZE = 8 + 1;

// Examples: 252 takes 1 byte; 253 to 65535 take a 0xFD prefix plus 2 bytes (3 in all); values up
// to 2^32-1 take 5; larger values take 9.
std::size_t compact_size_length(std::uint64_t value) {
    if (value < 0xFD) return 1;
    if (value <= 0xFFFF) return 3;
    if (value <= 0xFFFFFFFF) return 5;
    return 9;
}

std::size_t var_bytes_length(std::size_t size) { return compact_size_length(size) + size; }

// Bounds a declared count by how many minimal elements the unread bytes could hold, so a huge
// count cannot force a huge allocation. For example, a count of one million with 100 bytes left
// and 41 bytes per input reserves 2.
std::size_t capped_reserve(std::uint64_t count, std::size_t remaining, std::size_t min_size) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining / min_size));
}

// Version and lock time take 4 bytes each, plus both count prefixes. Each input adds a 36-byte
// outpoint, its prefixed script and a 4-byte sequence, and each output adds an 8-byte amount and
// its prefixed script.
std::size_t legacy_size(const Transaction& tx) {
    std::size_t size = 4 + compact_size_length(tx.input.size()) + compact_size_length(tx.output.size()) + 4;
    for (const auto& in : tx.input) size += 36 + var_bytes_length(in.script_sig.size()) + 4;
    for (const auto& out : tx.output) size += 8 + var_bytes_length(out.script_pubkey.size());
    return size;
}

// These are the bytes the extended form adds: zero when no input has a witness, otherwise 2 for
// the marker and flag plus, for every input, a stack count and each length-prefixed item.
std::size_t witness_size(const Transaction& tx) {
    if (!tx.has_witness()) return 0;
    std::size_t size = 2;  // marker and flag
    for (const auto& in : tx.input) {
        size += compact_size_length(in.witness.size());
        for (const auto& item : in.witness) size += var_bytes_length(item.size());
    }
    return size;
}

[[nodiscard]] Result<std::vector<Bytes>> read_witness(ByteReader& reader) {
    auto count = reader.read_compact_size();
    if (!count) return fail(std::move(count.error()));
    std::vector<Bytes> stack;
    // Each item costs at least its one-byte length prefix, so the minimum size per item is 1.
    stack.reserve(capped_reserve(*count, reader.remaining(), 1));
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto item = reader.read_var_bytes();
        if (!item) return fail(std::move(item.error()));
        stack.push_back(std::move(*item));
    }
    return stack;
}

[[nodiscard]] Result<std::vector<TxIn>> read_inputs(ByteReader& reader) {
    auto count = reader.read_compact_size();
    if (!count) return fail(std::move(count.error()));
    std::vector<TxIn> inputs;
    inputs.reserve(capped_reserve(*count, reader.remaining(), MIN_INPUT_SIZE));
    for (std::uint64_t i = 0; i < *count; ++i) {
        TxIn in;
        auto txid = reader.read_span(32);
        if (!txid) return fail(std::move(txid.error()));
        std::copy(txid->begin(), txid->end(), in.previous_output.txid.bytes.begin());
        auto vout = reader.read_u32_le();
        if (!vout) return fail(std::move(vout.error()));
        in.previous_output.vout = *vout;
        auto script = reader.read_var_bytes();
        if (!script) return fail(std::move(script.error()));
        in.script_sig = std::move(*script);
        auto sequence = reader.read_u32_le();
        if (!sequence) return fail(std::move(sequence.error()));
        in.sequence = *sequence;
        inputs.push_back(std::move(in));
    }
    return inputs;
}

[[nodiscard]] Result<std::vector<TxOut>> read_outputs(ByteReader& reader) {
    auto count = reader.read_compact_size();
    if (!count) return fail(std::move(count.error()));
    std::vector<TxOut> outputs;
    outputs.reserve(capped_reserve(*count, reader.remaining(), MIN_OUTPUT_SIZE));
    for (std::uint64_t i = 0; i < *count; ++i) {
        TxOut out;
        auto value = reader.read_u64_le();
        if (!value) return fail(std::move(value.error()));
        out.value = *value;
        auto script = reader.read_var_bytes();
        if (!script) return fail(std::move(script.error()));
        out.script_pubkey = std::move(*script);
        outputs.push_back(std::move(out));
    }
    return outputs;
}

std::unexpected<Error> truncated() { return fail("unexpected end of data"); }

}  // namespace

// True as soon as any input has a non-empty stack; this alone decides whether the extended form is
// written and counted.
bool Transaction::has_witness() const {
    return std::any_of(input.begin(), input.end(), [](const TxIn& in) { return !in.witness.empty(); });
}

bool Transaction::is_coinbase() const {
    return input.size() == 1 && input[0].previous_output.txid.is_zero() && input[0].previous_output.vout == 0xFFFFFFFF;
}

bool transactions_equal(const Transaction& a, const Transaction& b) { return a == b; }

void append_u32_le(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append_u64_le(Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Always writes the shortest form, matching compact_size_length; read_compact_size rejects any
// longer form.
void append_compact_size(Bytes& out, std::uint64_t value) {
    if (value < 0xFD) {
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value <= 0xFFFF) {
        out.push_back(0xFD);
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    } else if (value <= 0xFFFFFFFF) {
        out.push_back(0xFE);
        append_u32_le(out, static_cast<std::uint32_t>(value));
    } else {
        out.push_back(0xFF);
        append_u64_le(out, value);
    }
}

void append_var_bytes(Bytes& out, ByteSpan bytes) {
    append_compact_size(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

Result<std::uint8_t> ByteReader::read_u8() {
    if (remaining() < 1) return truncated();
    return data_[pos_++];
}

Result<std::uint32_t> ByteReader::read_u32_le() {
    if (remaining() < 4) return truncated();
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{data_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return value;
}

Result<std::uint64_t> ByteReader::read_u64_le() {
    if (remaining() < 8) return truncated();
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{data_[pos_ + i]} << (8 * i);
    pos_ += 8;
    return value;
}

// The first byte sets the width, and the value must reach the smallest number that needs that
// width. For example, 0xFD 0xFC 0x00 encodes 252 and is rejected as non-canonical. The position
// moves only after every check passes, so a failed read consumes nothing.
Result<std::uint64_t> ByteReader::read_compact_size(std::uint64_t max) {
    if (remaining() < 1) return truncated();
    std::uint8_t first = data_[pos_];
    std::size_t width = first < 0xFD ? 0 : first == 0xFD ? 2 : first == 0xFE ? 4 : 8;
    if (remaining() < 1 + width) return truncated();
    std::uint64_t value = first;
    if (width > 0) {
        value = 0;
        for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{data_[pos_ + 1 + i]} << (8 * i);
        std::uint64_t minimum = width == 2 ? 0xFD : width == 4 ? 0x10000 : 0x100000000;
        if (value < minimum) return fail("non-canonical compact size");
    }
    if (value > max) return fail("compact size too large");
    pos_ += 1 + width;
    return value;
}

Result<ByteSpan> ByteReader::read_span(std::size_t size) {
    if (remaining() < size) return truncated();
    ByteSpan span = data_.subspan(pos_, size);
    pos_ += size;
    return span;
}

Result<Bytes> ByteReader::read_var_bytes() {
    // Saving the start lets a failed body read rewind past the length prefix that was already
    // consumed, leaving the reader where it was.
    std::size_t start = pos_;
    auto size = read_compact_size();
    if (!size) return fail(std::move(size.error()));
    auto span = read_span(static_cast<std::size_t>(*size));
    if (!span) {
        pos_ = start;
        return fail(std::move(span.error()));
    }
    return Bytes(span->begin(), span->end());
}

void append_transaction(Bytes& out, const Transaction& tx, WitnessEncoding witness) {
    // The marker and flag are written only when include is asked for and some input actually has a
    // witness; otherwise the legacy form is produced even with include.
    const bool extended = witness == WitnessEncoding::include && tx.has_witness();
    // Reserves the exact final size, so the appends below never reallocate.
    out.reserve(out.size() + legacy_size(tx) + (extended ? witness_size(tx) : 0));
    append_u32_le(out, static_cast<std::uint32_t>(tx.version));
    if (extended) {
        out.push_back(0x00);
        out.push_back(0x01);
    }
    append_compact_size(out, tx.input.size());
    for (const auto& in : tx.input) {
        out.insert(out.end(), in.previous_output.txid.bytes.begin(), in.previous_output.txid.bytes.end());
        append_u32_le(out, in.previous_output.vout);
        append_var_bytes(out, in.script_sig);
        append_u32_le(out, in.sequence);
    }
    append_compact_size(out, tx.output.size());
    for (const auto& o : tx.output) {
        append_u64_le(out, o.value);
        append_var_bytes(out, o.script_pubkey);
    }
    if (extended) {
        // Writes one stack per input, in input order; an input without a witness writes a zero
        // count.
        for (const auto& in : tx.input) {
            append_compact_size(out, in.witness.size());
            for (const auto& item : in.witness) append_var_bytes(out, item);
        }
    }
    append_u32_le(out, tx.lock_time);
}

Bytes encode_transaction(const Transaction& tx, WitnessEncoding witness) {
    Bytes out;
    append_transaction(out, tx, witness);
    return out;
}

Result<Transaction> read_transaction(ByteReader& reader, WitnessEncoding witness) {
    Transaction tx;
    auto version = reader.read_u32_le();
    if (!version) return fail(std::move(version.error()));
    tx.version = static_cast<std::int32_t>(*version);

    auto inputs = read_inputs(reader);
    if (!inputs) return fail(std::move(inputs.error()));
    tx.input = std::move(*inputs);

    // An empty input list in the extended form is the marker; the byte after
    // it is the flag. In the legacy form it is the output count.
    std::uint8_t flags = 0;
    // When the flag is zero, that byte has already served as an empty output count, so the
    // transaction has no inputs and no outputs.
    if (tx.input.empty() && witness == WitnessEncoding::include) {
        auto flag = reader.read_u8();
        if (!flag) return fail(std::move(flag.error()));
        flags = *flag;
        if (flags != 0) {
            auto extended_inputs = read_inputs(reader);
            if (!extended_inputs) return fail(std::move(extended_inputs.error()));
            tx.input = std::move(*extended_inputs);
            auto outputs = read_outputs(reader);
            if (!outputs) return fail(std::move(outputs.error()));
            tx.output = std::move(*outputs);
        }
    } else {
        auto outputs = read_outputs(reader);
        if (!outputs) return fail(std::move(outputs.error()));
        tx.output = std::move(*outputs);
    }

    // Bit 0 announces witness data. It is cleared once handled, so any other set bit still fails
    // below: a flag of 0x03, for example, leaves 0x02.
    if (flags & 1) {
        flags ^= 1;
        for (auto& in : tx.input) {
            auto stack = read_witness(reader);
            if (!stack) return fail(std::move(stack.error()));
            in.witness = std::move(*stack);
        }
        // Bitcoin refuses the extended form when it carries no witness at all,
        // so that every transaction has exactly one valid encoding.
        if (!tx.has_witness()) return fail("superfluous witness record");
    }
    if (flags != 0) return fail("unknown transaction optional data");

    auto lock_time = reader.read_u32_le();
    if (!lock_time) return fail(std::move(lock_time.error()));
    tx.lock_time = *lock_time;
    return tx;
}

// Unlike read_transaction, this refuses input that continues past the transaction.
Result<Transaction> decode_transaction(ByteSpan bytes, WitnessEncoding witness) {
    ByteReader reader(bytes);
    auto tx = read_transaction(reader, witness);
    if (!tx) return tx;
    if (!reader.at_end()) return fail("trailing bytes after transaction");
    return tx;
}

Hash256 txid(const Transaction& tx) {
    // The encoding is only hashed: one buffer per thread serves every id.
    thread_local Bytes encoded;
    encoded.clear();
    append_transaction(encoded, tx, WitnessEncoding::omit);
    return sha256d(encoded);
}

// When no input has a witness, the include form equals the legacy one, so wtxid then equals txid.
Hash256 wtxid(const Transaction& tx) { return sha256d(encode_transaction(tx, WitnessEncoding::include)); }

// Legacy bytes weigh 4 each and witness bytes 1 each: a base of 100 and a witness of 110 give a
// weight of 510.
std::uint64_t transaction_weight(const Transaction& tx) {
    std::uint64_t base = legacy_size(tx);
    return base * 4 + witness_size(tx);
}

// Rounds up: a weight of 510 gives (510 + 3) / 4 = 128 virtual bytes.
std::uint64_t transaction_vsize(const Transaction& tx) { return (transaction_weight(tx) + 3) / 4; }

}  // namespace orvane::btc
