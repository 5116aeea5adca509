#pragma once

#include <filesystem>
#include <string>

namespace orvane {

// Where the program keeps its preferences and proposes wallets: "Orvane"
// under LOCALAPPDATA when that variable exists, else under XDG_DATA_HOME,
// else under HOME (or the temporary folder: TMPDIR, else "/tmp") joined with
// ".local/share". A variable counts as set even when empty or not UTF-8; an
// empty value gives a path relative to the working folder. Creates nothing.
std::filesystem::path data_dir();

// The preferences file in the data directory.
std::filesystem::path prefs_path();

// The folder the entry forms propose wallets in.
std::filesystem::path wallets_dir();

// A path as text for the preferences and the screens: its bytes with every
// ill-formed UTF-8 sequence replaced by U+FFFD.
std::string path_as_text(const std::filesystem::path& path);

}  // namespace orvane
