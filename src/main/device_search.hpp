#pragma once

#include <string_view>
#include <vector>

#include "core/hwi.hpp"
#include "main/wallet_app.hpp"
#include "orvane/error.hpp"

namespace orvane {

// A search that found no supported device says so in the banner.
inline constexpr std::string_view NO_DEVICE_MESSAGE =
    "Ledger или Trezor не найден. Подключите его и откройте приложение Bitcoin.";

// Starts a search unless a job or another search runs (the tool is one
// device's only door; two runs at once would compete for it). Answers
// whether it started.
bool start_device_search(WalletApp& app);

// Whether a search runs, the card's busy state.
bool device_search_running(const WalletApp& app);

// The frame's poll: a search that ended puts its devices in place (or its
// error in the banner) as the card's search does; one the user left is
// dropped.
void poll_device_search(WalletApp& app);

// The user left the card: a running search's answer will be dropped.
void abandon_device_search(WalletApp& app);

// What a search's answer does to the card: the list replaced and the first
// device chosen, the fixed message when none is supported, the whole error
// chain when the tool failed (the list kept).
void apply_device_search(WalletApp& app, Result<std::vector<HardwareDevice>> found);

}  // namespace orvane
