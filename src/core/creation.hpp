#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/device_account.hpp"
#include "core/session.hpp"
#include "orvane/error.hpp"
#include "orvane/secret.hpp"

namespace orvane {

// A fresh 24-word phrase from 256 bits of the OS's randomness.
[[nodiscard]] Result<SecretBuffer> generate_mnemonic();

// Create a new wallet file and hold it open. The password and the words are
// borrowed; the caller wipes them.
[[nodiscard]] Result<WalletSession> create_seed_wallet(std::filesystem::path wallet_path, std::string_view password,
                                                       std::string_view words, std::uint64_t recovery_depth);
[[nodiscard]] Result<WalletSession> create_hardware_wallet(std::filesystem::path wallet_path, std::string_view password,
                                                           DeviceAccount account, std::uint64_t recovery_depth);

}  // namespace orvane
