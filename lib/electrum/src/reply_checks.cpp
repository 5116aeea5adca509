/*
 * Checks the result of each Electrum method straight from a streaming reader, and refuses shapes
 * and ranges it does not accept before a typed value is built. Record checks give each field a
 * verdict that starts as a "missing" failure. `kept` fields overwrite that verdict as keys arrive,
 * and `read_struct` is never stopped by a bad field. After the whole record is read, the verdicts
 * are judged in a fixed order. Each helper consumes the value it is given, whatever its kind, so
 * the reader always moves on to the next key or element.
 */
#include "reply_checks.hpp"

#include <algorithm>
#include <string>

#include "orvane/json/record.hpp"
#include "orvane/json/value.hpp"

namespace orvane::electrum::detail {

namespace {

// A block header's serialized length; check_header refuses any other decoded size.
constexpr std::size_t HEADER_BYTES = 80;

// Whether the value at the cursor is of the given kind; nothing is consumed.
[[nodiscard]] Result<bool> is_kind(json::Reader& r, json::Kind kind) {
    auto found = r.peek();
    if (!found) return fail(found.error());
    return *found == kind;
}

// Refuses a value of another kind with `refusal`; nothing is consumed.
[[nodiscard]] Result<void> require_kind(json::Reader& r, json::Kind kind, std::string_view refusal) {
    auto found = is_kind(r, kind);
    if (!found) return fail(found.error());
    if (!*found) return fail(std::string(refusal));
    return {};
}

// A string value, or none for a value of another kind, which is consumed.
// The text is valid until the next string is read.
[[nodiscard]] Result<std::optional<std::string_view>> read_text(json::Reader& r) {
    auto string = is_kind(r, json::Kind::string);
    if (!string) return fail(string.error());
    if (!*string) {
        // A value of the wrong kind is still consumed, so the caller's record or sequence can go
        // on.
        if (auto skipped = r.skip_value(); !skipped) return fail(skipped.error());
        return std::nullopt;
    }
    auto text = r.read_string();
    if (!text) return fail(text.error());
    return std::optional(*text);
}

// A scalar as the value type holds it (integers that fit 64 bits exactly,
// other numbers as doubles); an array or object is consumed and gives null.
[[nodiscard]] Result<json::Value> read_scalar(json::Reader& r) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::array || *kind == json::Kind::object) {
        if (auto skipped = r.skip_value(); !skipped) return fail(skipped.error());
        return json::Value();
    }
    return json::read_value(r);
}

// A record field whose verdict is kept for later: `check` (Reader& ->
// Result<T>) must consume the value whatever it finds.
template <class T, class Check>
auto kept(std::string_view name, Result<T>& verdict, Check check) {
    // The field is optional, so a missing key keeps the default failure verdict. The callback
    // always succeeds, so one bad field does not stop the rest of the record from being read. The
    // verdict is captured by reference and must outlive the read.
    return json::field(name, json::Need::optional, [&verdict, check](json::Reader& r) -> Result<void> {
        verdict = check(r);
        return {};
    });
}

// Needs a string that decodes as hexadecimal; decoding failures keep their own error under the
// `what` context.
[[nodiscard]] Result<btc::Bytes> hex_of(json::Reader& r, std::string_view what) {
    auto text = read_text(r);
    if (!text) return fail(text.error());
    if (!*text) return fail(std::string(what) + " is not a string");
    auto bytes = btc::from_hex(**text);
    if (!bytes) return fail(bytes.error().context(std::string(what) + " is not hexadecimal"));
    return bytes;
}

// Needs a string accepted by Hash256::from_display_hex; anything else is refused under the `what`
// label.
[[nodiscard]] Result<btc::Hash256> hash_of(json::Reader& r, std::string_view what) {
    auto text = read_text(r);
    if (!text) return fail(text.error());
    if (!*text) return fail(std::string(what) + " is not a string");
    auto hash = btc::Hash256::from_display_hex(**text);
    if (!hash) return fail(hash.error().context(std::string(what) + " is not a 32-byte hash"));
    return hash;
}

