#pragma once

#include <cstdint>
#include <string_view>

#include "orvane/btc/bytes.hpp"
#include "orvane/electrum/client.hpp"
#include "orvane/error.hpp"
#include "orvane/json/reader.hpp"

namespace orvane::electrum::detail {

// Checks of each method's result, before anything reaches the caller. Heights
// above this are refused: no real chain will reach them for centuries, and a
// height is used as an index by the wallet.
inline constexpr std::uint32_t MAX_HEIGHT = 100'000'000;
// A merkle branch longer than this would need a block of more than 2^32
// transactions.
inline constexpr std::size_t MAX_MERKLE_DEPTH = 32;

// Each reads the result at the reader's position. The fields of a record are
// judged in a fixed order once the whole record is read, so that the first
// fault named does not depend on the order of the server's keys.
[[nodiscard]] Result<btc::Bytes> check_header(json::Reader& result);
[[nodiscard]] Result<TipHeader> check_tip(json::Reader& result);
[[nodiscard]] Result<std::vector<HistoryEntry>> check_history(json::Reader& result);
[[nodiscard]] Result<btc::Bytes> check_transaction(json::Reader& result);
[[nodiscard]] Result<MerkleBranch> check_merkle(json::Reader& result, std::uint32_t height);
[[nodiscard]] Result<PositionedTxid> check_id_from_pos(json::Reader& result);
[[nodiscard]] Result<btc::Hash256> check_txid(json::Reader& result);
[[nodiscard]] Result<double> check_fee(json::Reader& result);
[[nodiscard]] Result<ServerVersion> check_version(json::Reader& result);
// Never refuses a value: one that is neither null nor 64 hexadecimal digits
// is an unreadable status.
[[nodiscard]] Result<ScriptStatus> check_status(json::Reader& result);

}  // namespace orvane::electrum::detail
