/*
 * Runs a GUI program under test on a private X display. It gives the program a home folder of its
 * own holding its server config, fake device list and helper scripts, and either a fake file
 * portal on a private bus or a real desktop portal. The program publishes its widgets to a
 * "shown-items" file and a line per frame to "frame-log"; the methods here read both to wait for
 * widgets and to settle on a stable frame, then act on the window through xdotool, xclip and
 * ImageMagick. start() must succeed first, and start_program() must run before any waiting,
 * clicking or typing, since it sets the window id those calls use.
 */
#include "desktop/user_desktop.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/electrum_policy.hpp"
#include "orvane/shorten.hpp"
#include "orvane/utf8.hpp"
#include "test_mining.hpp"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// One deadline from this covers both waits in start_program: for the window to appear, and for its
// first drawn frame.
constexpr auto WINDOW_LIMIT = 120s;
constexpr auto POLL = 50ms;
constexpr auto SETTLE_POLL = 10ms;
constexpr auto SETTLE_LIMIT = 30s;
// The desktop's portal makes its first dialog from nothing: slow on a loaded machine.
constexpr auto DIALOG_LIMIT = 60s;

// A file that cannot be opened reads as an empty string, so frame() and program_stderr() give
// empty results before the program writes anything.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates any old content; a failed open or write is not reported.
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
    // A nonzero exit status of the command gives nullopt even when it printed output, so callers
    // test success and read output with one check.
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
    // Opens a connection of its own for each call. The WM_DELETE_WINDOW client message lets the
    // program treat this as the user's close, not a kill. XCloseDisplay flushes the queued event
    // before the connection goes.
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

// The same widget in another frame: a text field by its name (its text is
// what was typed, and may still be changing), anything else by its text too.
bool is_same_item(const ShownItem& shown, const ShownItem& item) {
    // A text field matches on kind, name and scope alone, so a field whose typed text changed
    // between frames is still found.
    return shown.kind == item.kind && shown.name == item.name && shown.scope == item.scope &&
           (item.kind == "text-edit" || shown.text == item.text);
}

// Of several such widgets, the one nearest to where `item` was.
std::optional<ShownItem> same_item(const ShownFrame& frame, const ShownItem& item) {
    // Distance is squared between top-left corners; with equal distances the earliest item in the
    // frame wins, because only a strictly smaller one replaces it.
    std::optional<ShownItem> found;
    float best = 0;
    for (const ShownItem& shown : frame.items) {
        if (!is_same_item(shown, item)) continue;
        float dx = shown.left - item.left;
        float dy = shown.top - item.top;
        float distance = dx * dx + dy * dy;
        if (!found || distance < best) {
            found = shown;
            best = distance;
        }
    }
    return found;
}

}  // namespace

// Only the item's text is trimmed before comparing; its name must equal the text exactly.
bool shows(const ShownItem& item, std::string_view text) {
    return trim_white_space(item.text) == text || item.name == text;
}

// One indented line per item, preferring its text over its name and skipping items with neither,
// each shortened to 120 characters for the error messages built in wait_until.
std::string describe_frame(const ShownFrame& frame) {
    std::string out;
    for (const ShownItem& item : frame.items) {
        std::string_view shown = !item.text.empty() ? item.text : item.name;
        if (shown.empty()) continue;
        out += "\n  " + item.kind + ": " + shorten_for_message(shown, 120);
    }
    return out;
}

// If set_up fails, the unique_ptr destroys the half-built desktop, so the destructor stops
// whatever had already started.
Result<std::unique_ptr<UserDesktop>> UserDesktop::start(const Options& options) {
    std::unique_ptr<UserDesktop> desktop(new UserDesktop(options));
    if (auto ready = desktop->set_up(); !ready) return fail(ready.error());
    return desktop;
}

