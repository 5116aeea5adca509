#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/error.hpp"

namespace orvane {

inline constexpr std::string_view DATA_DIR_REFUSED_MESSAGE =
    "Не удалось выбрать папку данных: HOME не задан, а папка во временном каталоге недоступна или принадлежит "
    "другому пользователю. Задайте HOME или XDG_DATA_HOME.";

// Where the program keeps its preferences and proposes wallets: "Orvane"
// under LOCALAPPDATA when that variable exists, else under XDG_DATA_HOME,
// else under HOME joined with ".local/share". A variable counts as set even
// when empty or not UTF-8; an empty value gives a path relative to the
// working folder. Without HOME the user database's home folder takes its
// place; only when that is missing too does the temporary folder (TMPDIR,
// else "/tmp") serve, through private_data_dir_under. Creates nothing but
// in that last case.
[[nodiscard]] Result<std::filesystem::path> data_dir();

// ".local/share/Orvane" under `base`, a folder any user may write in: each of
// the three folders is made with mode 0700, or must already be a folder (not
// a link) owned by this process's user. Anything else is refused with
// DATA_DIR_REFUSED_MESSAGE, since another user's folder there would receive
// the wallets created in it.
[[nodiscard]] Result<std::filesystem::path> private_data_dir_under(const std::filesystem::path& base);

// The preferences file in the data directory.
[[nodiscard]] Result<std::filesystem::path> prefs_path();
std::filesystem::path prefs_path_in(const std::filesystem::path& data_folder);

// The folder the entry forms propose wallets in.
[[nodiscard]] Result<std::filesystem::path> wallets_dir();
std::filesystem::path wallets_dir_in(const std::filesystem::path& data_folder);

// A path as text for the preferences and the screens: its bytes with every
// ill-formed UTF-8 sequence replaced by U+FFFD.
std::string path_as_text(const std::filesystem::path& path);

}  // namespace orvane
