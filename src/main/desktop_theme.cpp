#include "main/desktop_theme.hpp"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/bounded_read.hpp"
#include "core/process.hpp"
#include "orvane/utf8.hpp"
#include "texts/lower_case.hpp"

namespace orvane {
namespace {

// A source's answer: dark, light, or no decision.
using Decision = std::optional<bool>;
constexpr Decision DARK = true;
constexpr Decision LIGHT = false;
constexpr Decision UNDECIDED = std::nullopt;

// A background whose red, green and blue add up to less than this is dark.
constexpr std::uint32_t DARK_BACKGROUND_SUM_BELOW = 380;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// GNOME's interface settings through `gsettings`, for one detection. A run
// that hit its time limit means the settings service hangs: the second key
// would wait as long again on the window's thread, so it is not asked.
class GnomeInterface {
public:
    // The lower-cased output of `gsettings get org.gnome.desktop.interface
    // <key>` when it ran to a clean exit within its time and output limits.
    std::optional<std::string> get(const char* key) {
        if (hung_) return std::nullopt;
        ProcessOptions options;
        options.time_limit = GSETTINGS_TIME_LIMIT;
        options.output_limit = GSETTINGS_OUTPUT_LIMIT;
        auto run = run_process("gsettings", {"get", "org.gnome.desktop.interface", key}, options);
        if (run && run->timed_out) hung_ = true;
        // success() is false for a run killed at the limit.
        if (!run || !run->success() || run->standard_output.overflowed) return std::nullopt;
        return lower_case(run->standard_output.bytes);
    }

private:
    bool hung_ = false;
};

Decision gnome_color_scheme(GnomeInterface& gnome) {
    auto scheme = gnome.get("color-scheme");
    if (!scheme) return UNDECIDED;
    // Covers 'prefer-dark' and 'prefer-light'; 'default' decides nothing.
    if (contains(*scheme, "dark")) return DARK;
    if (contains(*scheme, "light")) return LIGHT;
    return UNDECIDED;
}

Decision gnome_theme_name(GnomeInterface& gnome) {
    auto theme = gnome.get("gtk-theme");
    if (!theme) return UNDECIDED;
    if (contains(*theme, "dark")) return DARK;
    if (contains(*theme, "light") || contains(*theme, "adwaita")) return LIGHT;
    return UNDECIDED;
}

bool is_general_header(std::string_view line) {
    constexpr std::string_view GENERAL = "[general]";
    if (line.size() != GENERAL.size()) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != GENERAL[i]) return false;
    }
    return true;
}

Decision kde_settings(std::string_view text) {
    constexpr std::string_view COLOR_SCHEME = "ColorScheme=";
    constexpr std::string_view BACKGROUND = "BackgroundNormal=";
    bool in_general = false;
    std::uint32_t background_sum = 0;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        line = trim_white_space(line);
        if (line.empty()) continue;
        if (line.starts_with('[')) {
            in_general = is_general_header(line);
        } else if (in_general && line.starts_with(COLOR_SCHEME)) {
            const std::string scheme = lower_case(line.substr(COLOR_SCHEME.size()));
            if (contains(scheme, "dark")) return DARK;
            if (contains(scheme, "light")) return LIGHT;
        } else if (line.starts_with(BACKGROUND)) {
            background_sum = sum_rgb_components(line.substr(BACKGROUND.size()));
        }
    }
    if (background_sum == 0) return UNDECIDED;
    return background_sum < DARK_BACKGROUND_SUM_BELOW ? DARK : LIGHT;
}

// An environment variable that exists and holds UTF-8.
std::optional<std::string_view> utf8_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string_view(value);
}

Decision kde_globals() {
    auto home = utf8_variable("HOME");
    if (!home) return UNDECIDED;
    auto text = read_file_bounded(std::filesystem::path(*home) / ".config" / "kdeglobals", KDEGLOBALS_MAX_BYTES);
    if (!text || !is_valid_utf8(*text)) return UNDECIDED;
    return kde_settings(*text);
}

Decision gtk_theme_variable() {
    auto theme = utf8_variable("GTK_THEME");
    if (!theme) return UNDECIDED;
    return contains(lower_case(*theme), "dark");
}

Decision terminal_colors_variable() {
    auto colors = utf8_variable("COLORFGBG");
    if (!colors) return UNDECIDED;
    // The last field is the background colour index; 0 and 8 are black and dark grey.
    return colors->ends_with(";0") || colors->ends_with(";8");
}

}  // namespace

bool detect_dark_theme() {
    GnomeInterface gnome;
    if (Decision decision = gnome_color_scheme(gnome)) return *decision;
    if (Decision decision = gnome_theme_name(gnome)) return *decision;
    for (Decision (*source)() : {kde_globals, gtk_theme_variable, terminal_colors_variable}) {
        if (Decision decision = source()) return *decision;
    }
    return true;
}

std::uint32_t sum_rgb_components(std::string_view text) {
    std::uint32_t sum = 0;
    int kept = 0;
    for (std::size_t start = 0; start <= text.size() && kept < 3;) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = trim_white_space(text.substr(start, end - start));
        start = end + 1;
        if (part.starts_with('+')) part.remove_prefix(1);
        // from_chars takes no sign of its own; an empty part or a second sign fails here.
        std::uint32_t value = 0;
        auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value, 10);
        if (part.empty() || error != std::errc() || stop != part.data() + part.size()) continue;
        sum += value;  // unsigned: wraps modulo 2^32
        ++kept;
    }
    return sum;
}

}  // namespace orvane
