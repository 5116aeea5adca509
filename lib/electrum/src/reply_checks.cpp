#include "reply_checks.hpp"

#include <cmath>
#include <string>

namespace orvane::electrum::detail {

namespace {

constexpr std::size_t HEADER_BYTES = 80;

Result<btc::Bytes> hex_of(const json::Value& value, std::string_view what) {
    const std::string* text = value.as_string();
    if (text == nullptr) return fail(std::string(what) + " is not a string");
    auto bytes = btc::from_hex(*text);
    if (!bytes) return fail(bytes.error().context(std::string(what) + " is not hexadecimal"));
    return bytes;
}

Result<btc::Hash256> hash_of(const json::Value& value, std::string_view what) {
    const std::string* text = value.as_string();
    if (text == nullptr) return fail(std::string(what) + " is not a string");
    auto hash = btc::Hash256::from_display_hex(*text);
    if (!hash) return fail(hash.error().context(std::string(what) + " is not a 32-byte hash"));
    return hash;
}

Result<std::uint32_t> height_of(const json::Value* value, std::string_view what) {
    const std::uint64_t* number = value != nullptr ? value->as_u64() : nullptr;
    if (number == nullptr) return fail(std::string(what) + " is missing or not a height");
    if (*number > MAX_HEIGHT) return fail(std::string(what) + " " + std::to_string(*number) + " is out of range");
    return static_cast<std::uint32_t>(*number);
}

const json::Value& member(const json::Value& object, std::string_view key) {
    static const json::Value null;
    const json::Value* found = object.find(key);
    return found != nullptr ? *found : null;
}

}  // namespace

Result<btc::Bytes> check_header(const json::Value& result) {
    auto header = hex_of(result, "block header");
    if (!header) return header;
    if (header->size() != HEADER_BYTES) {
        return fail("block header has " + std::to_string(header->size()) + " bytes instead of 80");
    }
    return header;
}

Result<TipHeader> check_tip(const json::Value& result) {
    if (result.as_object() == nullptr) return fail("tip header is not an object");
    auto height = height_of(result.find("height"), "tip height");
    if (!height) return std::unexpected(height.error());
    auto header = check_header(member(result, "hex"));
    if (!header) return std::unexpected(header.error());
    return TipHeader{*height, std::move(*header)};
}

Result<std::vector<HistoryEntry>> check_history(const json::Value& result) {
    const json::Value::Array* entries = result.as_array();
    if (entries == nullptr) return fail("history is not a list");
    std::vector<HistoryEntry> history;
    history.reserve(entries->size());
    for (const json::Value& entry : *entries) {
        if (entry.as_object() == nullptr) return fail("history entry is not an object");
        auto txid = hash_of(member(entry, "tx_hash"), "history tx_hash");
        if (!txid) return std::unexpected(txid.error());
        HistoryEntry item;
        item.txid = *txid;
        const json::Value& height = member(entry, "height");
        if (const std::uint64_t* confirmed = height.as_u64()) {
            if (*confirmed > MAX_HEIGHT) return fail("history height " + std::to_string(*confirmed) + " is out of range");
            item.height = static_cast<std::int32_t>(*confirmed);
        } else if (const std::int64_t* negative = height.as_i64(); negative != nullptr && *negative == -1) {
            item.height = -1;
        } else {
            return fail("history height is missing or invalid");
        }
        if (const json::Value* fee = entry.find("fee"); fee != nullptr && !fee->is_null()) {
            if (fee->as_u64() == nullptr) return fail("history fee is not an amount");
            item.fee = *fee->as_u64();
        }
        history.push_back(item);
    }
    return history;
}

Result<btc::Bytes> check_transaction(const json::Value& result) {
    auto bytes = hex_of(result, "transaction");
    if (!bytes) return bytes;
    if (bytes->empty()) return fail("transaction is empty");
    return bytes;
}

Result<MerkleBranch> check_merkle(const json::Value& result, std::uint32_t height) {
    if (result.as_object() == nullptr) return fail("merkle proof is not an object");
    auto block_height = height_of(result.find("block_height"), "merkle block_height");
    if (!block_height) return std::unexpected(block_height.error());
    if (*block_height != height) {
        return fail("merkle proof is for height " + std::to_string(*block_height) + " instead of " +
                    std::to_string(height));
    }
    const json::Value::Array* merkle = member(result, "merkle").as_array();
    if (merkle == nullptr) return fail("merkle branch is not a list");
    if (merkle->size() > MAX_MERKLE_DEPTH) return fail("merkle branch is too long");
    const std::uint64_t* pos = member(result, "pos").as_u64();
    if (pos == nullptr || *pos > 0xffffffff) return fail("merkle pos is missing or invalid");
    MerkleBranch branch;
    branch.block_height = *block_height;
    branch.pos = static_cast<std::uint32_t>(*pos);
    for (const json::Value& element : *merkle) {
        auto hash = hash_of(element, "merkle branch element");
        if (!hash) return std::unexpected(hash.error());
        branch.merkle.push_back(*hash);
    }
    return branch;
}

Result<btc::Hash256> check_txid(const json::Value& result) { return hash_of(result, "broadcast txid"); }

Result<double> check_fee(const json::Value& result) {
    const std::optional<double> rate = result.as_f64();
    if (!rate) return fail("fee estimate is not a number");
    return *rate;
}

Result<ServerVersion> check_version(const json::Value& result) {
    const json::Value::Array* pair = result.as_array();
    if (pair == nullptr || pair->size() != 2 || (*pair)[0].as_string() == nullptr ||
        (*pair)[1].as_string() == nullptr) {
        return fail("server version is not a pair of strings");
    }
    return ServerVersion{*(*pair)[0].as_string(), *(*pair)[1].as_string()};
}

}  // namespace orvane::electrum::detail
