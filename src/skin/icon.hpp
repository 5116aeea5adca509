#pragma once

#include <cstdint>

namespace orvane {

// The vector icons of paint_icon.
enum class Icon : std::uint8_t {
    Overview = 0,
    Receive = 1,
    Send = 2,
    History = 3,
    Lock = 4,
    Sun = 5,
    Moon = 6,
    Refresh = 7,
    Check = 8,
    Copy = 9,
    Device = 10,
};

}  // namespace orvane
