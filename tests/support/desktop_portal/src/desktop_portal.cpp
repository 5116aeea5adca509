/*
 * Starts the desktop's file-chooser portal and its GTK backend on a private bus, with their own
 * home and runtime folders, and drives their dialogs by running xdotool through the shell. start
 * checks the programs, prepares the folders and environment, starts the bus, then the backend,
 * waits for the backend's bus name, and only then starts the portal and waits for its name.
 * drive_file_dialog polls for the dialog by title, focuses it, sends the steps spaced by SETTLE,
 * then waits for the window to vanish, resending the last step while it stays.
 */
#include "desktop_portal/desktop_portal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// Fixed install paths, so missing_program checks them with access rather than a search of PATH.
constexpr const char* PORTAL = "/usr/libexec/xdg-desktop-portal";
constexpr const char* PORTAL_GTK = "/usr/libexec/xdg-desktop-portal-gtk";
constexpr auto START_TIMEOUT = 30s;
// Without a window manager nothing gives the dialog the keyboard: it is
// focused by hand, and keys sent right after that can be lost.
constexpr auto SETTLE = 300ms;
constexpr auto CLOSE_WAIT = 3s;
// The dialog gets CLOSE_WAIT to close up to this many times, each followed by a resend of the last
// step, so that step is sent at most four times in all.
constexpr int LAST_STEP_ATTEMPTS = 3;
constexpr auto POLL = 50ms;

// The output of a shell command, or nothing when it failed.
std::optional<std::string> run_command(const std::string& command) {
    // Output is gathered in 256-byte pieces; a nonzero exit status discards whatever was read.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

// Wraps the text in single quotes for the shell, each quote inside becoming '\'' so it ends the
// quoting, escapes itself and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::optional<std::string> xdotool(const std::string& display, const std::string& arguments) {
    // DISPLAY is set for this one command only, and xdotool's error output is dropped.
    return run_command("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null");
}

bool send_step(const std::string& display, const std::string& step) {
    // Key steps go unquoted, so one step may name several keys separated by spaces; typed text is
    // quoted and follows "--" so text starting with a dash is not read as an option. Any other
    // prefix fails.
    if (step.starts_with("key:")) return xdotool(display, "key " + step.substr(4)).has_value();
    if (step.starts_with("type:")) return xdotool(display, "type --delay 20 -- " + quoted(step.substr(5))).has_value();
    return false;
}

}  // namespace

std::optional<std::string> DesktopPortal::missing_program() {
    // The first program not found is the one named.
    for (const char* program : {"Xvfb", "xdotool", "dbus-daemon"}) {
        if (!ChildProcess::find_program(program)) return std::string(program);
    }
    for (const char* program : {PORTAL, PORTAL_GTK}) {
        if (::access(program, X_OK) != 0) return std::string(program);
    }
    return std::nullopt;
}

Result<std::unique_ptr<DesktopPortal>> DesktopPortal::start(const std::filesystem::path& dir,
                                                            const std::string& display) {
    if (auto missing = missing_program()) return fail(*missing + " is not installed");
    const std::filesystem::path home = dir / "home";
    const std::filesystem::path runtime = dir / "runtime";
    // The runtime folder is then limited to its owner (0700).
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // The GTK backend serves only the desktops it names (GNOME among them);
    // settings and accessibility stay in memory and off.
    std::vector<std::string> environment = {"HOME=" + home.string(),
                                            "XDG_RUNTIME_DIR=" + runtime.string(),
                                            "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                            "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                            "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                            "XDG_CURRENT_DESKTOP=GNOME",
                                            "GDK_BACKEND=x11",
                                            "GSETTINGS_BACKEND=memory",
                                            "NO_AT_BRIDGE=1",
                                            "GIO_USE_VFS=local",
                                            "WAYLAND_DISPLAY",
                                            "DISPLAY=" + display};
    auto bus = PrivateBus::start(dir, PrivateBus::Services::installed, environment);
    if (!bus) return fail(bus.error());

    // The bus address is added only after the bus is up, so the bus itself runs without it; both
    // services write to one log.
    environment.push_back((*bus)->environment_entry());
    const std::string log = (dir / "portal.log").string();
    auto gtk = ChildProcess::start({PORTAL_GTK}, {environment, false, log});
    if (!gtk) return fail(gtk.error());
    if (auto ready = (*bus)->wait_for_name("org.freedesktop.impl.portal.desktop.gtk", START_TIMEOUT); !ready) {
        return fail(ready.error());
    }
    auto portal = ChildProcess::start({PORTAL, "-r"}, {environment, false, log});
    if (!portal) return fail(portal.error());
    if (auto ready = (*bus)->wait_for_name("org.freedesktop.portal.Desktop", START_TIMEOUT); !ready) {
        return fail(ready.error());
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<DesktopPortal>(new DesktopPortal(std::move(*bus), std::move(*gtk), std::move(*portal)));
}

std::string find_window(const std::string& display, const std::string& title) {
    // The anchors make the name match the whole title; only the first window id listed is kept.
    auto found = xdotool(display, "search --onlyvisible --name " + quoted("^" + title + "$"));
    return found && !found->empty() ? found->substr(0, found->find('\n')) : std::string();
}

Result<void> drive_file_dialog(const std::string& display, const std::string& title,
                               const std::vector<std::string>& steps, std::chrono::milliseconds limit) {
    if (steps.empty()) return fail("no steps for the dialog");
    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The search runs before the deadline is checked, so a zero limit still looks once.
    while ((window = find_window(display, title)).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(POLL);
    }
    if (window.empty()) return fail("no dialog titled " + title);
    if (!xdotool(display, "windowfocus --sync " + window)) return fail("the dialog does not take the keyboard");
    std::this_thread::sleep_for(SETTLE);
    for (const auto& step : steps) {
        if (!send_step(display, step)) return fail("xdotool could not send " + step);
        std::this_thread::sleep_for(SETTLE);
    }
    for (int attempt = 0; attempt < LAST_STEP_ATTEMPTS; ++attempt) {
        const auto until = std::chrono::steady_clock::now() + CLOSE_WAIT;
        while (!find_window(display, title).empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(POLL);
        }
        if (find_window(display, title).empty()) return {};
        if (!send_step(display, steps.back())) return fail("xdotool could not send " + steps.back());
    }
    // The last resend gets no wait, only this one check.
    if (find_window(display, title).empty()) return {};
    return fail("the dialog titled " + title + " stayed open");
}

}  // namespace orvane::testing