// Accepts only whole numbers from 0 to MAX_HEIGHT. Arrays and objects reach here as null and count
// as missing; 100000001 is refused with its value named in the message.
[[nodiscard]] Result<std::uint32_t> height_of(json::Reader& r, std::string_view what) {
    auto value = read_scalar(r);
    if (!value) return fail(value.error());
    const std::uint64_t* number = value->as_u64();
    if (number == nullptr) return fail(std::string(what) + " is missing or not a height");
    if (*number > MAX_HEIGHT) return fail(std::string(what) + " " + std::to_string(*number) + " is out of range");
    return static_cast<std::uint32_t>(*number);
}

// Confirmed heights 0 to MAX_HEIGHT fit in int32 because MAX_HEIGHT is below 2^31. Exactly -1 is
// also accepted. Any other negative number, a fraction or a string is refused.
[[nodiscard]] Result<std::int32_t> history_height_of(json::Reader& r) {
    auto value = read_scalar(r);
    if (!value) return fail(value.error());
    if (const std::uint64_t* confirmed = value->as_u64()) {
        if (*confirmed > MAX_HEIGHT) return fail("history height " + std::to_string(*confirmed) + " is out of range");
        return static_cast<std::int32_t>(*confirmed);
    }
    if (const std::int64_t* negative = value->as_i64(); negative != nullptr && *negative == -1) return -1;
    return fail("history height is missing or invalid");
}

[[nodiscard]] Result<std::optional<std::uint64_t>> history_fee_of(json::Reader& r) {
    auto value = read_scalar(r);
    if (!value) return fail(value.error());
    if (value->is_null()) return std::nullopt;
    if (value->as_u64() == nullptr) return fail("history fee is not an amount");
    return std::optional(*value->as_u64());
}

Result<HistoryEntry> check_history_entry(json::Reader& r) {
    if (auto kind = require_kind(r, json::Kind::object, "history entry is not an object"); !kind)
        return fail(kind.error());
    // The defaults act when a key is missing: no tx_hash reports "not a string", no height reports
    // "missing", and no fee is accepted as none.
    Result<btc::Hash256> txid = fail("history tx_hash is not a string");
    Result<std::int32_t> height = fail("history height is missing or invalid");
    Result<std::optional<std::uint64_t>> fee = std::nullopt;
    auto read = json::read_struct(
        r, "history entry",
        kept("tx_hash", txid, [](json::Reader& reader) { return hash_of(reader, "history tx_hash"); }),
        kept("height", height, history_height_of), kept("fee", fee, history_fee_of));
    if (!read) return fail(read.error());
    // The order txid, height, fee sets which fault is named when several fields are bad.
    if (!txid) return fail(txid.error());
    if (!height) return fail(height.error());
    if (!fee) return fail(fee.error());
    HistoryEntry entry;
    entry.txid = *txid;
    entry.height = *height;
    entry.fee = *fee;
    return entry;
}

// The branch of a merkle proof: first whether it is a list of a possible
// length, then its elements.
struct BranchVerdict {
    // Starts as a failure so that a missing "merkle" key is refused; hashes starts as an empty
    // success.
    Result<void> shape = fail("merkle branch is not a list");
    Result<std::vector<btc::Hash256>> hashes = std::vector<btc::Hash256>{};
};

// A value that is not an array is skipped and leaves `shape` failing. An empty array is accepted
// and gives an empty branch.
Result<void> read_branch(json::Reader& r, BranchVerdict& verdict) {
    auto list = is_kind(r, json::Kind::array);
    if (!list) return fail(list.error());
    if (!*list) return r.skip_value();
    verdict.shape = Result<void>{};
    std::size_t count = 0;
    return json::read_seq(r, "a sequence", [&verdict, &count](json::Reader& reader) -> Result<void> {
        // The 33rd element sets the too-long failure. Counting goes on, but every element from
        // then on is only skipped.
        if (++count > MAX_MERKLE_DEPTH) verdict.shape = fail("merkle branch is too long");
        // Once the shape or an element has failed, later elements are skipped and not parsed, so
        // the first bad element's error is the one kept.
        if (!verdict.shape || !verdict.hashes) return reader.skip_value();
        auto hash = hash_of(reader, "merkle branch element");
        if (!hash) {
            verdict.hashes = fail(hash.error());
        } else {
            verdict.hashes->push_back(*hash);
        }
        return {};
    });
}

