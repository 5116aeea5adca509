#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "orvane/error.hpp"

namespace orvane {

// The user interface's preferences, kept in ui.json. Fields in the order of
// the file's keys and of the array form.
struct Prefs {
    bool dark = true;                // the theme in force is dark (picked or detected)
    std::string path;                // the wallet file the entry forms work on (UTF-8)
    bool animations = true;          // animations and fade-ins on
    bool english = true;             // UI language English; false is Russian
    bool theme_override = false;     // the user picked the theme: `dark` is never re-detected
    bool language_override = false;  // the user picked the language: `english` is never re-detected

    bool operator==(const Prefs&) const = default;
};

// A ui.json longer than this was not written by us; it gives the defaults
// without being read further.
inline constexpr std::size_t PREFS_FILE_MAX_BYTES = 1024 * 1024;

// Each call below is given the data directory as data_dir() resolved it (or
// why there is none), so that start-up resolves it once: without HOME that
// may mean making the private folder under the temporary one.

// The defaults: the desktop's theme, the wallet "personal.orvane" in the
// wallets folder of the data directory (no path without one), animations on,
// the desktop's language, no overrides. Runs both desktop detections.
Prefs default_prefs(const Result<std::filesystem::path>& data_folder);

// Reads a whole ui.json: an object (keys in any order, unknown keys skipped,
// a repeated key refused) or an array of up to six elements in field order,
// then only whitespace. Fields that are not given take their defaults, and
// only those defaults are computed (a missing `dark` runs the theme detection,
// a missing `english` the language detection).
[[nodiscard]] Result<Prefs> parse_prefs(std::span<const std::uint8_t> bytes,
                                        const Result<std::filesystem::path>& data_folder);
[[nodiscard]] Result<Prefs> parse_prefs(std::string_view text, const Result<std::filesystem::path>& data_folder);

// ui.json as it is written: eight lines, two-space indentation, no line break
// at the end.
std::string prefs_bytes(const Prefs& prefs);

// The preferences in the data directory's ui.json, or the defaults when
// there is no data directory or the file is missing, unreadable, too long or
// not understood (nothing read from it is kept then).
Prefs load_prefs(const Result<std::filesystem::path>& data_folder);

// Writes ui.json through a temporary file in the same folder renamed over it,
// so that a crash never leaves a torn file. Errors are dropped: a missing data
// directory (which is never created here) or a full disk leaves the old file
// and the preferences in memory as they are.
void save_prefs(const Prefs& prefs);

}  // namespace orvane