// Order matters: the screenshot name is fixed first, because shot_path (used for the Xvfb log)
// includes it; the display comes before the portal, which needs it.
Result<void> UserDesktop::set_up() {
    std::filesystem::create_directories(options_.screenshot_dir);
    // Copies of the suite run at once from one build tree share the folder:
    // while another process uses this name, this one writes under its own,
    // so no screenshot it reads back or log it reports is another's.
    auto claim = options_.screenshot_dir / (options_.name + ".in-use");
    // The lock lasts as long as this descriptor is open and is released when the destructor closes
    // it. If another process holds it, the name gets this process id, so "wallet" becomes, say,
    // "wallet-4242".
    name_claim_ = ::open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (name_claim_ < 0 || ::flock(name_claim_, LOCK_EX | LOCK_NB) != 0)
        options_.name += "-" + std::to_string(::getpid());
    std::filesystem::create_directories(data_dir());
    std::filesystem::create_directories(home() / "bin");
    auto xvfb = Xvfb::start(shot_path("xvfb.log"));
    if (!xvfb) return fail(xvfb.error());
    xvfb_.emplace(std::move(*xvfb));
    // The real portal is driven through its own dialogs; otherwise a fake portal on a private bus
    // answers, first set to cancel any dialog so none blocks the program.
    if (options_.real_portal) {
        auto portal = DesktopPortal::start(home() / "desktop-portal", display());
        if (!portal) return fail(portal.error());
        desktop_portal_ = std::move(*portal);
    } else {
        std::filesystem::create_directories(home() / "bus");
        auto bus = PrivateBus::start(home() / "bus");
        if (!bus) return fail(bus.error());
        bus_ = std::move(*bus);
        if (auto answered = answer_file_dialogs({"cancel"}); !answered) return fail(answered.error());
    }

    // The servers, their CA and the test chain's proof-of-work floor, for the program.
    const ElectrumEndpoints& endpoints = electrum_endpoints();
    // The config holds one "server" line per endpoint, then the CA file, the timeout in
    // milliseconds and the proof-of-work floor; its path reaches the program through
    // ORVANE_TEST_ELECTRUM.
    write_text(home() / "test-ca.pem", endpoints.trust_anchors.pem);
    std::string config;
    for (const auto& server : endpoints.servers) config += "server " + server + "\n";
    config += "ca " + (home() / "test-ca.pem").string() + "\n";
    config += "timeout_ms " + std::to_string(options_.server_timeout.count()) + "\n";
    config += "pow_floor_bits " + std::to_string(TEST_CHAIN_BITS) + "\n";
    write_text(home() / "electrum", config);
    // An empty device list to start with; tests call connect_devices to change it.
    connect_devices("");
    // Servers answer fee estimates, as public ones do: 5, 2 and 1 sat/vB.
    network_.chain().set_fee_estimate(2, 0.00005);
    network_.chain().set_fee_estimate(6, 0.00002);
    network_.chain().set_fee_estimate(12, 0.00001);
    return {};
}

// After the program, the fake portal goes before the bus it runs on, and the name lock is released
// last.
UserDesktop::~UserDesktop() {
    // The program first: it holds the bus and the display.
    program_.reset();
    portal_.reset();
    desktop_portal_.reset();
    bus_.reset();
    if (name_claim_ >= 0) ::close(name_claim_);
}

// Each call starts a new fake portal in a fresh folder (portal-1, portal-2, ...) with the given
// answers, dropping the previous one before the new one starts, so the recorded calls begin empty.
Result<void> UserDesktop::answer_file_dialogs(const std::vector<std::string>& answers) {
    if (desktop_portal_) return fail("the real portal's dialogs are answered with use_file_dialog");
    portal_.reset();
    auto dir = home() / ("portal-" + std::to_string(++portal_round_));
    std::filesystem::create_directories(dir);
    auto portal = FakePortal::start(*bus_, answers, dir);
    if (!portal) return fail(portal.error());
    portal_ = std::move(*portal);
    return {};
}

// Only the fake portal records calls; with the real portal, portal_ stays empty.
Result<std::vector<PortalCall>> UserDesktop::file_dialog_calls() const {
    if (!portal_) return fail("the real portal records no calls");
    return portal_->calls();
}

