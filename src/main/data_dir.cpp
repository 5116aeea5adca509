#include "main/data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "orvane/utf8.hpp"

namespace orvane {
namespace {

constexpr const char* APP_FOLDER = "Orvane";
constexpr ::mode_t PRIVATE_FOLDER_MODE = 0700;
// getpwuid_r's buffer: the system's suggestion when it has one, grown up to
// this while the entry does not fit.
constexpr std::size_t PASSWD_BUFFER_MAX = 1 << 20;

// The system's temporary folder as the standard library of the platform
// names it: TMPDIR taken as it is, "/tmp" when it does not exist.
std::filesystem::path temporary_folder() {
    if (const char* value = std::getenv("TMPDIR")) return value;
    return "/tmp";
}

// The home folder the user database gives this process's user; none when
// the user has no entry or the entry names no folder.
std::optional<std::filesystem::path> home_from_user_database() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        ::passwd entry{};
        ::passwd* found = nullptr;
        int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < PASSWD_BUFFER_MAX) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') return std::nullopt;
        return std::filesystem::path(entry.pw_dir);
    }
}

// One folder below the temporary base: made now with mode 0700, or already
// there as a real folder (not a link) of this user. A folder another user
// made first could hand them every wallet created below it.
bool private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), PRIVATE_FOLDER_MODE) == 0) return true;
    if (errno != EEXIST) return false;
    struct ::stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

}  // namespace

Result<std::filesystem::path> private_data_dir_under(const std::filesystem::path& base) {
    std::filesystem::path folder = base;
    for (const char* part : {".local", "share", APP_FOLDER}) {
        folder /= part;
        if (!private_folder(folder)) return fail(std::string(DATA_DIR_REFUSED_MESSAGE));
    }
    return folder;
}

Result<std::filesystem::path> data_dir() {
    if (const char* value = std::getenv("LOCALAPPDATA")) return std::filesystem::path(value) / APP_FOLDER;
    if (const char* value = std::getenv("XDG_DATA_HOME")) return std::filesystem::path(value) / APP_FOLDER;
    if (const char* home = std::getenv("HOME")) return std::filesystem::path(home) / ".local" / "share" / APP_FOLDER;
    if (auto home = home_from_user_database()) return *home / ".local" / "share" / APP_FOLDER;
    return private_data_dir_under(temporary_folder());
}

Result<std::filesystem::path> prefs_path() {
    auto folder = data_dir();
    if (!folder) return fail(folder.error());
    return prefs_path_in(*folder);
}

std::filesystem::path prefs_path_in(const std::filesystem::path& data_folder) { return data_folder / "ui.json"; }

Result<std::filesystem::path> wallets_dir() {
    auto folder = data_dir();
    if (!folder) return fail(folder.error());
    return wallets_dir_in(*folder);
}

std::filesystem::path wallets_dir_in(const std::filesystem::path& data_folder) { return data_folder / "wallets"; }

std::string path_as_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace orvane
