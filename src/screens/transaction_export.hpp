#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/error.hpp"

namespace orvane {

// Creates `path` as a new file (mode 0666 before the umask) and writes every
// byte to disk. A path that already exists is refused and left as it is; a
// write that fails removes the file it created. The error is the operating
// system's.
[[nodiscard]] Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Opens the desktop's save dialog, proposing "<txid>.txn", for the row's raw
// transaction; the answer goes to save_raw_transaction, a cancelled dialog
// changes nothing.
void export_raw_transaction(WalletApp& app, const HistoryRow& row);

// Writes the transaction to the chosen new file: a toast, or the error banner.
void save_raw_transaction(WalletApp& app, const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace orvane