// If driving the dialog fails, the real portal is stopped before the error is returned.
Result<void> UserDesktop::use_file_dialog(const std::string& title, const std::vector<std::string>& steps) {
    if (!desktop_portal_) return fail("the fake portal's dialogs are answered with answer_file_dialogs");
    auto driven = drive_file_dialog(display(), title, steps, DIALOG_LIMIT);
    if (!driven) {
        desktop_portal_->stop();
        return fail(driven.error());
    }
    return {};
}

// The file's content is read by the fake HWI, whose path is passed to the program as
// ORVANE_FAKE_HWI_DEVICES.
void UserDesktop::connect_devices(const std::string& devices) { write_text(home() / "hwi-devices", devices); }

// Written under a hidden name and renamed into place, so the program, whose PATH starts with
// home/bin, never runs a half-written script; owner_all makes it executable by the owner.
void UserDesktop::install_program(const std::string& name, const std::string& script) {
    const auto path = home() / "bin" / name;
    const auto next = home() / "bin" / ("." + name + ".new");
    write_text(next, script);
    std::filesystem::permissions(next, std::filesystem::perms::owner_all);
    std::filesystem::rename(next, path);
}

// Sets the same fault on servers 0 to 2: refuse when unreachable, none otherwise.
void UserDesktop::set_servers_reachable(bool reachable) {
    for (std::size_t i = 0; i < 3; ++i) {
        network_.server(i).set_fault(reachable ? test::TransportFault::none : test::TransportFault::refuse);
    }
}

// Removing the old items and frame log first matters: the wait below treats the items file
// existing as the program being up, and a leftover file from an earlier run would pass it at once.
Result<void> UserDesktop::start_program(const std::string& lang) {
    program_.reset();
    window_ = 0;
    const auto items = home() / "shown-items";
    std::filesystem::remove(items);
    std::filesystem::remove(home() / "frame-log");
    // The start count names this run's stderr file, which program_stderr reads back.
    ++program_starts_;
    std::vector<std::string> environment = {
        "DISPLAY=" + display(),
        "HOME=" + home().string(),
        "LANG=" + lang,
        session_bus().environment_entry(),
        "ORVANE_TEST_ELECTRUM=" + (home() / "electrum").string(),
        "ORVANE_TEST_ITEMS=" + items.string(),
        "ORVANE_TEST_FRAME_LOG=" + (home() / "frame-log").string(),
        "ORVANE_FAKE_HWI_DEVICES=" + (home() / "hwi-devices").string(),
        "PATH=" + (home() / "bin").string() + ":" ORVANE_FAKE_HWI_DIR,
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
    // At rate 1 only the variable's name is passed, not an assignment.
    if (options_.clock_rate != 1)
        environment.push_back("ORVANE_TEST_CLOCK_RATE=" + std::to_string(options_.clock_rate));
    else
        environment.push_back("ORVANE_TEST_CLOCK_RATE");
    // In the home folder, as a desktop launcher starts it: relative paths land there.
    auto started = ChildProcess::start(
        {options_.program.empty() ? std::string(ORVANE_TEST_APP) : options_.program.string()},
        {.environment_changes = environment, .stderr_path = shot_path("stderr-" + std::to_string(program_starts_))},
        home().string());
    if (!started) return fail(started.error());
    program_ = std::make_unique<ChildProcess>(std::move(*started));

    // The window, once the program has drawn a frame into it.
    auto deadline = std::chrono::steady_clock::now() + WINDOW_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!program_->running()) return fail("the program ended at start: " + program_stderr());
        // A window is looked for only once the program has published its widgets; the first id
        // xdotool prints is kept.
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
    // window_ is still 0 only when the deadline passed or the search never found a visible window.
    if (window_ == 0) return fail("no window appeared: " + program_stderr());
    // The widgets are published before their frame is drawn: until a frame
    // has reached the window, and the loop has gone round once more after
    // its buffer swap, a screenshot shows an empty (black) window.
    while (std::chrono::steady_clock::now() < deadline) {
        auto marks = frame_log();
        auto drawn = std::find_if(marks.begin(), marks.end(), [](const FrameMark& m) { return m.presented; });
        // At least one frame logged after the first presented one means the loop went round after
        // that buffer swap.
        if (drawn != marks.end() && frames_since(drawn->micros) >= 1) break;
        if (!program_->running()) return fail("the program ended at start: " + program_stderr());
        std::this_thread::sleep_for(SETTLE_POLL);
    }
    // With no window manager the focus is given by hand.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (xdotool("windowfocus --sync " + window_id())) return {};
        std::this_thread::sleep_for(100ms);
    }
    return fail("the window does not take the keyboard focus");
}

