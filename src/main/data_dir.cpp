#include "main/data_dir.hpp"

#include <cstdlib>

#include "orvane/utf8.hpp"

namespace orvane {
namespace {

constexpr const char* APP_FOLDER = "Orvane";

// The system's temporary folder as the standard library of the platform
// names it: TMPDIR taken as it is, "/tmp" when it does not exist.
std::filesystem::path temporary_folder() {
    if (const char* value = std::getenv("TMPDIR")) return value;
    return "/tmp";
}

}  // namespace

std::filesystem::path data_dir() {
    if (const char* value = std::getenv("LOCALAPPDATA")) return std::filesystem::path(value) / APP_FOLDER;
    if (const char* value = std::getenv("XDG_DATA_HOME")) return std::filesystem::path(value) / APP_FOLDER;
    const char* home = std::getenv("HOME");
    std::filesystem::path base = home != nullptr ? std::filesystem::path(home) : temporary_folder();
    return base / ".local" / "share" / APP_FOLDER;
}

std::filesystem::path prefs_path() { return data_dir() / "ui.json"; }

std::filesystem::path wallets_dir() { return data_dir() / "wallets"; }

std::string path_as_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace orvane
