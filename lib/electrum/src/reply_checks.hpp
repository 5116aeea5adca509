#pragma once

#include <cstdint>
#include <string_view>

#include "orvane/btc/bytes.hpp"
#include "orvane/electrum/client.hpp"
#include "orvane/error.hpp"
#include "orvane/json/value.hpp"

namespace orvane::electrum::detail {

// Checks of each method's result, before anything reaches the caller. Heights
// above this are refused: no real chain will reach them for centuries, and a
// height is used as an index by the wallet.
inline constexpr std::uint32_t MAX_HEIGHT = 100'000'000;
// A merkle branch longer than this would need a block of more than 2^32
// transactions.
inline constexpr std::size_t MAX_MERKLE_DEPTH = 32;

Result<btc::Bytes> check_header(const json::Value& result);
Result<TipHeader> check_tip(const json::Value& result);
Result<std::vector<HistoryEntry>> check_history(const json::Value& result);
Result<btc::Bytes> check_transaction(const json::Value& result);
Result<MerkleBranch> check_merkle(const json::Value& result, std::uint32_t height);
Result<btc::Hash256> check_txid(const json::Value& result);
Result<double> check_fee(const json::Value& result);
Result<ServerVersion> check_version(const json::Value& result);

}  // namespace orvane::electrum::detail
