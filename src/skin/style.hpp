#pragma once

#include <span>

#include "orvane/gui/context.hpp"
#include "orvane/gui/style.hpp"
#include "skin/palette.hpp"

namespace orvane {

// Every text size the screens draw; the fonts are baked at these.
inline constexpr float SKIN_TEXT_SIZES[] = {12, 13, 14, 15, 16, 17, 19, 21, 23, 24, 25, 26, 27, 28, 29, 32, 37, 48, 50};

// The toolkit style of a theme: the base look of its dark or light visuals,
// then the Palette's colours, outlines, radii, spacing and text sizes, with
// the animation time at 0 (the frame sets it afterwards).
gui::Style skin_style(const Palette& palette);

// Builds the style and installs it on the context.
void apply_style(const Palette& palette, gui::Context& ctx);

}  // namespace orvane
