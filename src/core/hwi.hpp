#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_account.hpp"
#include "core/hwi_locate.hpp"
#include "core/hwi_reply.hpp"
#include "orvane/btc/psbt.hpp"
#include "orvane/error.hpp"

namespace orvane {

// One device of the tool's device list.
struct HardwareDevice {
    std::string type;         // the device family as the tool names it ("ledger", "trezor", ...)
    std::string path;         // transport path, handed back to the tool with "-d"
    std::string fingerprint;  // master-key fingerprint as the tool prints it
    std::optional<std::string> model;
};


inline constexpr std::string_view HWI_ACCOUNT_PATH = "m/84h/0h/0h";
inline constexpr std::size_t HWI_MAX_DEVICE_PATH = 512;

// "ledger", or any type beginning with "trezor".
bool is_supported_device_type(std::string_view type);

// Reads the device list of an `enumerate` reply (objects or 3-4 element
// arrays), every device kept; JSON reader errors name "struct HardwareDevice".
Result<std::vector<HardwareDevice>> read_device_list(std::string_view json);

// The connected devices of supported types, in the tool's order.
Result<std::vector<HardwareDevice>> hwi_enumerate();

// Asks the device for its account key.
Result<DeviceAccount> hwi_get_account_xpub(const HardwareDevice& device);

// The first device whose type equals `type` exactly and whose fingerprint
// equals `fingerprint` ignoring the case of ASCII letters.
std::optional<HardwareDevice> find_signing_device(const std::vector<HardwareDevice>& devices, std::string_view type,
                                                  std::string_view fingerprint);

// Has the connected device with the stored type and fingerprint sign the PSBT,
// and returns the device's PSBT once its unsigned transaction is known to be
// the one sent.
Result<btc::Psbt> hwi_sign_psbt(std::string_view type, std::string_view fingerprint, const btc::Psbt& psbt);

}  // namespace orvane
