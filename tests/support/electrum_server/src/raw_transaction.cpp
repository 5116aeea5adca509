/*
 * Parses and re-serializes Bitcoin transactions in the wire format, with or without the segwit
 * marker and witness data. A private Reader walks a byte span, reading little-endian integers,
 * compact sizes and length-prefixed byte strings. Once any read runs past the end, it latches a
 * failure and every later read returns zero or empty, so parse_raw_transaction reads the whole
 * layout and checks for failure only at the end. The put helpers write the same encodings, and
 * serialize lays out the fields in the order the parser reads them.
 */
#include "electrum_server/raw_transaction.hpp"

#include <algorithm>

#include "orvane/btc/hash.hpp"

namespace orvane::test {

namespace {

class Reader {
public:
    explicit Reader(btc::ByteSpan bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - at_; }
    bool failed() const { return failed_; }

    // Reads `size` bytes as a little-endian value: bytes 01 02 give 0x0201. Returns 0 when the
    // bytes are not there.
    std::uint64_t integer(std::size_t size) {
        if (!take(size)) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes_[at_ - size + i]} << (8 * i);
        return value;
    }
    // Compact size: a first byte below 0xfd is the value itself, while 0xfd, 0xfe and 0xff
    // announce a 2-, 4- or 8-byte value that follows.
    std::uint64_t compact() {
        const std::uint64_t first = integer(1);
        if (first < 0xfd) return first;
        return integer(first == 0xfd ? 2 : first == 0xfe ? 4 : 8);
    }
    // A count of items each at least `min_item` bytes long; refused when the
    // remaining bytes could not hold them, so nothing is reserved on trust.
    std::uint64_t count(std::size_t min_item) {
        const std::uint64_t n = compact();
        if (n > left() / std::max<std::size_t>(min_item, 1)) failed_ = true;
        return failed_ ? 0 : n;
    }
    btc::Bytes bytes(std::size_t size) {
        if (!take(size)) return {};
        return btc::Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(at_ - size),
                          bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
    }
    btc::Bytes var_bytes() { return bytes(count(1)); }
    // Looks ahead without consuming or failing; past the end it reports 0.
    std::uint8_t peek(std::size_t offset) const { return at_ + offset < bytes_.size() ? bytes_[at_ + offset] : 0; }

private:
    // Advances past `size` bytes or sets the sticky failure flag; the bytes just taken end at at_.
    bool take(std::size_t size) {
        if (failed_ || size > left()) {
            failed_ = true;
            return false;
        }
        at_ += size;
        return true;
    }

    btc::ByteSpan bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

void put(btc::Bytes& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Picks the shortest form: 252 takes one byte, 253 takes 0xfd then two bytes, 70000 takes 0xfe
// then four bytes.
void put_compact(btc::Bytes& out, std::uint64_t value) {
    if (value < 0xfd) {
        put(out, value, 1);
    } else if (value <= 0xffff) {
        put(out, 0xfd, 1);
        put(out, value, 2);
    } else if (value <= 0xffffffff) {
        put(out, 0xfe, 1);
        put(out, value, 4);
    } else {
        put(out, 0xff, 1);
        put(out, value, 8);
    }
}

void put_bytes(btc::Bytes& out, btc::ByteSpan bytes) {
    put_compact(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

btc::Bytes serialize(const RawTransaction& tx, bool with_witness) {
    btc::Bytes out;
    put(out, tx.version, 4);
    if (with_witness) out.insert(out.end(), {0x00, 0x01});
    put_compact(out, tx.inputs.size());
    for (const RawInput& input : tx.inputs) {
        out.insert(out.end(), input.prev_txid.bytes.begin(), input.prev_txid.bytes.end());
        put(out, input.prev_index, 4);
        put_bytes(out, input.script_sig);
        put(out, input.sequence, 4);
    }
    put_compact(out, tx.outputs.size());
    for (const RawOutput& output : tx.outputs) {
        put(out, output.value, 8);
        put_bytes(out, output.script);
    }
    // Witness stacks follow all outputs, one per input in input order, each a count and then
    // length-prefixed items.
    if (with_witness) {
        for (const RawInput& input : tx.inputs) {
            put_compact(out, input.witness.size());
            for (const btc::Bytes& item : input.witness) put_bytes(out, item);
        }
    }
    put(out, tx.lock_time, 4);
    return out;
}

}  // namespace

Result<RawTransaction> parse_raw_transaction(btc::ByteSpan bytes) {
    Reader reader(bytes);
    RawTransaction tx;
    tx.version = static_cast<std::uint32_t>(reader.integer(4));
    // A zero byte here would otherwise read as an input count of zero, so 00 01 is taken as the
    // segwit marker and flag.
    const bool segwit = reader.peek(0) == 0x00 && reader.peek(1) == 0x01;
    if (segwit) reader.integer(2);
    // 41 bytes is the smallest input: 32-byte txid, 4-byte index, 1-byte empty script length and
    // 4-byte sequence.
    const std::uint64_t inputs = reader.count(41);
    for (std::uint64_t i = 0; i < inputs && !reader.failed(); ++i) {
        RawInput input;
        const btc::Bytes txid = reader.bytes(32);
        if (txid.size() == 32) std::copy(txid.begin(), txid.end(), input.prev_txid.bytes.begin());
        input.prev_index = static_cast<std::uint32_t>(reader.integer(4));
        input.script_sig = reader.var_bytes();
        input.sequence = static_cast<std::uint32_t>(reader.integer(4));
        tx.inputs.push_back(std::move(input));
    }
    // 9 bytes is the smallest output: an 8-byte value and a 1-byte script length.
    const std::uint64_t outputs = reader.count(9);
    for (std::uint64_t i = 0; i < outputs && !reader.failed(); ++i) {
        RawOutput output;
        output.value = reader.integer(8);
        output.script = reader.var_bytes();
        tx.outputs.push_back(std::move(output));
    }
    if (segwit) {
        for (RawInput& input : tx.inputs) {
            const std::uint64_t items = reader.count(1);
            for (std::uint64_t i = 0; i < items && !reader.failed(); ++i) input.witness.push_back(reader.var_bytes());
        }
    }
    tx.lock_time = static_cast<std::uint32_t>(reader.integer(4));
    // A short input is reported as truncated before the trailing-bytes and emptiness checks run.
    if (reader.failed()) return fail("transaction is truncated or malformed");
    if (reader.left() != 0) return fail("transaction has trailing bytes");
    if (tx.inputs.empty() || tx.outputs.empty()) return fail("transaction has no inputs or no outputs");
    tx.bytes.assign(bytes.begin(), bytes.end());
    // The txid is hashed over the witness-free form, so witness data never changes it.
    tx.txid = btc::sha256d(serialize(tx, false));
    return tx;
}

btc::Bytes serialize_raw_transaction(const RawTransaction& tx) {
    // The witness form is written only when some input has witness items.
    const bool witness = std::any_of(tx.inputs.begin(), tx.inputs.end(),
                                     [](const RawInput& input) { return !input.witness.empty(); });
    return serialize(tx, witness);
}

}  // namespace orvane::test
