#pragma once

#include <cstdint>

namespace orvane {

// The kinds of background job, one a core operation. The codes double as the
// one-byte pending action that screens leave for the next frame, so their
// values are fixed.
enum class JobKind : std::uint8_t {
    Open = 0,
    Create = 1,
    CreateHardware = 2,
    RequestXpub = 3,
    Refresh = 4,
    NewAddress = 5,
    Prepare = 6,
    SignAndBroadcast = 7,
    SaveSettings = 8,
    Backup = 9,
    ChangePassword = 10,
    FetchFees = 11,
    Rebroadcast = 12,
};

}  // namespace orvane