// SIGKILL cannot be caught, so the wait of up to 10 s is only for the process to be reaped.
void UserDesktop::kill_program() {
    if (!program_) return;
    ::kill(program_->pid(), SIGKILL);
    program_->wait_for_exit(10s);
    program_.reset();
    window_ = 0;
}

// Returns nullopt when there is no program or it did not exit within the limit; in that case
// program_ and window_ are kept, so the caller can still kill it.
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

// An absent items file parses from an empty string.
ShownFrame UserDesktop::frame() const { return parse_shown_frame(read_text(home() / "shown-items")); }

// The test runs at least once even with a zero limit, and the wait ends early if the program
// exits. On failure the message carries a screenshot (when the program still runs), the last
// frame's items and the program's standard error.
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
    // The counter is shared by every desktop in the process, so failure screenshots are numbered
    // failed-1, failed-2 and so on without overwriting each other.
    static int failures = 0;
    std::string shot = "failed-" + std::to_string(++failures);
    std::string saved = program_running() ? (screenshot(shot) ? shot_path(shot + ".png") : "none") : "none";
    return fail("waited in vain for " + std::string(what) + (program_running() ? "" : " (the program ended)") +
                "; screenshot " + saved + "; on screen:" + describe_frame(shown) +
                "\nstandard error: " + program_stderr());
}

