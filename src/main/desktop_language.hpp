#pragma once

namespace orvane {

// Whether the locale asks for English: the first of LC_ALL, LC_MESSAGES,
// LANG that is set with a UTF-8 value (an empty one counts) is Russian when it
// begins with "ru" in any letter case; anything else, no variable included,
// is English.
bool detect_english();

}  // namespace orvane
