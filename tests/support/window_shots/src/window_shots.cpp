/*
 * Helpers for a window test that runs the real program on its own X server. They build the
 * program's environment, wait for a file it writes, find its window with xdotool, capture the
 * window with import, turn the capture into a PPM with convert, and read the pixels into an Image
 * for colour checks. Each shell step goes through run, a std::system call, and a non-zero status
 * becomes an error Result.
 */
#include "window_shots/window_shots.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace orvane::testing {

std::optional<Image> read_ppm(const std::filesystem::path& path) {
    std::string data = read_file(path);
    std::istringstream in(data);
    std::string magic;
    int max = 0;
    Image image;
    in >> magic >> image.width >> image.height >> max;
    if (magic != "P6" || max != 255) return std::nullopt;
    // Skips the single whitespace byte after the maxval, so tellg points at the first pixel byte.
    in.get();
    image.rgb = data.substr(static_cast<std::size_t>(in.tellg()));
    // A 4×3 image needs at least 36 bytes; any extra bytes stay in rgb.
    if (image.rgb.size() < static_cast<std::size_t>(image.width * image.height * 3)) return std::nullopt;
    return image;
}

bool close_to(gui::Color a, gui::Color b, int tolerance) {
    // Alpha is not compared; with the default tolerance 2, a channel of 100 matches anything from
    // 98 to 102.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

int run(const std::string& command) { return std::system(command.c_str()); }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> program_environment(const std::string& display, const std::filesystem::path& home,
                                             const std::string& lang, const std::string& colours) {
    // Entries with '=' set a value; the bare names from LC_ALL to GTK_THEME carry no value, in
    // line with the header's rule that those settings of the machine do not reach the program.
    // PATH=/nonexistent leaves nothing to find on PATH.
    return {"DISPLAY=" + display, "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(), "LANG=" + lang,
            "LIBGL_ALWAYS_SOFTWARE=1", "COLORFGBG=" + colours, "PATH=/nonexistent", "LC_ALL", "LC_MESSAGES",
            "LOCALAPPDATA", "WAYLAND_DISPLAY", "GTK_THEME",
            // In the sanitizer build: the OpenGL driver, unloaded at exit,
            // leaves a few bytes behind that are not ours (the headless tests
            // look for the program's own leaks).
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
}

bool wait_for_file(const std::filesystem::path& path, ChildProcess& program, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 50 ms and also stops once the program has exited, so a crashed program does not
    // use up the whole limit.
    while (!std::filesystem::exists(path) && program.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Checks again after the loop because the file may appear just as the program exits or the
    // deadline passes.
    return std::filesystem::exists(path);
}

Result<std::string> find_window(const std::string& display, const std::string& search,
                                const std::filesystem::path& id_file) {
    // search goes into the shell line unquoted, so it can carry several xdotool options; only the
    // id file's path is quoted.
    const std::string command =
        "DISPLAY=" + display + " timeout 120 xdotool search " + search + " > '" + id_file.string() + "'";
    if (run(command) != 0) return fail("no window answered: " + command);
    std::string id = read_file(id_file);
    // xdotool prints one id per line and only the first is kept; output with no newline is kept
    // whole.
    return id.substr(0, id.find('\n'));
}

Result<Image> screenshot(const std::string& display, const std::string& window, const std::string& base) {
    const std::string png = base + ".png";
    const std::string ppm = base + ".ppm";
    if (run("DISPLAY=" + display + " import -window " + window + " " + png) != 0) {
        return fail("import could not save the window as " + png);
    }
    if (run("convert " + png + " -depth 8 " + ppm) != 0) return fail("convert could not turn " + png + " into a PPM");
    auto image = read_ppm(ppm);
    if (!image) return fail(ppm + " is no 8-bit binary PPM");
    // Moves the pixel string out of the optional instead of copying it.
    return std::move(*image);
}

}  // namespace orvane::testing
