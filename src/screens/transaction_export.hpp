#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/error.hpp"

namespace orvane {

// Creates `path` as a new file (mode 0666 before the umask) and writes every
// byte to disk. A path that already exists is refused and left as it is; the
// error is the operating system's.
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Asks the desktop's save dialog for a place, proposing "<txid>.txn", and
// saves the row's raw transaction there. The result is a toast or the error
// banner; a cancelled dialog changes nothing. Blocks the frame while the
// dialog is open.
void export_raw_transaction(WalletApp& app, const HistoryRow& row);

}  // namespace orvane
