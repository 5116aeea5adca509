#include "desktop/user_desktop.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/electrum_policy.hpp"
#include "test_mining.hpp"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto WINDOW_LIMIT = 120s;
constexpr auto POLL = 50ms;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A POSIX shell word holding `text` as it is.
std::string shell_word(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> run_capture(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    int status = ::pclose(pipe);
    if (status != 0) return std::nullopt;
    return out;
}

// What a window manager sends when the user closes a window.
void ask_window_to_close(const std::string& display_name, unsigned long window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

}  // namespace

std::string describe_frame(const ShownFrame& frame) {
    std::string out;
    for (const ShownItem& item : frame.items) {
        std::string_view shown = !item.text.empty() ? item.text : item.name;
        if (shown.empty()) continue;
        out += "\n  " + item.kind + ": " + std::string(shown.substr(0, 120));
    }
    return out;
}

Result<std::unique_ptr<UserDesktop>> UserDesktop::start(const Options& options) {
    std::unique_ptr<UserDesktop> desktop(new UserDesktop(options));
    if (auto ready = desktop->set_up(); !ready) return fail(ready.error());
    return desktop;
}

Result<void> UserDesktop::set_up() {
    std::filesystem::create_directories(options_.screenshot_dir);
    std::filesystem::create_directories(data_dir());
    auto xvfb = Xvfb::start(shot_path("xvfb.log"));
    if (!xvfb) return fail(xvfb.error());
    xvfb_.emplace(std::move(*xvfb));
    std::filesystem::create_directories(home() / "bus");
    auto bus = PrivateBus::start(home() / "bus");
    if (!bus) return fail(bus.error());
    bus_ = std::move(*bus);
    if (auto answered = answer_file_dialogs({"cancel"}); !answered) return fail(answered.error());

    // The servers, their CA and the test chain's proof-of-work floor, for the program.
    const ElectrumEndpoints& endpoints = electrum_endpoints();
    write_text(home() / "test-ca.pem", endpoints.trust_anchors.pem);
    std::string config;
    for (const auto& server : endpoints.servers) config += "server " + server + "\n";
    config += "ca " + (home() / "test-ca.pem").string() + "\n";
    config += "timeout_ms " + std::to_string(options_.server_timeout.count()) + "\n";
    config += "pow_floor_bits " + std::to_string(TEST_CHAIN_BITS) + "\n";
    write_text(home() / "electrum", config);
    connect_devices("");
    return {};
}

UserDesktop::~UserDesktop() {
    // The program first: it holds the bus and the display.
    program_.reset();
    portal_.reset();
    bus_.reset();
}

Result<void> UserDesktop::answer_file_dialogs(const std::vector<std::string>& answers) {
    portal_.reset();
    auto dir = home() / ("portal-" + std::to_string(++portal_round_));
    std::filesystem::create_directories(dir);
    auto portal = FakePortal::start(*bus_, answers, dir);
    if (!portal) return fail(portal.error());
    portal_ = std::move(*portal);
    return {};
}

Result<std::vector<PortalCall>> UserDesktop::file_dialog_calls() const { return portal_->calls(); }

void UserDesktop::connect_devices(const std::string& devices) { write_text(home() / "hwi-devices", devices); }

void UserDesktop::set_servers_reachable(bool reachable) {
    for (std::size_t i = 0; i < 3; ++i) {
        network_.server(i).set_fault(reachable ? test::TransportFault::none : test::TransportFault::refuse);
    }
}

Result<void> UserDesktop::start_program(const std::string& lang) {
    program_.reset();
    window_ = 0;
    const auto items = home() / "shown-items";
    std::filesystem::remove(items);
    ++program_starts_;
    std::vector<std::string> environment = {
        "DISPLAY=" + display(),
        "HOME=" + home().string(),
        "LANG=" + lang,
        bus_->environment_entry(),
        "ORVANE_TEST_ELECTRUM=" + (home() / "electrum").string(),
        "ORVANE_TEST_ITEMS=" + items.string(),
        "ORVANE_FAKE_HWI_DEVICES=" + (home() / "hwi-devices").string(),
        "PATH=" ORVANE_FAKE_HWI_DIR,
        "LIBGL_ALWAYS_SOFTWARE=1",
        "COLORFGBG=15;0",
        "LC_ALL",
        "LC_MESSAGES",
        "LANGUAGE",
        "XDG_DATA_HOME",
        "LOCALAPPDATA",
        "WAYLAND_DISPLAY",
        "GTK_THEME",
        "ORVANE_FAKE_HWI_MODE",
        "ORVANE_FAKE_HWI_REPLY",
        // In the sanitizer build: the OpenGL driver, unloaded at exit,
        // leaves a few bytes behind that are not ours.
        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
    };
    if (options_.clock_rate != 1) environment.push_back("ORVANE_TEST_CLOCK_RATE=" + std::to_string(options_.clock_rate));
    else environment.push_back("ORVANE_TEST_CLOCK_RATE");
    auto started =
        ChildProcess::start({ORVANE_TEST_APP}, {.environment_changes = environment,
                                                .stderr_path = shot_path("stderr-" + std::to_string(program_starts_)),
                                                // As a desktop launcher starts it: relative paths land in the home folder.
                                                .working_directory = home().string()});
    if (!started) return fail(started.error());
    program_ = std::make_unique<ChildProcess>(std::move(*started));

    // The window, once the program has drawn a frame into it.
    auto deadline = std::chrono::steady_clock::now() + WINDOW_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!program_->running()) return fail("the program ended at start: " + program_stderr());
        if (std::filesystem::exists(items)) {
            auto found = run_capture("DISPLAY=" + display() + " xdotool search --onlyvisible --pid " +
                                     std::to_string(program_->pid()) + " 2>/dev/null");
            if (found && !found->empty()) {
                window_ = std::stoul(found->substr(0, found->find('\n')));
                break;
            }
        }
        std::this_thread::sleep_for(POLL);
    }
    if (window_ == 0) return fail("no window appeared: " + program_stderr());
    // With no window manager the focus is given by hand.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (xdotool("windowfocus --sync " + window_id())) return {};
        std::this_thread::sleep_for(100ms);
    }
    return fail("the window does not take the keyboard focus");
}

