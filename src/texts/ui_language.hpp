#pragma once

#include <cstdint>

namespace orvane {

// The process-wide UI language: 0 means Russian, any other value English.
// The shell writes it on the GUI thread; `tr` and the date formatting read it.
inline constexpr std::uint8_t ui_language_russian = 0;
inline constexpr std::uint8_t ui_language_english = 1;

std::uint8_t ui_language();
void set_ui_language(std::uint8_t flag);
bool ui_language_is_english();

}  // namespace orvane
