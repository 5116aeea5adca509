#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvane/error.hpp"
#include "orvane/gui/geometry.hpp"
#include "test_process/child_process.hpp"

namespace orvane::testing {

// ---- screenshots ------------------------------------------------------------

// A screenshot as 8-bit RGB.
struct Image {
    int width = 0;
    int height = 0;
    std::string rgb;
    // The pixel the point lies in.
    gui::Color at(float x, float y) const {
        auto i = static_cast<std::size_t>(static_cast<int>(y) * width + static_cast<int>(x)) * 3;
        return {std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2]), 255};
    }
};

// A binary PPM (P6, 8 bits a channel); none when the file is not one.
std::optional<Image> read_ppm(const std::filesystem::path& path);

// Whether each channel of `a` lies within `tolerance` of `b`'s.
bool close_to(gui::Color a, gui::Color b, int tolerance = 2);

// ---- the X server of a window test ------------------------------------------

// The shell's exit status for `command`.
int run(const std::string& command);

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// What the real program is started with on the X server `display`: a home
// of its own (data under home/data), the locale `lang`, the terminal colours
// `colours` (COLORFGBG, foreground;background), software OpenGL and no
// program on PATH; nothing of the machine's locale, data folder, Wayland or
// GTK theme.
std::vector<std::string> program_environment(const std::string& display, const std::filesystem::path& home,
                                             const std::string& lang, const std::string& colours = "15;0");

// Waits until `path` exists, while `program` runs, for at most `limit`;
// whether it exists.
bool wait_for_file(const std::filesystem::path& path, ChildProcess& program, std::chrono::milliseconds limit);

// The id of the first window `xdotool search <search>` finds on `display`
// (its output goes to `id_file`); an error when xdotool fails or does not
// answer within two minutes.
[[nodiscard]] Result<std::string> find_window(const std::string& display, const std::string& search,
                                              const std::filesystem::path& id_file);

// Saves the window as <base>.png, converts it to <base>.ppm and reads that.
[[nodiscard]] Result<Image> screenshot(const std::string& display, const std::string& window, const std::string& base);

}  // namespace orvane::testing
