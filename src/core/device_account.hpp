#pragma once

#include <string>

namespace orvane {

// What a hardware device returned for the account m/84h/0h/0h.
struct DeviceAccount {
    std::string device_type;  // the asked device's type, unchanged
    std::string fingerprint;  // the device's master key fingerprint, lower-cased
    std::string xpub;         // the account key exactly as the tool returned it
};

}  // namespace orvane