void UserDesktop::kill_program() {
    if (!program_) return;
    ::kill(program_->pid(), SIGKILL);
    program_->wait_for_exit(10s);
    program_.reset();
    window_ = 0;
}

std::optional<int> UserDesktop::close_program(std::chrono::milliseconds limit) {
    if (!program_) return std::nullopt;
    ask_window_to_close(display(), window_);
    auto status = program_->wait_for_exit(limit);
    if (status) {
        program_.reset();
        window_ = 0;
    }
    return status;
}

std::string UserDesktop::program_stderr() const {
    return read_text(shot_path("stderr-" + std::to_string(program_starts_)));
}

ShownFrame UserDesktop::frame() const { return parse_shown_frame(read_text(home() / "shown-items")); }

Result<ShownFrame> UserDesktop::wait_until(const std::function<bool(const ShownFrame&)>& test, std::string_view what,
                                           std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    ShownFrame shown;
    while (true) {
        shown = frame();
        if (test(shown)) return shown;
        if (std::chrono::steady_clock::now() >= deadline || !program_running()) break;
        std::this_thread::sleep_for(POLL);
    }
    static int failures = 0;
    std::string shot = "failed-" + std::to_string(++failures);
    std::string saved = program_running() ? (screenshot(shot) ? shot_path(shot + ".png") : "none") : "none";
    return fail("waited in vain for " + std::string(what) + (program_running() ? "" : " (the program ended)") +
                "; screenshot " + saved + "; on screen:" + describe_frame(shown) +
                "\nstandard error: " + program_stderr());
}

Result<ShownItem> UserDesktop::wait_for(std::string_view kind, std::string_view text,
                                        std::chrono::milliseconds limit) {
    ShownItem found;
    auto matches = [&](const ShownFrame& frame) {
        for (const ShownItem& item : frame.items) {
            if ((kind.empty() || item.kind == kind) && (item.text == text || item.name == text)) {
                found = item;
                return true;
            }
        }
        return false;
    };
    auto shown = wait_until(matches, std::string(kind) + " \"" + std::string(text) + "\"", limit);
    if (!shown) return fail(shown.error());
    return found;
}

Result<void> UserDesktop::wait_gone(std::string_view text, std::chrono::milliseconds limit) {
    auto gone = wait_until(
        [&](const ShownFrame& frame) {
            for (const ShownItem& item : frame.items) {
                if (item.text == text || item.name == text) return false;
            }
            return !frame.items.empty();
        },
        "\"" + std::string(text) + "\" to go", limit);
    if (!gone) return fail(gone.error());
    return {};
}

