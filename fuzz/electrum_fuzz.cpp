// Results in Electrum server replies: every check either refuses the value
// or hands on only what its callers rely on (80-byte headers, heights in
// range, branches no deeper than a block allows, fee rates in range, bounded
// error texts). The merkle branch that passes is then run through the proof
// check. The same bytes are also read as a server address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/sync.hpp"
#include "fuzz_check.hpp"
#include "json_rpc.hpp"
#include "orvane/btc/block.hpp"
#include "orvane/electrum/server_address.hpp"
#include "orvane/json/value.hpp"
#include "orvane/utf8.hpp"
#include "reply_checks.hpp"

using namespace orvane;
using namespace orvane::electrum;

namespace {

// Runs one check over its own reader, as the client gives each result one.
template <class Check>
[[nodiscard]] auto checked(std::string_view text, Check check) {
    json::Reader reader(text);
    return check(reader);
}

// `text` is the JSON text of `result`.
void check_result(std::string_view text, const json::Value& result) {
    if (auto header = checked(text, detail::check_header)) FUZZ_CHECK(header->size() == btc::BLOCK_HEADER_SIZE);
    if (auto tip = checked(text, detail::check_tip)) {
        FUZZ_CHECK(tip->height <= detail::MAX_HEIGHT);
        FUZZ_CHECK(tip->header.size() == btc::BLOCK_HEADER_SIZE);
    }
    if (auto history = checked(text, detail::check_history)) {
        for (const HistoryEntry& entry : *history)
            FUZZ_CHECK(entry.height >= -1 && entry.height <= static_cast<std::int32_t>(detail::MAX_HEIGHT));
    }
    if (auto tx = checked(text, detail::check_transaction)) FUZZ_CHECK(!tx->empty());
    const json::Value* block_height = result.find("block_height");
    const std::uint32_t height = block_height != nullptr && block_height->as_u64() != nullptr
                                     ? static_cast<std::uint32_t>(*block_height->as_u64())
                                     : 0;
    auto merkle = [height](json::Reader& reader) { return detail::check_merkle(reader, height); };
    if (auto branch = checked(text, merkle)) {
        FUZZ_CHECK(branch->block_height == height);
        FUZZ_CHECK(branch->merkle.size() <= detail::MAX_MERKLE_DEPTH);
        // Whatever root an accepted branch folds to, folding it must not crash.
        (void)btc::merkle_root_from_branch(btc::Hash256{}, branch->merkle, branch->pos);
    }
    // Accepted or refused, a txid or a version promises nothing more here.
    (void)checked(text, detail::check_txid);
    if (auto fee = checked(text, detail::check_fee)) {
        if (auto rate = fee_rate_from_estimate(*fee)) FUZZ_CHECK(*rate >= 1 && *rate <= 1000 && *fee > 0);
    }
    (void)checked(text, detail::check_version);

    const std::string message = detail::server_error_text(result).text();
    FUZZ_CHECK(message.starts_with(SERVER_ERROR_PREFIX));
    FUZZ_CHECK(message.size() <= SERVER_ERROR_PREFIX.size() + 1024 + 3);
    FUZZ_CHECK(is_valid_utf8(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The same bytes as a server address: what parses is written back the same.
    if (auto address = parse_server_address(fuzz::as_text(data, size))) {
        FUZZ_CHECK(!address->host.empty());
        auto again = parse_server_address("ssl://" + describe(*address));
        FUZZ_CHECK(again && *again == *address);
    }

    const std::string_view input = fuzz::as_text(data, size);
    auto reply = json::parse_value(input);
    if (!reply) return 0;
    check_result(input, *reply);
    // Replies wrap the result in an object; the checks see what is inside.
    if (const json::Value* result = reply->find("result")) check_result(json::to_string(*result), *result);
    if (const json::Value* error = reply->find("error")) check_result(json::to_string(*error), *error);
    return 0;
}
