#pragma once

#include <chrono>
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

// Listing devices needs no one at the device, so a tool that has not answered
// by then is stuck (a hung USB stack, a wedged daemon) and is killed: the
// device search runs on the window's thread, and the signing job would
// otherwise hold the wallet open for ever.
inline constexpr std::chrono::milliseconds HWI_ENUMERATE_TIME_LIMIT = std::chrono::seconds(20);
// Linux refuses to start a program with a single argument of this many bytes,
// its terminating NUL included (MAX_ARG_STRLEN). A PSBT whose Base64 text
// would not fit travels on the tool's standard input instead (`--stdin`).
inline constexpr std::size_t HWI_MAX_ARGUMENT_BYTES = 128 * 1024;

// Whether an error text is one of this bridge's own that may carry the
// tool's or the system's words after it (every "HWI…" text and the
// not-found one): a missing tool reads "no such file" there, which says
// nothing about the wallet file.
bool is_hardware_bridge_text(std::string_view text);

// "ledger", or any type beginning with "trezor".
bool is_supported_device_type(std::string_view type);

// Reads the device list of an `enumerate` reply (objects or 3-4 element
// arrays), every device kept; JSON reader errors name "struct HardwareDevice".
[[nodiscard]] Result<std::vector<HardwareDevice>> read_device_list(std::string_view json);

// The connected devices of supported types, in the tool's order. A tool still
// running after `time_limit` is killed and the list fails with its own text.
[[nodiscard]] Result<std::vector<HardwareDevice>> hwi_enumerate(
    std::chrono::milliseconds time_limit = HWI_ENUMERATE_TIME_LIMIT);

// Asks the device for its account key.
[[nodiscard]] Result<DeviceAccount> hwi_get_account_xpub(const HardwareDevice& device);

// The first device whose type equals `type` exactly and whose fingerprint
// equals `fingerprint` ignoring the case of ASCII letters.
std::optional<HardwareDevice> find_signing_device(const std::vector<HardwareDevice>& devices, std::string_view type,
                                                  std::string_view fingerprint);

// Has the connected device with the stored type and fingerprint sign the PSBT,
// and returns the device's PSBT once its unsigned transaction is known to be
// the one sent. The device is found with hwi_enumerate under its time limit;
// the signature itself may take as long as the user needs.
[[nodiscard]] Result<btc::Psbt> hwi_sign_psbt(
    std::string_view type, std::string_view fingerprint, const btc::Psbt& psbt,
    std::chrono::milliseconds enumerate_time_limit = HWI_ENUMERATE_TIME_LIMIT);

}  // namespace orvane
