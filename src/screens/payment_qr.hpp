#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvane/gui/geometry.hpp"

namespace orvane {

// The side of the white square the code is drawn on, and the quiet zone of
// light modules kept around the code on every side.
inline constexpr float QR_SQUARE_SIZE = 232;
inline constexpr float QR_SQUARE_ROUNDING = 12;
inline constexpr int QR_QUIET_MODULES = 4;

// The modules of a QR code, row by row.
struct QrModules {
    int size = 0;  // modules per side
    std::vector<std::uint8_t> dark;

    bool is_dark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x] != 0; }
};

// The UTF-8 bytes of the text as a standard QR code at error-correction
// level M, in the smallest version that holds them, with the segment modes
// the encoder finds best. None when the text does not fit in any version.
std::optional<QrModules> build_payment_qr(std::string_view text);

// Where a code of `modules` per side lands on the square: whole-pixel
// modules as large as fit with the quiet zone, the whole centred.
struct QrPlacement {
    float module = 0;
    gui::Vec2 origin{};  // the outer corner of the quiet zone

    gui::Rect module_rect(int x, int y) const {
        return gui::Rect::from_min_size({origin.x + static_cast<float>(x + QR_QUIET_MODULES) * module,
                                         origin.y + static_cast<float>(y + QR_QUIET_MODULES) * module},
                                        {module, module});
    }
};
QrPlacement place_qr(const gui::Rect& square, int modules);

}  // namespace orvane