[[nodiscard]] Result<std::uint32_t> merkle_pos_of(json::Reader& r) {
    auto value = read_scalar(r);
    if (!value) return fail(value.error());
    const std::uint64_t* pos = value->as_u64();
    // Accepts 0 to 0xffffffff, the whole uint32 range; negatives, fractions and larger numbers are
    // refused.
    if (pos == nullptr || *pos > 0xffffffff) return fail("merkle pos is missing or invalid");
    return static_cast<std::uint32_t>(*pos);
}

}  // namespace

// Also serves as the "hex" check of check_tip, where its refusal replaces that field's default
// message.
Result<btc::Bytes> check_header(json::Reader& result) {
    auto header = hex_of(result, "block header");
    if (!header) return header;
    if (header->size() != HEADER_BYTES) {
        return fail("block header has " + std::to_string(header->size()) + " bytes instead of 80");
    }
    return header;
}

Result<TipHeader> check_tip(json::Reader& result) {
    if (auto kind = require_kind(result, json::Kind::object, "tip header is not an object"); !kind)
        return fail(kind.error());
    Result<std::uint32_t> height = fail("tip height is missing or not a height");
    Result<btc::Bytes> header = fail("block header is not a string");
    auto read =
        json::read_struct(result, "tip header",
                          kept("height", height, [](json::Reader& reader) { return height_of(reader, "tip height"); }),
                          kept("hex", header, check_header));
    if (!read) return fail(read.error());
    if (!height) return fail(height.error());
    if (!header) return fail(header.error());
    return TipHeader{*height, std::move(*header)};
}

// Unlike a record field, a bad entry ends the sequence at once with that entry's error; an empty
// list gives empty history.
Result<std::vector<HistoryEntry>> check_history(json::Reader& result) {
    if (auto kind = require_kind(result, json::Kind::array, "history is not a list"); !kind) return fail(kind.error());
    std::vector<HistoryEntry> history;
    auto read = json::read_seq(result, "a sequence", [&history](json::Reader& reader) -> Result<void> {
        auto entry = check_history_entry(reader);
        if (!entry) return fail(entry.error());
        history.push_back(*entry);
        return {};
    });
    if (!read) return fail(read.error());
    return history;
}

Result<btc::Bytes> check_transaction(json::Reader& result) {
    auto bytes = hex_of(result, "transaction");
    if (!bytes) return bytes;
    // An empty hex string decodes to zero bytes and is refused here.
    if (bytes->empty()) return fail("transaction is empty");
    return bytes;
}

Result<MerkleBranch> check_merkle(json::Reader& result, std::uint32_t height) {
    if (auto kind = require_kind(result, json::Kind::object, "merkle proof is not an object"); !kind)
        return fail(kind.error());
    Result<std::uint32_t> block_height = fail("merkle block_height is missing or not a height");
    BranchVerdict branch_verdict;
    Result<std::uint32_t> pos = fail("merkle pos is missing or invalid");
    auto read = json::read_struct(
        result, "merkle proof",
        kept("block_height", block_height,
             [](json::Reader& reader) { return height_of(reader, "merkle block_height"); }),
        json::field("merkle", json::Need::optional,
                    [&branch_verdict](json::Reader& reader) { return read_branch(reader, branch_verdict); }),
        kept("pos", pos, merkle_pos_of));
    if (!read) return fail(read.error());
    // The order is block_height, its match with the requested height, the branch shape, pos, and
    // then the branch elements. If 800 is asked and 801 comes back, the mismatch is reported even
    // when pos is also bad.
    if (!block_height) return fail(block_height.error());
    if (*block_height != height) {
        return fail("merkle proof is for height " + std::to_string(*block_height) + " instead of " +
                    std::to_string(height));
    }
    if (!branch_verdict.shape) return fail(branch_verdict.shape.error());
    if (!pos) return fail(pos.error());
    if (!branch_verdict.hashes) return fail(branch_verdict.hashes.error());
    MerkleBranch branch;
    branch.block_height = *block_height;
    branch.pos = *pos;
    branch.merkle = std::move(*branch_verdict.hashes);
    return branch;
}

