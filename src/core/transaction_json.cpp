/*
 * Parses the wallet file's JSON transaction records back into btc types, the reverse of the
 * header's serializers. deserialize_transaction reads the record's fields; its input and output
 * lists go through read_list, and each input through deserialize_txin, which reads its outpoint
 * text, its script hex and its witness strings. Hex is first checked on byte length and digits,
 * and only when that fails are code points counted, to choose which fixed refusal text to return.
 * deserialize_shared_transaction wraps the result as the transaction graph holds it.
 */
#include "core/transaction_json.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "orvane/json/record.hpp"
#include "orvane/utf8.hpp"

namespace orvane {
namespace {

// The first character of `text` that is not a hex digit, whole (all bytes of
// its UTF-8 sequence); the text is valid UTF-8, as the reader checked it.
std::string_view first_non_hex_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The whole UTF-8 sequence is taken, so the refusal quotes "é" rather than a lone byte of
        // it.
        if (!is_hex_digit(text[i])) return text.substr(i, next_utf8_unit(text, i).length);
    }
    return {};
}

// Decodes hex text into bytes when it is well formed.
bool decode_hex_text(std::string_view text, btc::Bytes& out) {
    // Byte length, not character count: an odd count can never be whole bytes, so it fails before
    // decoding.
    if (text.size() % 2 != 0) return false;
    out.resize(text.size() / 2);
    return decode_hex(text, out);
}

// Room for `expected` elements is made with the first: most transactions pay
// two outputs and most witnesses are a signature and a key, which saves a
// wallet of tens of thousands of transactions as many reallocations when it
// opens (and an empty list allocates nothing).
template <class T>
void push_expecting(std::vector<T>& list, T element, std::size_t expected) {
    // Only the first element reserves, so an empty list allocates nothing and a longer one grows
    // as usual past `expected`.
    if (list.empty()) list.reserve(expected);
    list.push_back(std::move(element));
}

template <class T>
Result<std::vector<T>> read_list(json::Reader& r, Result<T> (*element)(json::Reader&), std::size_t expected) {
    std::vector<T> list;
    // An element's failure is returned from the callback and becomes the whole list's failure
    // below.
    auto ok = json::read_seq(r, "a sequence", [&list, element, expected](json::Reader& reader) -> Result<void> {
        auto value = element(reader);
        if (!value) return fail(value.error());
        push_expecting(list, std::move(*value), expected);
        return {};
    });
    if (!ok) return fail(ok.error());
    return list;
}

[[nodiscard]] Result<btc::OutPoint> read_outpoint(json::Reader& r) {
    return json::read_string_as(r, "an OutPoint", deserialize_outpoint);
}

// The two texts name what was expected, for the reader's refusal should the value not fit 32 bits.
[[nodiscard]] Result<std::uint32_t> read_lock_time(json::Reader& r) { return r.read_u32("a u32", "a 32-bit number"); }

}  // namespace

Result<btc::Script> deserialize_script_hex(json::Reader& r) {
    auto text = r.read_string("a script hex");
    if (!text) return fail(text.error());
    btc::Script script;
    if (decode_hex_text(*text, script)) return script;
    // The length check counts code points, not bytes: "é" is two bytes but one character, so it is
    // refused as odd length rather than as a bad character.
    if (count_code_points(*text) % 2 != 0) return fail(r.error("odd length, failed to create bytes from hex"));
    return fail(r.error("invalid char, failed to create bytes from hex"));
}

Result<std::vector<btc::Bytes>> deserialize_witness(json::Reader& r) {
    std::vector<btc::Bytes> witness;
    auto ok = json::read_seq(r, "a sequence of hex arrays", [&witness](json::Reader& reader) -> Result<void> {
        auto text = reader.read_string("a string");
        if (!text) return fail(text.error());
        btc::Bytes item;
        if (decode_hex_text(*text, item)) {
            push_expecting(witness, std::move(item), 2);
            return {};
        }
        std::size_t length = count_code_points(*text);
        // Example: "abc" has length 3 and is refused as odd; "0g" has length 2 and reaches the
        // character refusal below, quoting "character `g`".
        if (length % 2 != 0) return fail(reader.invalid_length(length, "an even length string"));
        std::string found = "character `" + std::string(first_non_hex_character(*text)) + "`";
        return fail(reader.invalid_value(found, "a valid hex character"));
    });
    if (!ok) return fail(ok.error());
    return witness;
}

Result<btc::OutPoint> deserialize_outpoint(std::string_view text) {
    // The longest valid text is 75 characters (64 digits, ":", 10 digits), so anything from 76 up
    // is refused here, before it is split.
    if (count_code_points(text) >= 76) return fail("vout should be at most 10 digits");
    const std::size_t colon = text.find(':');
    // Exactly one colon with text on both sides: ":1", "ab:" and "a:b:c" are all refused.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size() ||
        text.find(':', colon + 1) != std::string_view::npos) {
        return fail("OutPoint not in <txid>:<vout> format");
    }
    btc::OutPoint outpoint;
    const std::string_view txid = text.substr(0, colon);
    if (!decode_hex(txid, outpoint.txid.bytes)) return fail("error parsing TXID");
    // The text is in display order, last byte first, so the bytes are turned back to stored order.
    std::reverse(outpoint.txid.bytes.begin(), outpoint.txid.bytes.end());
    const std::string_view vout = text.substr(colon + 1);
    // A lone "0" passes; "07" and "+7" are refused.
    if (vout.size() > 1 && (vout.front() == '0' || vout.front() == '+')) {
        return fail("no leading zeroes or + allowed in vout part");
    }
    auto [end, ec] = std::from_chars(vout.data(), vout.data() + vout.size(), outpoint.vout);
    // The number must use the whole remaining text, so "5x" fails; a value too large for vout
    // fails with a range error.
    if (ec != std::errc() || end != vout.data() + vout.size()) return fail("error parsing vout");
    return outpoint;
}

Result<btc::TxOut> deserialize_txout(json::Reader& r) {
    btc::TxOut output;
    auto ok = json::read_struct(r, "TxOut", json::required("value", output.value),
                                json::required("script_pubkey", output.script_pubkey, deserialize_script_hex));
    if (!ok) return fail(ok.error());
    return output;
}

Result<btc::TxIn> deserialize_txin(json::Reader& r) {
    btc::TxIn input;
    auto ok = json::read_struct(r, "TxIn", json::required("previous_output", input.previous_output, read_outpoint),
                                json::required("script_sig", input.script_sig, deserialize_script_hex),
                                json::required("sequence", input.sequence),
                                json::required("witness", input.witness, deserialize_witness));
    if (!ok) return fail(ok.error());
    return input;
}

Result<btc::Transaction> deserialize_transaction(json::Reader& r) {
    btc::Transaction tx;
    auto ok = json::read_struct(
        r, "Transaction", json::required("version", tx.version),
        json::required("lock_time", tx.lock_time, read_lock_time),
        json::required("input", tx.input, [](json::Reader& reader) { return read_list(reader, deserialize_txin, 1); }),
        json::required("output", tx.output,
                       [](json::Reader& reader) { return read_list(reader, deserialize_txout, 2); }));
    if (!ok) return fail(ok.error());
    return tx;
}

Result<wallet::SharedTx> deserialize_shared_transaction(json::Reader& r) {
    auto tx = deserialize_transaction(r);
    if (!tx) return fail(tx.error());
    // Held as shared const so that the transaction graph's set can share it without copying.
    return std::make_shared<const btc::Transaction>(std::move(*tx));
}

}  // namespace orvane