Result<void> UserDesktop::xdotool(const std::string& arguments) const {
    std::string command = "DISPLAY=" + display() + " xdotool " + arguments + " 2>&1";
    auto ran = run_capture(command);
    if (!ran) return fail("xdotool " + arguments + " failed");
    return {};
}

Result<void> UserDesktop::click_at(int x, int y) {
    return xdotool("mousemove --window " + window_id() + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1");
}

Result<void> UserDesktop::click(const ShownItem& item) {
    if (!item.enabled) return fail("\"" + item.text + item.name + "\" is disabled");
    return click_at(item.center_x(), item.center_y());
}

Result<void> UserDesktop::double_click(const ShownItem& item) {
    return xdotool("mousemove --window " + window_id() + " " + std::to_string(item.center_x()) + " " +
                   std::to_string(item.center_y()) + " click --repeat 2 --delay 60 1");
}

Result<void> UserDesktop::click(std::string_view kind, std::string_view text, std::chrono::milliseconds limit) {
    auto item = wait_for(kind, text, limit);
    if (!item) return fail(item.error());
    if (!item->enabled) {
        // Enabled states follow jobs and input: wait for this one to settle.
        auto enabled = wait_until(
            [&](const ShownFrame& frame) {
                for (const ShownItem& shown : frame.items) {
                    if ((kind.empty() || shown.kind == kind) && (shown.text == text || shown.name == text) &&
                        shown.enabled) {
                        *item = shown;
                        return true;
                    }
                }
                return false;
            },
            "\"" + std::string(text) + "\" to be enabled", limit);
        if (!enabled) return fail(enabled.error());
    }
    return click(*item);
}

Result<void> UserDesktop::type(std::string_view text) {
    return xdotool("type --delay 15 -- " + shell_word(text));
}

Result<void> UserDesktop::key(std::string_view keys) {
    return xdotool("key --delay 30 " + std::string(keys));
}

Result<void> UserDesktop::fill(const ShownItem& field, std::string_view text) {
    if (auto clicked = click(field); !clicked) return clicked;
    std::this_thread::sleep_for(150ms);
    if (auto selected = key("ctrl+a BackSpace"); !selected) return selected;
    return type(text);
}

Result<void> UserDesktop::resize(int width, int height) {
    return xdotool("windowsize --sync " + window_id() + " " + std::to_string(width) + " " + std::to_string(height));
}

std::string UserDesktop::shot_path(std::string_view shot) const {
    return (options_.screenshot_dir / (options_.name + "-" + std::string(shot))).string();
}

Result<std::filesystem::path> UserDesktop::screenshot(std::string_view shot) {
    std::filesystem::path png = shot_path(std::string(shot) + ".png");
    if (!run_capture("DISPLAY=" + display() + " import -window " + window_id() + " " + shell_word(png.string()) +
                     " 2>&1")) {
        return fail("import could not take " + png.string());
    }
    return png;
}

Result<std::uint32_t> UserDesktop::pixel(const std::filesystem::path& png, int x, int y) {
    auto out = run_capture("convert " + shell_word(png.string()) + " -format '%[hex:p{" + std::to_string(x) + "," +
                           std::to_string(y) + "}]' info: 2>/dev/null");
    if (!out || out->size() < 6) return fail("no pixel read from " + png.string());
    return static_cast<std::uint32_t>(std::stoul(out->substr(0, 6), nullptr, 16));
}

std::string UserDesktop::clipboard() const {
    return run_capture("DISPLAY=" + display() + " timeout 10 xclip -selection clipboard -o 2>/dev/null").value_or("");
}

std::string UserDesktop::window_title() const {
    return run_capture("DISPLAY=" + display() + " xdotool getwindowname " + window_id() + " 2>/dev/null")
        .transform([](std::string title) {
            if (!title.empty() && title.back() == '\n') title.pop_back();
            return title;
        })
        .value_or("");
}

std::pair<int, int> UserDesktop::window_size() const {
    auto out = run_capture("DISPLAY=" + display() + " xdotool getwindowgeometry --shell " + window_id());
    int width = 0, height = 0;
    if (out) {
        std::istringstream lines(*out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
            if (line.starts_with("HEIGHT=")) height = std::stoi(line.substr(7));
        }
    }
    return {width, height};
}

}  // namespace orvane::testing