Result<PositionedTxid> check_id_from_pos(json::Reader& result) {
    if (auto kind = require_kind(result, json::Kind::object, "positioned txid is not an object"); !kind)
        return fail(kind.error());
    Result<btc::Hash256> txid = fail("positioned tx_hash is not a string");
    BranchVerdict branch_verdict;
    auto read = json::read_struct(
        result, "positioned txid",
        kept("tx_hash", txid, [](json::Reader& reader) { return hash_of(reader, "positioned tx_hash"); }),
        json::field("merkle", json::Need::optional,
                    [&branch_verdict](json::Reader& reader) { return read_branch(reader, branch_verdict); }));
    // A missing or malformed "merkle" field is refused just as in check_merkle, after the txid is
    // judged.
    if (!read) return fail(read.error());
    if (!txid) return fail(txid.error());
    if (!branch_verdict.shape) return fail(branch_verdict.shape.error());
    if (!branch_verdict.hashes) return fail(branch_verdict.hashes.error());
    return PositionedTxid{*txid, std::move(*branch_verdict.hashes)};
}

Result<btc::Hash256> check_txid(json::Reader& result) { return hash_of(result, "broadcast txid"); }

Result<double> check_fee(json::Reader& result) {
    // Arrays and objects come back as null from read_scalar, so as_f64 gives nothing and they are
    // refused.
    auto value = read_scalar(result);
    if (!value) return fail(value.error());
    const std::optional<double> rate = value->as_f64();
    if (!rate) return fail("fee estimate is not a number");
    return *rate;
}

// Accepts exactly two strings, such as ["a", "b"]; ["a"], ["a", "b", "c"] and ["a", 1] are all
// refused with the same message.
Result<ServerVersion> check_version(json::Reader& result) {
    constexpr std::string_view NOT_A_PAIR = "server version is not a pair of strings";
    if (auto kind = require_kind(result, json::Kind::array, NOT_A_PAIR); !kind) return fail(kind.error());
    std::vector<std::string> texts;
    bool pair = true;
    auto read = json::read_seq(result, "a sequence", [&texts, &pair](json::Reader& reader) -> Result<void> {
        // After a failure or a full pair, remaining elements are only skipped, so read_seq can
        // still reach the end of the array.
        if (!pair || texts.size() == 2) {
            pair = false;
            return reader.skip_value();
        }
        auto text = read_text(reader);
        if (!text) return fail(text.error());
        if (!*text) {
            pair = false;
        } else {
            // Copied at once, because read_text's view stays valid only until the next string is
            // read.
            texts.emplace_back(**text);
        }
        return {};
    });
    if (!read) return fail(read.error());
    if (!pair || texts.size() != 2) return fail(std::string(NOT_A_PAIR));
    return ServerVersion{std::move(texts[0]), std::move(texts[1])};
}

// Null gives a default ScriptStatus. A non-string value, a string whose length is not 64, or a
// string that is not hexadecimal gives {false, nullopt}. 64 hex digits decode to 32 bytes, and
// these are copied into the digest. Only reader errors fail.
Result<ScriptStatus> check_status(json::Reader& result) {
    auto kind = result.peek();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::null) {
        if (auto read = result.read_null(); !read) return fail(read.error());
        return ScriptStatus{};
    }
    auto text = read_text(result);
    if (!text) return fail(text.error());
    ScriptStatus unreadable{false, std::nullopt};
    if (!*text || (*text)->size() != 64) return unreadable;
    auto bytes = btc::from_hex(**text);
    if (!bytes) return unreadable;
    btc::Hash256 digest;
    std::copy(bytes->begin(), bytes->end(), digest.bytes.begin());
    return ScriptStatus{true, digest};
}

}  // namespace orvane::electrum::detail
