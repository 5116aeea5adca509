#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane {

// How long one `gsettings` run may take on the window's thread before it is
// killed and gives no decision, and how much of its output is kept (a longer
// answer gives no decision either).
inline constexpr std::chrono::milliseconds GSETTINGS_TIME_LIMIT{2000};
inline constexpr std::size_t GSETTINGS_OUTPUT_LIMIT = 64 * 1024;
// A longer ~/.config/kdeglobals is not read and gives no decision.
inline constexpr std::size_t KDEGLOBALS_MAX_BYTES = 4 * 1024 * 1024;

// Whether the desktop wants dark colours. Asks, in order, the first that
// decides: GNOME's colour scheme and then theme name (`gsettings`), KDE's
// colour scheme and background colour (~/.config/kdeglobals), GTK_THEME,
// COLORFGBG; dark when none decides. Nothing is cached. Never fails.
bool detect_dark_theme();

// The sum of the first three comma-separated parts of `text` that read as
// unsigned 32-bit decimals (after trimming; an optional "+"); other parts are
// skipped. Added modulo 2^32.
std::uint32_t sum_rgb_components(std::string_view text);

}  // namespace orvane
