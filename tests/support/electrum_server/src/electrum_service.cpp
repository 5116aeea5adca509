/*
 * Turns Electrum JSON-RPC request lines into reply lines answered from a MiniChain, with
 * test-controlled protocol faults bent into the answers. handle parses a line as one request or a
 * batch, counts each method under mutex_, and passes each request to answer. answer reads the
 * chain and ProtocolFaults and may read or extend the shared Inventions (made-up histories,
 * transactions, huge transactions, first statuses) under that struct's own mutex. reply_line wraps
 * each outcome; handle then may reverse the replies, put fault notifications before them, and
 * finally drop the whole line set or halve it. invent and forget_inventions add to and clear the
 * Inventions that answer mixes in.
 */
#include "electrum_server/electrum_service.hpp"

#include <algorithm>
#include <optional>

#include "orvane/btc/block.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/json/value.hpp"
#include "orvane/json/writer.hpp"

namespace orvane::test {

namespace {

using json::Value;

// A reply body: the JSON text of either "result" or "error".
struct Outcome {
    // True puts json under "result", false under "error" when reply_line assembles the reply.
    bool ok;
    std::string json;
};

Outcome ok(std::string json) { return {true, std::move(json)}; }

// Uses the JSON writer so the message is escaped; error(1, "invalid height") gives
// {"code":1,"message":"invalid height"}.
Outcome error(int code, const std::string& message) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("code");
    writer.i64(code);
    writer.key("message");
    writer.string(message);
    writer.end_object();
    return {false, out};
}

// Escapes text as a JSON string literal, for the hex and hashes spliced into hand-built JSON
// below.
std::string quoted(const std::string& text) {
    std::string out;
    json::Writer writer(out);
    writer.string(text);
    return out;
}

// A missing parameter comes back as null, so callers treat it the same as one of the wrong type.
const Value* param(const Value::Array& params, std::size_t index) {
    return index < params.size() ? &params[index] : nullptr;
}

// Only a number that as_u64 reads and that fits 32 bits passes; 4294967296, a string or a missing
// parameter gives nullopt, which callers turn into an "invalid ..." error. Positions and fee
// targets are read through this too.
std::optional<std::uint32_t> height_param(const Value::Array& params, std::size_t index) {
    const Value* value = param(params, index);
    const std::uint64_t* number = value != nullptr ? value->as_u64() : nullptr;
    if (number == nullptr || *number > 0xffffffff) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

// Takes the display (byte-reversed) hex form; a non-string or text that from_display_hex rejects
// gives nullopt.
std::optional<btc::Hash256> hash_param(const Value::Array& params, std::size_t index) {
    const Value* value = param(params, index);
    if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
    auto hash = btc::Hash256::from_display_hex(*value->as_string());
    if (!hash) return std::nullopt;
    return *hash;
}

// Built by hand so the already-encoded outcome text can be spliced in unchanged; a missing id
// becomes null. With id 7 and ok("\"ab\"") the line is {"jsonrpc":"2.0","id":7,"result":"ab"}.
std::string reply_line(const Value* id, const Outcome& outcome) {
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
    out += id != nullptr ? json::to_string(*id) : "null";
    out += outcome.ok ? ",\"result\":" : ",\"error\":";
    out += outcome.json;
    out += "}";
    return out;
}

// A transaction of about `bytes` bytes that no chain holds: outputs of large
// scripts, and an input shaped as a coinbase's, so that it has no previous
// transaction to make up as well.
btc::Transaction made_up_transaction(std::uint64_t serial, std::size_t bytes) {
    constexpr std::size_t SCRIPT_BYTES = 10'000;
    btc::Transaction tx;
    tx.version = 2;
    // 0x08 pushes the eight bytes that follow, the full 64-bit serial, so each serial has its own
    // txid and the same serial rebuilds the same transaction, which transaction.get relies on.
    btc::Bytes tag{0x08};
    btc::append_u32_le(tag, static_cast<std::uint32_t>(serial));
    btc::append_u32_le(tag, static_cast<std::uint32_t>(serial >> 32));
    tx.input.push_back(btc::TxIn{{btc::Hash256{}, 0xffffffff}, tag, 0xffffffff, {}});
    // Counts about 60 bytes for the fixed part and SCRIPT_BYTES + 11 per output, shortening the
    // last script. For bytes = 25000: scripts of 10000 at made 60 and 10071, then min(10000, 4918)
    // = 4918 at 20082, and the loop ends at 30093 with three outputs.
    for (std::size_t made = 60; made < bytes; made += SCRIPT_BYTES + 11) {
        btc::Script script(std::min(SCRIPT_BYTES, bytes - made), 0x00);
        script[0] = 0x6a;  // OP_RETURN
        tx.output.push_back({0, std::move(script)});
    }
    // For bytes of 60 or less the loop adds nothing, and one bare OP_RETURN output keeps the
    // output list non-empty.
    if (tx.output.empty()) tx.output.push_back({0, {0x6a}});
    return tx;
}

// Entries keep the history's order; an empty history gives "[]". Heights print signed, so mempool
// entries show as 0 or -1.
std::string history_json(const std::vector<HistoryItem>& history) {
    std::string out = "[";
    for (std::size_t i = 0; i < history.size(); ++i) {
        out += (i == 0 ? "{" : ",{");
        out += "\"tx_hash\":" + quoted(history[i].txid.to_display_hex()) +
               ",\"height\":" + std::to_string(history[i].height) + "}";
    }
    return out + "]";
}

// The hostile modes' additions to a script's history.
void add_inventions(const btc::Hash256& script_hash, const ProtocolFaults& faults, Inventions& lies, std::uint32_t tip,
                    std::vector<HistoryItem>& history) {
    // Connections call this concurrently, and the huge-transaction maps may grow here, so all of
    // it runs under the lock.
    std::lock_guard lock(lies.mutex);
    if (auto made_up = lies.history.find(script_hash); made_up != lies.history.end())
        history.insert(history.end(), made_up->second.begin(), made_up->second.end());
    // Up to huge_transaction_scripts distinct scripts each get one huge transaction, listed at
    // height 0. The serial is the count made so far, so the first script gets 0 and the second 1.
    // A script seen before reuses its txid; scripts past the limit get none.
    if (faults.huge_transaction_bytes > 0) {
        auto listed = lies.huge_by_script.find(script_hash);
        if (listed == lies.huge_by_script.end() && lies.huge_by_script.size() < faults.huge_transaction_scripts) {
            const std::uint64_t serial = lies.huge_by_txid.size();
            const btc::Hash256 txid = btc::txid(made_up_transaction(serial, faults.huge_transaction_bytes));
            lies.huge_by_txid.emplace(txid, serial);
            listed = lies.huge_by_script.emplace(script_hash, txid).first;
        }
        if (listed != lies.huge_by_script.end()) history.push_back({listed->second, 0});
    }
    const std::size_t huge = faults.huge_history;
    // Adds huge_history txids at height 1, each the sha256d of the script hash followed by a
    // 4-byte little-endian counter, so a script gets the same list on every call. Needs a tip of
    // at least 1 so that height 1 exists.
    if (huge > 0 && tip >= 1) {
        btc::Bytes seed(script_hash.bytes.begin(), script_hash.bytes.end());
        seed.resize(seed.size() + 4);
        for (std::size_t i = 0; i < huge; ++i) {
            for (int b = 0; b < 4; ++b) seed[32 + b] = static_cast<std::uint8_t>(i >> (8 * b));
            history.push_back({btc::sha256d(seed), 1});
        }
    }
}

// The status of a history in the order given: the SHA-256 of "txid:height:"
// for each entry, as hex of the digest's bytes; null for an empty history.
std::string status_json(const std::vector<HistoryItem>& history) {
    // Example: one entry with txid T at height 5 hashes the text "T:5:", with T in display hex,
    // and the digest is printed in stored order, not reversed.
    if (history.empty()) return "null";
    std::string preimage;
    for (const HistoryItem& item : history)
        preimage += item.txid.to_display_hex() + ":" + std::to_string(item.height) + ":";
    const btc::Hash256 digest =
        btc::sha256(btc::ByteSpan(reinterpret_cast<const std::uint8_t*>(preimage.data()), preimage.size()));
    return quoted(btc::to_hex(digest.bytes));
}

// The status a subscription answers, with the status faults applied.
std::string stated_status(const btc::Hash256& script_hash, const ProtocolFaults& faults, Inventions& lies,
                          const std::vector<HistoryItem>& history) {
    // The honest status is computed even with no fault set, so the first answer for each script is
    // still recorded below.
    const std::string honest = status_json(history);
    std::string first;
    {
        std::lock_guard lock(lies.mutex);
        // try_emplace keeps the first status each script was answered with until forget_inventions
        // clears it; frozen replays that one however the history changes since. Only subscriptions
        // reach here, not get_history.
        first = lies.frozen_status.try_emplace(script_hash, honest).first->second;
    }
    switch (faults.status.load()) {
        case StatusFault::none: return honest;
        case StatusFault::frozen: return first;
        // A digest of a fixed text and the script hash: different per script, identical on every
        // call whatever the history does.
        case StatusFault::changed: {
            std::string preimage = "no history has this status " + script_hash.to_display_hex();
            const btc::Hash256 digest =
                btc::sha256(btc::ByteSpan(reinterpret_cast<const std::uint8_t*>(preimage.data()), preimage.size()));
            return quoted(btc::to_hex(digest.bytes));
        }
        case StatusFault::junk: {
            // The counter is shared by all scripts and connections, so successive answers cycle
            // through the five values in turn.
            static const char* const JUNK[] = {"12345", "{\"status\":true}", "\"abc\"", "[null]",
                                               "\"zz00000000000000000000000000000000000000000000000000000000000000\""};
            std::lock_guard lock(lies.mutex);
            return JUNK[lies.junk_served++ % std::size(JUNK)];
        }
    }
    // Reached only if the fault holds a value outside the enum.
    return honest;
}

// Answers one request from the chain, with the faults applied.
Outcome answer(MiniChain& chain, const ProtocolFaults& faults, Inventions& lies, const std::string& method,
               const Value::Array& params) {
    if (method == "server.version") {
        if (faults.refuse_version) return error(1, "unsupported protocol version");
        // The pair is server name and protocol version; old_version reports 1.2 instead of 1.4.
        return ok(faults.old_version ? "[\"OrvaneTestServer 1.0\",\"1.2\"]" : "[\"OrvaneTestServer 1.0\",\"1.4\"]");
    }
    if (method == "blockchain.block.header") {
        const auto height = height_param(params, 0);
        if (!height) return error(1, "invalid height");
        // Only the height-0 header is swapped; the rest of the chain stays on its own genesis.
        if (*height == 0 && faults.testnet_genesis) return ok(quoted(btc::to_hex(testnet_genesis_header())));
        const auto header = chain.header(*height);
        if (!header) return error(1, "height " + std::to_string(*height) + " out of range");
        return ok(quoted(btc::to_hex(*header)));
    }
    if (method == "blockchain.headers.subscribe") {
        // The lag is clamped so subtracting cannot wrap below genesis; tip_height_lie then
        // inflates only the reported height, while hex stays the lagged tip's header. With tip 10,
        // lag 3 and lie 100 the answer is height 107 with block 7's header.
        const std::uint32_t tip = chain.tip_height() - std::min(chain.tip_height(), faults.tip_lag.load());
        return ok("{\"height\":" + std::to_string(std::uint64_t{tip} + faults.tip_height_lie) +
                  ",\"hex\":" + quoted(btc::to_hex(*chain.header(tip))) + "}");
    }
    if (method == "blockchain.scripthash.get_history" || method == "blockchain.scripthash.subscribe") {
        const auto reversed = hash_param(params, 0);
        if (!reversed) return error(1, "invalid script hash");
        // The parameter is the display form, which from_display_hex turned back into stored order.
        std::vector<HistoryItem> history = chain.history(*reversed);
        // With this fault an unknown script is told it has block 1's coinbase at height 1; block 1
        // must exist.
        if (history.empty() && faults.history_for_every_script && chain.tip_height() >= 1) {
            history.push_back({chain.block_transactions(1).front(), 1});
        }
        add_inventions(*reversed, faults, lies, chain.tip_height(), history);
        // Both methods build the same history; get_history lists it, subscribe answers only its
        // status.
        if (method == "blockchain.scripthash.get_history") return ok(history_json(history));
        return ok(stated_status(*reversed, faults, lies, history));
    }
    if (method == "blockchain.transaction.get") {
        const auto txid = hash_param(params, 0);
        if (!txid) return error(1, "invalid txid");
        // Looked up in the chain first, then among invented transactions, then regenerated from a
        // huge transaction's serial.
        auto tx = chain.transaction(*txid);
        if (!tx) {
            std::lock_guard lock(lies.mutex);
            if (auto made_up = lies.transactions.find(*txid); made_up != lies.transactions.end()) {
                tx = made_up->second;
            } else if (auto huge = lies.huge_by_txid.find(*txid); huge != lies.huge_by_txid.end()) {
                tx = btc::encode_transaction(made_up_transaction(huge->second, faults.huge_transaction_bytes));
            }
        }
        if (!tx) return error(2, "No such mempool or blockchain transaction.");
        // The bytes served then hash to a txid other than the one requested.
        if (faults.wrong_txid) tx->back() ^= 0x01;  // another lock time: another, still valid, transaction
        return ok(quoted(btc::to_hex(*tx)));
    }
    if (method == "blockchain.transaction.get_merkle") {
        const auto txid = hash_param(params, 0);
        const auto height = height_param(params, 1);
        if (!txid || !height) return error(1, "invalid parameters");
        auto proof = chain.merkle_proof(*txid, *height);
        if (!proof) return error(2, "tx not found at height " + std::to_string(*height));
        // A block with one transaction has an empty branch, so the position is flipped and the
        // txid itself added as a sibling; otherwise the first sibling's first byte is flipped.
        // Either way the proof leads to another root.
        if (faults.wrong_merkle) {
            if (proof->branch.empty()) {
                proof->pos ^= 1;
                proof->branch.push_back(*txid);
            } else {
                proof->branch.front().bytes[0] ^= 0x01;
            }
        }
        std::string out = "{\"block_height\":" + std::to_string(proof->block_height) + ",\"merkle\":[";
        for (std::size_t i = 0; i < proof->branch.size(); ++i) {
            out += (i == 0 ? "" : ",") + quoted(proof->branch[i].to_display_hex());
        }
        return ok(out + "],\"pos\":" + std::to_string(proof->pos) + "}");
    }
    if (method == "blockchain.transaction.id_from_pos") {
        const auto height = height_param(params, 0);
        const auto position = height_param(params, 1);
        const Value* merkle = param(params, 2);
        // The third parameter may be left out, but if given it must be a boolean.
        if (!height || !position || (merkle != nullptr && merkle->as_bool() == nullptr))
            return error(1, "invalid parameters");
        // wrong_position answers from the block below, except for heights 0 and 1.
        std::uint32_t block = faults.wrong_position && *height > 1 ? *height - 1 : *height;
        // Maps heights inflated by tip_height_lie back onto the real chain, so a client following
        // the inflated tip still finds transactions: with tip 10 and lie 100, height 107 reads
        // block 7.
        if (const std::uint32_t lie = faults.tip_height_lie; lie > 0 && block > chain.tip_height() && block > lie)
            block -= lie;
        const std::vector<btc::Hash256> txids = chain.block_transactions(block);
        // Block 0 holds no transactions here; the error names the height asked for, not the mapped
        // block.
        if (block == 0 || *position >= txids.size())
            return error(
                2, "no transaction at position " + std::to_string(*position) + " of block " + std::to_string(*height));
        const std::string txid = quoted(txids[*position].to_display_hex());
        // Without a true merkle flag the result is the bare txid string; with it, an object
        // carrying the txid and its branch.
        if (merkle == nullptr || !*merkle->as_bool()) return ok(txid);
        std::string out = "{\"tx_hash\":" + txid + ",\"merkle\":[";
        const std::vector<btc::Hash256> branch = btc::merkle_branch(txids, *position);
        for (std::size_t i = 0; i < branch.size(); ++i) out += (i == 0 ? "" : ",") + quoted(branch[i].to_display_hex());
        return ok(out + "]}");
    }
    if (method == "blockchain.transaction.broadcast") {
        const Value* hex = param(params, 0);
        if (hex == nullptr || hex->as_string() == nullptr) return error(1, "missing transaction");
        auto raw = btc::from_hex(*hex->as_string());
        if (!raw) return error(1, "the transaction was rejected by network rules.\n\nTX decode failed");
        if (faults.broadcast == BroadcastFault::refuse)
            return error(1, "the transaction was rejected by network rules.\n\nmin relay fee not met");
        // echo stores a decodable transaction among the inventions, so transaction.get serves it,
        // yet reports a refusal; the chain never receives it.
        if (faults.broadcast == BroadcastFault::echo) {
            auto tx = btc::decode_transaction(*raw);
            if (tx) {
                std::lock_guard lock(lies.mutex);
                lies.transactions[btc::txid(*tx)] = *raw;
            }
            return error(1, "the transaction was rejected by network rules.\n\nmin relay fee not met");
        }
        // swallow reports the real txid although nothing reaches the chain or the inventions.
        if (faults.broadcast == BroadcastFault::swallow) {
            auto tx = btc::decode_transaction(*raw);
            if (!tx) return error(1, "the transaction was rejected by network rules.\n\nTX decode failed");
            return ok(quoted(btc::txid(*tx).to_display_hex()));
        }
        if (faults.broadcast != BroadcastFault::none) {
            // Another id, which handle() may still withhold or cut short.
            btc::Hash256 other = btc::sha256d(*raw);  // txid or wtxid with one bit flipped: never the txid
            other.bytes[0] ^= 0x01;
            return ok(quoted(other.to_display_hex()));
        }
        // With no fault the chain checks the transaction, signatures included, and its error text
        // follows the rejection prefix.
        auto txid = chain.broadcast(*raw);
        if (!txid) return error(1, "the transaction was rejected by network rules.\n\n" + txid.error().text());
        return ok(quoted(txid->to_display_hex()));
    }
    if (method == "blockchain.estimatefee") {
        const auto target = height_param(params, 0);
        if (!target) return error(1, "invalid number of blocks");
        std::string out;
        json::Writer writer(out);
        // The chain answers -1.0 for targets never set, which is sent as is.
        writer.f64(chain.fee_estimate(*target));
        return ok(out);
    }
    // -32601 is JSON-RPC's code for an unknown method.
    return error(-32601, "unknown method \"" + method + "\"");
}

}  // namespace

// Counts requests that had a string method, per method name; a method never called gives 0.
std::uint64_t ElectrumService::calls(const std::string& method) const {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(method);
    return found == calls_.end() ? 0 : found->second;
}

// Appends tx to the script's invented history at the given height and stores its encoding for
// transaction.get; repeated calls append again, so duplicates are kept.
void ElectrumService::invent(const btc::Script& script, const btc::Transaction& tx, std::int64_t height) {
    std::lock_guard lock(inventions_.mutex);
    const btc::Hash256 txid = btc::txid(tx);
    inventions_.history[script_hash(script)].push_back({txid, height});
    inventions_.transactions[txid] = btc::encode_transaction(tx);
}

// Clearing frozen_status too means the next subscription records a fresh first status.
void ElectrumService::forget_inventions() {
    std::lock_guard lock(inventions_.mutex);
    inventions_.history.clear();
    inventions_.transactions.clear();
    inventions_.huge_by_txid.clear();
    inventions_.huge_by_script.clear();
    inventions_.frozen_status.clear();
}

std::vector<std::string> ElectrumService::handle(const std::string& line) {
    auto parsed = json::parse_value(line);
    // An unparsable line gets one error reply with a null id, returned before any fault is
    // applied.
    if (!parsed) return {reply_line(nullptr, error(-32700, "invalid JSON"))};

    // A top-level array is a batch: each element is answered on its own and the replies go out
    // joined in one array line; an empty array gives "[]".
    const bool batch = parsed->as_array() != nullptr;
    std::vector<const Value*> requests;
    if (batch) {
        for (const Value& request : *parsed->as_array()) requests.push_back(&request);
    } else {
        requests.push_back(&*parsed);
    }
    std::vector<std::string> replies;
    bool broadcasts = false;
    for (const Value* request : requests) {
        const Value* method = request->find("method");
        const Value* params = request->find("params");
        // A request without a string method gets an error carrying its id and is not counted.
        if (method == nullptr || method->as_string() == nullptr) {
            replies.push_back(reply_line(request->find("id"), error(-32600, "invalid request")));
            continue;
        }
        // Remembered for the whole line, so the silent and malformed broadcast faults also strike
        // a batch containing one broadcast.
        if (*method->as_string() == "blockchain.transaction.broadcast") broadcasts = true;
        {
            std::lock_guard lock(mutex_);
            ++calls_[*method->as_string()];
        }
        // Missing or non-array params count as an empty list; the shared static is only read.
        static const Value empty{Value::Array{}};
        const Value& list = params != nullptr && params->as_array() != nullptr ? *params : empty;
        replies.push_back(reply_line(request->find("id"),
                                     answer(chain_, faults_, inventions_, *method->as_string(), *list.as_array())));
    }
    // Reversal only changes anything for a batch of two or more.
    if (faults_.reverse_batches) std::reverse(replies.begin(), replies.end());

    std::vector<std::string> lines;
    // Each junk notification is padded with 'x' to junk_notification_bytes in total, or to the
    // bare head and tail when that is larger, and goes out before the reply.
    for (std::size_t i = 0; i < faults_.junk_notifications; ++i) {
        const std::string head = "{\"jsonrpc\":\"2.0\",\"method\":\"blockchain.headers.subscribe\",\"params\":[\"";
        const std::string tail = "\"]}";
        const std::size_t bytes = std::max(faults_.junk_notification_bytes.load(), head.size() + tail.size());
        lines.push_back(head + std::string(bytes - head.size() - tail.size(), 'x') + tail);
    }
    // Announces the chain's real tip, ignoring tip_lag and tip_height_lie, before the reply.
    if (faults_.push_notifications) {
        const btc::Bytes tip = *chain_.header(chain_.tip_height());
        lines.push_back("{\"jsonrpc\":\"2.0\",\"method\":\"blockchain.headers.subscribe\",\"params\":[{\"height\":" +
                        std::to_string(chain_.tip_height()) + ",\"hex\":\"" + btc::to_hex(tip) + "\"}]}");
    }
    if (batch) {
        std::string joined = "[";
        for (std::size_t i = 0; i < replies.size(); ++i) joined += (i == 0 ? "" : ",") + replies[i];
        lines.push_back(joined + "]");
    } else {
        lines.push_back(replies.front());
    }
    // Nothing goes out, notifications included, so the client waits in vain.
    if (broadcasts && faults_.broadcast == BroadcastFault::silent) return {};
    if (faults_.malformed_json || (broadcasts && faults_.broadcast == BroadcastFault::malformed)) {
        // Every line, notifications included, is cut to its first half.
        for (std::string& reply : lines) reply.resize(reply.size() / 2);
    }
    return lines;
}

}  // namespace orvane::test