// An empty kind matches any kind. The lambda stores the matching item in found, which is returned
// once wait_until succeeds.
Result<ShownItem> UserDesktop::wait_for(std::string_view kind, std::string_view text, std::chrono::milliseconds limit) {
    ShownItem found;
    auto matches = [&](const ShownFrame& frame) {
        for (const ShownItem& item : frame.items) {
            if ((kind.empty() || item.kind == kind) && shows(item, text)) {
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

// An empty frame does not count as gone: before the program publishes widgets, or after the file
// is removed, every text would otherwise seem to have left.
Result<void> UserDesktop::wait_gone(std::string_view text, std::chrono::milliseconds limit) {
    auto gone = wait_until(
        [&](const ShownFrame& frame) {
            for (const ShownItem& item : frame.items) {
                if (shows(item, text)) return false;
            }
            return !frame.items.empty();
        },
        "\"" + std::string(text) + "\" to go", limit);
    if (!gone) return fail(gone.error());
    return {};
}

// Output is discarded; only the exit status decides success.
Result<void> UserDesktop::xdotool(const std::string& arguments) const {
    std::string command = "DISPLAY=" + display() + " xdotool " + arguments + " 2>&1";
    auto ran = run_capture(command);
    if (!ran) return fail("xdotool " + arguments + " failed");
    return {};
}

// --window makes x and y relative to the program's window, not the screen.
Result<void> UserDesktop::click_at(int x, int y) {
    return xdotool("mousemove --window " + window_id() + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1");
}

Result<void> UserDesktop::point_at(int x, int y) {
    return xdotool("mousemove --window " + window_id() + " " + std::to_string(x) + " " + std::to_string(y));
}

// Compares frame numbers: if the number read after two further frames equals the one read before,
// that frame is the one on screen.
Result<ShownFrame> UserDesktop::shown_frame() {
    // A frame is on screen for good once the program has run two frames
    // after it was read without publishing another (it publishes every frame
    // whose widgets differ): the second of them began after the read. A
    // frame read just before a job's reply or a timer changed the screen is
    // already gone; a click on it would land beside its target. The window
    // asks for a frame at least every 250 ms, so this is short.
    auto deadline = std::chrono::steady_clock::now() + SETTLE_LIMIT;
    ShownFrame shown = frame();
    while (std::chrono::steady_clock::now() < deadline && program_running()) {
        std::int64_t read_at = monotonic_micros();
        while (frames_since(read_at) < 2 && std::chrono::steady_clock::now() < deadline && program_running())
            std::this_thread::sleep_for(SETTLE_POLL);
        ShownFrame now = frame();
        if (now.number == shown.number) return shown;
        shown = std::move(now);
    }
    return fail("the window did not settle on one frame within " + std::to_string(SETTLE_LIMIT.count()) + " s");
}

// Only lines whose first field is later than micros are counted, so the log's times must come from
// the same monotonic clock as monotonic_micros(). A missing log gives 0.
int UserDesktop::frames_since(std::int64_t micros) const {
    // Only the end of the log is read: it grows by a line a frame.
    std::ifstream in(home() / "frame-log", std::ios::binary);
    if (!in) return 0;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // For a log of 10000 bytes, reading starts at byte 5904 and the partial line there is skipped;
    // a log of 4096 bytes or less is read whole.
    in.seekg(std::max<std::streamoff>(0, size - 4096));
    std::string line;
    if (size > 4096) std::getline(in, line);  // a partial first line
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::int64_t at = 0;
        char kind = 0;
        if (fields >> at >> kind && at > micros) ++count;
    }
    return count;
}

// If the item is not found in the settled frame, the stale one is returned and clicked where it
// was.
Result<ShownItem> UserDesktop::as_shown(const ShownItem& item) {
    auto shown = shown_frame();
    if (!shown) return fail(shown.error());
    // An item that changed its text meanwhile (a language switch) is
    // clicked where it was.
    return same_item(*shown, item).value_or(item);
}

// Unlike the click by text below, a disabled item fails at once here without waiting.
Result<void> UserDesktop::click(const ShownItem& item) {
    auto shown = as_shown(item);
    if (!shown) return fail(shown.error());
    if (!shown->enabled) return fail("\"" + item.text + item.name + "\" is disabled");
    return click_at(shown->center_x(), shown->center_y());
}

// No enabled check here: the two clicks, 60 ms apart, go to the centre of the item as it is shown
// now.
Result<void> UserDesktop::double_click(const ShownItem& item) {
    auto shown = as_shown(item);
    if (!shown) return fail(shown.error());
    return xdotool("mousemove --window " + window_id() + " " + std::to_string(shown->center_x()) + " " +
                   std::to_string(shown->center_y()) + " click --repeat 2 --delay 60 1");
}

// The loop repeats until the settled frame shows the item enabled or the deadline passes.
Result<void> UserDesktop::click(std::string_view kind, std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Never less than 1 ms, so a wait that starts after the deadline still gets a single look.
    auto left = [&] {
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return std::max(rest, std::chrono::milliseconds(1));
    };
    auto item = wait_for(kind, text, limit);
    if (!item) return fail(item.error());
    for (;;) {
        if (!item->enabled) {
            // Enabled states follow jobs and input: wait for this one to settle.
            auto enabled = wait_until(
                [&](const ShownFrame& frame) {
                    for (const ShownItem& shown : frame.items) {
                        if ((kind.empty() || shown.kind == kind) && shows(shown, text) && shown.enabled) {
                            *item = shown;
                            return true;
                        }
                    }
                    return false;
                },
                "\"" + std::string(text) + "\" to be enabled", left());
            if (!enabled) return fail(enabled.error());
        }
        // The frame that stays on screen may have disabled it again (a job
        // that starts as the last one ends): a user waits for it, and so do we.
        auto shown = as_shown(*item);
        if (!shown) return fail(shown.error());
        if (shown->enabled) return click_at(shown->center_x(), shown->center_y());
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("\"" + item->text + item->name + "\" is disabled");
        *item = *shown;
    }
}

// X buttons 4 and 5 are the wheel up and down: clicks = -3 sends button 4 three times, 30 ms
// apart; zero sends nothing.
Result<void> UserDesktop::scroll(int x, int y, int clicks) {
    if (clicks == 0) return {};
    const int button = clicks > 0 ? 5 : 4;
    return xdotool("mousemove --window " + window_id() + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click --repeat " + std::to_string(std::abs(clicks)) + " --delay 30 " + std::to_string(button));
}

// Each round scrolls down and then back up by the same count, all in one xdotool call.
Result<void> UserDesktop::scroll_back_and_forth(int x, int y, int clicks, int rounds) {
    std::string command = "mousemove --window " + window_id() + " " + std::to_string(x) + " " + std::to_string(y);
    for (int i = 0; i < rounds; ++i) {
        for (int button : {5, 4}) {
            command += " click --repeat " + std::to_string(clicks) + " --delay 30 " + std::to_string(button);
        }
    }
    return xdotool(command);
}

// Scrolls the view that holds the item until it lies within that view in two looks in a row, or,
// for an item that scrolling does not move, within the window; each look is 200 ms apart.
Result<ShownItem> UserDesktop::scroll_into_view(const ShownItem& item, std::chrono::milliseconds limit) {
    // The same item in a later frame (see is_same_item), and the view it is
    // seen through: the last scroll area drawn before it
    // across its column, else the window.
    struct Seen {
        ShownItem item;
        float top = 0, bottom = 0;
        int wheel_x = 0, wheel_y = 0;
    };
    auto find = [&](const ShownFrame& frame) -> std::optional<Seen> {
        const ShownItem* area = nullptr;
        for (const ShownItem& shown : frame.items) {
            if (is_same_item(shown, item)) {
                // With no scroll area before it, the view is the whole window height, and the
                // wheel goes at the item's centre column, halfway down.
                Seen seen{shown, 0, frame.height, shown.center_x(), static_cast<int>(frame.height / 2)};
                if (area != nullptr) seen = {shown, area->top, area->bottom, area->center_x(), area->center_y()};
                return seen;
            }
            // An area counts only if its left edge is not right of its right edge and the item's
            // centre column falls within it; a later such area replaces an earlier one.
            if (shown.kind == "scroll-area" && shown.left <= shown.right && item.center_x() >= shown.left &&
                item.center_x() <= shown.right)
                area = &shown;
        }
        return std::nullopt;
    };
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<ShownItem> settled;  // in view in the previous look
    // An item the wheel does not move stands after the area, not in it (the
    // status banner below a page that scrolls): it is in view when it lies
    // inside the window.
    std::optional<ShownItem> unmoved;
    int looks_unmoved = 0;
    while (true) {
        const ShownFrame shown_frame = frame();
        std::optional<Seen> seen = find(shown_frame);
        // In view means its top and bottom are both inside the view's top and bottom.
        if (seen && seen->item.top >= seen->top && seen->item.bottom <= seen->bottom) {
            // In view and still: a scroll still gliding would move it on.
            if (settled && settled->top == seen->item.top && settled->left == seen->item.left) return seen->item;
            settled = seen->item;
        } else {
            settled.reset();
            // Counts looks in a row in which the item's top stayed put although the wheel was
            // turned.
            if (seen && unmoved && unmoved->top == seen->item.top) {
                ++looks_unmoved;
            } else {
                looks_unmoved = 0;
            }
            if (seen) unmoved = seen->item;
            constexpr int UNMOVED_LOOKS = 3;
            // After three such looks, an item lying wholly inside the window is accepted though
            // outside the area's bounds.
            if (seen && looks_unmoved >= UNMOVED_LOOKS && seen->item.top >= 0 &&
                seen->item.bottom <= shown_frame.height) {
                return seen->item;
            }
            if (seen) {
                // Two wheel clicks down when the item's bottom is below the view, otherwise two
                // up.
                if (auto wheeled = scroll(seen->wheel_x, seen->wheel_y, seen->item.bottom > seen->bottom ? 2 : -2);
                    !wheeled)
                    return fail(wheeled.error());
            }
        }
        if (std::chrono::steady_clock::now() >= deadline || !program_running()) break;
        std::this_thread::sleep_for(4 * POLL);
    }
    // A zero-limit wait that always fails, used only to build the usual failure message with
    // screenshot, frame and standard error.
    auto failed = wait_until([](const ShownFrame&) { return false; },
                             "\"" + item.text + item.name + "\" to scroll into view", std::chrono::milliseconds(0));
    return fail(failed.error());
}

// Each round waits for the field, scrolls it into view, clicks it and gives it up to 3 s to take
// the focus; rounds repeat until the overall deadline. The deadline can pass during the 3 s wait,
// so the call may run that far past limit.
Result<ShownItem> UserDesktop::focus_field(std::string_view field, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto focused = [&](const ShownFrame& frame) {
        for (const ShownItem& item : frame.items)
            if (item.kind == "text-edit" && shows(item, field) && item.focused) return true;
        return false;
    };
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto item = wait_for("text-edit", field, std::max(left, std::chrono::milliseconds(0)));
        if (!item) return fail(item.error());
        auto reached = scroll_into_view(*item, std::max(left, std::chrono::milliseconds(0)));
        if (!reached) return fail(reached.error());
        if (auto clicked = click(*reached); !clicked) return fail(clicked.error());
        auto taken = wait_until(focused, "\"" + std::string(field) + "\" to take the focus", 3s);
        if (taken) {
            for (const ShownItem& shown : taken->items)
                if (shown.kind == "text-edit" && (shown.text == field || shown.name == field)) return shown;
        }
        if (std::chrono::steady_clock::now() >= deadline) return fail(taken.error());
    }
}

// ctrl+a selects the field's old text and BackSpace deletes it, so the typed text replaces it
// rather than adding to it.
Result<void> UserDesktop::fill_field(std::string_view field, std::string_view text, std::chrono::milliseconds limit) {
    auto focused = focus_field(field, limit);
    if (!focused) return fail(focused.error());
    if (auto selected = key("ctrl+a BackSpace"); !selected) return selected;
    return type(text);
}

// "--" keeps text that starts with '-' from being read as an xdotool option, and shell_word keeps
// the shell from changing it.
Result<void> UserDesktop::type(std::string_view text) { return xdotool("type --delay 15 -- " + shell_word(text)); }

Result<void> UserDesktop::key(std::string_view keys) { return xdotool("key --delay 30 " + std::string(keys)); }

// Clicks up to four times (attempts 0 to 3), each followed by up to 3 s of waiting for the focus,
// before giving up.
Result<void> UserDesktop::fill(const ShownItem& field, std::string_view text) {
    // The keys go to whatever holds the focus: the field must have it first.
    auto focused = [&](const ShownFrame& frame) {
        auto shown = same_item(frame, field);
        return shown && shown->focused;
    };
    for (int attempt = 0;; ++attempt) {
        if (auto clicked = click(field); !clicked) return clicked;
        auto taken = wait_until(focused, "\"" + field.name + "\" to take the focus", 3s);
        if (taken) break;
        if (attempt == 3) return fail(taken.error());
    }
    if (auto selected = key("ctrl+a BackSpace"); !selected) return selected;
    return type(text);
}

// --sync makes xdotool wait until the window has taken the new size.
Result<void> UserDesktop::resize(int width, int height) {
    return xdotool("windowsize --sync " + window_id() + " " + std::to_string(width) + " " + std::to_string(height));
}

std::string UserDesktop::shot_path(std::string_view shot) const {
    return (options_.screenshot_dir / (options_.name + "-" + std::string(shot))).string();
}

// ImageMagick's import grabs only the program's window, not the whole display.
Result<std::filesystem::path> UserDesktop::screenshot(std::string_view shot) {
    std::filesystem::path png = shot_path(std::string(shot) + ".png");
    if (!run_capture("DISPLAY=" + display() + " import -window " + window_id() + " " + shell_word(png.string()) +
                     " 2>&1")) {
        return fail("import could not take " + png.string());
    }
    return png;
}

// The pixel comes as hex; its first six digits are read as RGB, so "FF8000" gives 0xFF8000.
Result<std::uint32_t> UserDesktop::pixel(const std::filesystem::path& png, int x, int y) {
    auto out = run_capture("convert " + shell_word(png.string()) + " -format '%[hex:p{" + std::to_string(x) + "," +
                           std::to_string(y) + "}]' info: 2>/dev/null");
    if (!out || out->size() < 6) return fail("no pixel read from " + png.string());
    return static_cast<std::uint32_t>(std::stoul(out->substr(0, 6), nullptr, 16));
}

// timeout 10 keeps a clipboard owner that never answers from hanging the test; any failure gives
// an empty string.
std::string UserDesktop::clipboard() const {
    return run_capture("DISPLAY=" + display() + " timeout 10 xclip -selection clipboard -o 2>/dev/null").value_or("");
}

// Polls every 200 ms until the clipboard reads back the same text. An empty text matches at once,
// since a failed read also gives an empty string.
Result<void> UserDesktop::put_on_clipboard(const std::string& text, std::chrono::milliseconds limit) {
    const auto file = home() / "clip";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const std::string command =
        "DISPLAY=" + display() + " xclip -selection clipboard -i '" + file.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return fail("xclip could not take the clipboard");
    // xclip serves the selection from the background: once it answers, a paste gets this text.
    for (auto deadline = std::chrono::steady_clock::now() + limit; clipboard() != text;) {
        if (std::chrono::steady_clock::now() > deadline) return fail("the clipboard never held the text");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

// Drops the one trailing newline xdotool prints; a failed command gives an empty title.
std::string UserDesktop::window_title() const {
    return run_capture("DISPLAY=" + display() + " xdotool getwindowname " + window_id() + " 2>/dev/null")
        .transform([](std::string title) {
            if (!title.empty() && title.back() == '\n') title.pop_back();
            return title;
        })
        .value_or("");
}

// Reads the WIDTH= and HEIGHT= lines of the shell-style output; a failed command leaves both 0.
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

namespace orvane::testing {

// Each line holds a time, a kind letter and an update time; 'p' marks a frame that was presented.
// Reading stops at the first line that does not parse.
std::vector<UserDesktop::FrameMark> UserDesktop::frame_log() const {
    std::vector<FrameMark> marks;
    std::ifstream in(home() / "frame-log");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FrameMark mark;
        char kind = 0;
        // A line still being appended is left for the next read.
        if (!(fields >> mark.micros >> kind >> mark.update_micros)) break;
        mark.presented = kind == 'p';
        marks.push_back(mark);
    }
    return marks;
}

// For 12 s and 345678901 ns this gives 12345678 µs; the sub-microsecond part is dropped.
std::int64_t UserDesktop::monotonic_micros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Only marks within from..to count, taken in log order; with times 100, 250 and 600 the longest
// gap is 350. Fewer than two marks in range give 0.
std::int64_t longest_frame_gap(const std::vector<UserDesktop::FrameMark>& marks, std::int64_t from, std::int64_t to) {
    std::int64_t longest = 0;
    const UserDesktop::FrameMark* previous = nullptr;
    for (const auto& mark : marks) {
        if (mark.micros < from || mark.micros > to) continue;
        if (previous) longest = std::max(longest, mark.micros - previous->micros);
        previous = &mark;
    }
    return longest;
}

}  // namespace orvane::testing
