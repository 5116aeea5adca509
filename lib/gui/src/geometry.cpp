/*
 * Fades a color by scaling its alpha: opacity 1 or above, or NaN, keeps it, and 0 or below clears
 * it.
 */
#include "orvane/gui/geometry.hpp"

#include <cmath>

namespace orvane::gui {

Color Color::faded(float opacity) const {
    if (!(opacity < 1)) return *this;
    if (!(opacity > 0)) return {r, g, b, 0};
    return {r, g, b, static_cast<std::uint8_t>(std::lround(a * opacity))};
}

}  // namespace orvane::gui
