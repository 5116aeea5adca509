// The real program under Xvfb: its window's title, sizes and icon as the X
// server holds them, how it closes, and what it does without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/creation.hpp"
#include "core/electrum_policy.hpp"
#include "core/wallet_file.hpp"
#include "entry_points.hpp"
#include "main/prefs.hpp"
#include "main/window_icon.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"
#include "test_seed.hpp"
#include "window_shots/window_shots.hpp"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::read_file;
using testing::Xvfb;

// Shared by window_of and by the password loop of the hanging-job test.
constexpr auto START_LIMIT = 120s;

// A connection to the test's X server, reading what the window manager
// would read from a client's window.
class XConnection {
public:
    // A failed XOpenDisplay leaves display_ null. ok() reports that, and no other member checks
    // it, so callers must test ok() first.
    explicit XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~XConnection() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    // Not copyable, because a copy would close the same Display twice.
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    bool ok() const { return display_ != nullptr; }

    // With only_if_exists False, the server creates the atom when the name is new.
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // The top-level window of process `pid` (there is no window manager, so
    // top-level windows are the root's children), once it has a title.
    std::optional<Window> window_of(pid_t pid, std::chrono::seconds limit) {
        // Polls every 50 ms until the deadline, and each pass queries the tree again, so windows
        // mapped after the call are still found.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            Window root = DefaultRootWindow(display_);
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            // XQueryTree returns zero on failure; that pass is then skipped and tried again after
            // the sleep.
            if (XQueryTree(display_, root, &root, &parent, &children, &count) != 0) {
                std::optional<Window> found;
                for (unsigned i = 0; i < count && !found; ++i) {
                    auto owner = cardinals(children[i], "_NET_WM_PID");
                    // A window matches only with exactly one _NET_WM_PID item equal to pid and a
                    // non-empty title, so a window whose title is not set yet waits for a later
                    // pass.
                    if (owner.size() == 1 && static_cast<pid_t>(owner[0]) == pid && !title(children[i]).empty()) {
                        found = children[i];
                    }
                }
                // The child list is Xlib's allocation and is freed on every pass, whether a match
                // was found or not.
                if (children != nullptr) XFree(children);
                if (found) return found;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    std::string title(Window window) {
        // UTF-8 bytes of _NET_WM_NAME; empty when the property is absent or has another type or
        // format.
        auto bytes = property(window, "_NET_WM_NAME", atom("UTF8_STRING"), 8);
        return {bytes.begin(), bytes.end()};
    }

    std::vector<unsigned long> cardinals(Window window, const char* name) {
        auto bytes = property(window, name, XA_CARDINAL, 32);
        // Format-32 data arrives as C longs, so the item count is the byte size divided by
        // sizeof(unsigned long); on LP64, for example, each 32-bit cardinal fills eight bytes.
        std::vector<unsigned long> values(bytes.size() / sizeof(unsigned long));
        // memcpy copies the longs out without reading the byte buffer through another type.
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(unsigned long));
        return values;
    }

    std::pair<int, int> inner_size(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return {attributes.width, attributes.height};
    }

    std::optional<std::pair<int, int>> min_size(Window window) {
        XSizeHints hints{};
        long supplied = 0;
        // nullopt when WM_NORMAL_HINTS is absent or lacks the PMinSize flag, which lets the caller
        // poll until the program sets it.
        if (XGetWMNormalHints(display_, window, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0) {
            return std::nullopt;
        }
        return std::pair{hints.min_width, hints.min_height};
    }

    // What a window manager sends when the user closes the window.
    void ask_to_close(Window window) {
        // The ICCCM close request is a WM_PROTOCOLS client message with WM_DELETE_WINDOW in
        // data.l[0]. Format 32 makes data.l the field in use.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the event goes to the client that created the window. XFlush
        // sends it at once, since this connection never reads events that would flush it.
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    // A property's items: for format 32 Xlib hands back longs.
    std::vector<unsigned char> property(Window window, const char* name, Atom type, int format) {
        Atom actual_type = 0;
        int actual_format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned char> out;
        // Asks for up to 1 << 20 four-byte units from offset 0 without deleting the property. Only
        // a successful read with data in the expected format fills out.
        if (XGetWindowProperty(display_, window, atom(name), 0, 1 << 20, False, type, &actual_type, &actual_format,
                               &items, &after, &data) == Success &&
            data != nullptr && actual_format == format) {
            // Sizes of items in Xlib's buffer: sizeof(long) for format 32, because Xlib widens
            // those items to long, one byte for format 8 and two for format 16.
            std::size_t item_bytes = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
            out.assign(data, data + items * item_bytes);
        }
        // Whatever Xlib allocated is freed, even when the format did not match.
        if (data != nullptr) XFree(data);
        return out;
    }

    Display* display_;
};

// Each test gets its own temporary home, a fresh Xvfb server and one X connection to it. Members
// are destroyed in reverse order: the connection closes first, then the server stops, and the home
// goes last.
class AppWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also skips the test body, so a machine without Xvfb skips the test
        // instead of failing it.
        if (!ChildProcess::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        auto xvfb = Xvfb::start((home_.path() / "xvfb.log").string());
        ASSERT_TRUE(xvfb) << xvfb.error().text();
        // Held in an optional so the server is started only after the skip check.
        xvfb_.emplace(std::move(*xvfb));
        x_ = std::make_unique<XConnection>(xvfb_->display());
        ASSERT_TRUE(x_->ok());
        // Tests put ui.json and wallets into this directory before starting the program.
        std::filesystem::create_directories(data_dir());
    }

    std::filesystem::path data_dir() const { return home_.path() / "data" / "Orvane"; }

    // The product, on the test's display, in a home of its own.
    std::unique_ptr<ChildProcess> start(const std::string& lang, std::vector<std::string> arguments = {},
                                        const char* program = ORVANE_PROGRAM,
                                        const std::vector<std::string>& more_environment = {}) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Entries from more_environment are appended after the base display, home and locale
        // entries.
        std::vector<std::string> environment = testing::program_environment(xvfb_->display(), home_.path(), lang);
        environment.insert(environment.end(), more_environment.begin(), more_environment.end());
        auto started = ChildProcess::start(
            argv, {.environment_changes = environment, .stderr_path = (home_.path() / "stderr").string()});
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; callers check for nullptr instead.
        EXPECT_TRUE(started) << started.error().text();
        if (!started) return nullptr;
        return std::make_unique<ChildProcess>(std::move(*started));
    }

    Window window_of(ChildProcess& app) {
        // START_LIMIT is already in seconds; the cast only names the type that window_of takes.
        auto window = x_->window_of(app.pid(), std::chrono::duration_cast<std::chrono::seconds>(START_LIMIT));
        EXPECT_TRUE(window.has_value()) << "no window appeared; standard error: " << read_file(home_.path() / "stderr");
        // 0 stands for no window, and callers ASSERT_NE on it.
        return window.value_or(0);
    }

    // The title once the application has sent its own (it may correct the
    // one the window was opened with).
    std::string settled_title(Window window, const std::string& expected) {
        std::string title;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        // The title is read at least once. After 10 s the last title read is returned, so the
        // caller's EXPECT_EQ shows what the window really carries.
        do {
            title = x_->title(window);
            if (title == expected) break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return title;
    }

    void close_and_expect_success(ChildProcess& app, Window window) {
        // After the close request, the program must exit on its own within 30 s with status 0 and
        // write nothing to standard error.
        x_->ask_to_close(window);
        auto status = app.wait_for_exit(30s);
        // An ASSERT here returns only from this helper, not from the calling test.
        ASSERT_TRUE(status.has_value()) << "the program did not end by itself after the window was closed; standard "
                                           "error: "
                                        << read_file(home_.path() / "stderr");
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(read_file(home_.path() / "stderr"), "") << "a normal run writes nothing to standard error";
    }

    testing::TempDir home_;
    std::optional<Xvfb> xvfb_;
    std::unique_ptr<XConnection> x_;
};

TEST_F(AppWindow, TheTitleIsInTheLocalesLanguage) {
    struct Case {
        const char* lang;
        const char* title;
    };
    // No ui.json is written in this test, so the locale is the only thing that differs between the
    // two runs.
    for (const Case& c :
         {Case{"ru_RU.UTF-8", "Orvane · Bitcoin-кошелёк"}, Case{"en_US.UTF-8", "Orvane · Bitcoin Wallet"}}) {
        // Each case starts a fresh process on the same server and in the same home, and closes it
        // before the next case starts.
        SCOPED_TRACE(c.lang);
        auto app = start(c.lang);
        ASSERT_NE(app, nullptr);
        Window window = window_of(*app);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(settled_title(window, c.title), c.title);
        close_and_expect_success(*app, window);
    }
}

TEST_F(AppWindow, AStoredLanguageRetitlesTheWindow) {
    // Preferences are written before the start. The Russian title expected under an English locale
    // shows that the stored setting overrides the locale.
    Prefs prefs{true, (data_dir() / "wallets" / "personal.orvane").string(), true, false, false, true};
    std::ofstream(data_dir() / "ui.json", std::ios::binary) << prefs_bytes(prefs);
    auto app = start("en_US.UTF-8");
    ASSERT_NE(app, nullptr);
    Window window = window_of(*app);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(settled_title(window, "Orvane · Bitcoin-кошелёк"), "Orvane · Bitcoin-кошелёк");
    close_and_expect_success(*app, window);
}

TEST_F(AppWindow, SizesAndTheDrawnIcon) {
    auto app = start("ru_RU.UTF-8");
    ASSERT_NE(app, nullptr);
    Window window = window_of(*app);
    ASSERT_NE(window, 0u);
    // The inner size is checked at once; the size hints may come later.
    EXPECT_EQ(x_->inner_size(window), (std::pair{1320, 900}));
    // The limits and the icon come a moment after the window itself.
    std::optional<std::pair<int, int>> min;
    std::vector<unsigned long> icon;
    // Polls for up to 10 s until both the minimum size and the icon are present.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        min = x_->min_size(window);
        icon = x_->cardinals(window, "_NET_WM_ICON");
        if (min && !icon.empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(min.has_value()) << "no minimum size in WM_NORMAL_HINTS";
    EXPECT_EQ(*min, (std::pair{900, 650}));

    // _NET_WM_ICON holds width, height and then width*height pixels. 2 + 4096 items means exactly
    // one 64x64 image.
    ASSERT_EQ(icon.size(), 2u + 64 * 64);
    EXPECT_EQ(icon[0], 64u);
    EXPECT_EQ(icon[1], 64u);
    gui::IconData drawn = draw_window_icon();
    int differing = 0;
    for (std::size_t i = 0; i < 64 * 64; ++i) {
        const std::uint8_t* p = &drawn.rgba[i * 4];
        // The drawn RGBA bytes are repacked into the ARGB order of _NET_WM_ICON: alpha in bits
        // 24-31, red in 16-23, green in 8-15 and blue in 0-7. For example, bytes 0x10, 0x20, 0x30,
        // 0xFF give 0xFF102030.
        unsigned long argb = (static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[0]) << 16) |
                             (static_cast<unsigned long>(p[1]) << 8) | p[2];
        // Only the low 32 bits are compared, because each item sits in an unsigned long that may
        // be wider.
        if ((icon[2 + i] & 0xFFFFFFFFul) != argb) ++differing;
    }
    // Every pixel must match, so any change to draw_window_icon has to reach the window as well.
    EXPECT_EQ(differing, 0);
    close_and_expect_success(*app, window);
}

TEST_F(AppWindow, ArgumentsAreIgnored) {
    // The program gets options and a wallet path that does not exist, yet the window opens with
    // the English title and the default size and the run still ends cleanly.
    auto app = start("en_US.UTF-8", {"--help", "--version", "/no/such/wallet.orvane", "-x"});
    ASSERT_NE(app, nullptr);
    Window window = window_of(*app);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(settled_title(window, "Orvane · Bitcoin Wallet"), "Orvane · Bitcoin Wallet");
    EXPECT_EQ(x_->inner_size(window), (std::pair{1320, 900}));
    close_and_expect_success(*app, window);
}

// No fixture and no Xvfb here, because this test needs no display at all.
TEST(AppWithoutDisplay, PrintsTheToolkitsErrorAndFails) {
    testing::TempDir home;
    auto app = ChildProcess::start(
        {ORVANE_PROGRAM},
        {.environment_changes = {"HOME=" + home.path().string(), "PATH=/nonexistent", "DISPLAY", "WAYLAND_DISPLAY"},
         .stderr_path = (home.path() / "stderr").string()});
    ASSERT_TRUE(app) << app.error().text();
    auto status = app->wait_for_exit(30s);
    ASSERT_TRUE(status.has_value());
    // Exit status 1 here, while the test build gives 2 when its server config is missing.
    EXPECT_EQ(*status, 1);
    std::string printed = read_file(home.path() / "stderr");
    EXPECT_TRUE(printed.starts_with("Error: ")) << printed;
    EXPECT_NE(printed.find("DISPLAY"), std::string::npos) << "the toolkit's own text: " << printed;
    // The first newline must be the final byte, so the message is exactly one line that ends in a
    // newline.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line: " << printed;
}

// Coordinates of the open form's password field inside the window, used as the xdotool click
// target.
constexpr int PASSWORD_FIELD_X = testing::OPEN_FORM_PASSWORD.x;
constexpr int PASSWORD_FIELD_Y = testing::OPEN_FORM_PASSWORD.y;

TEST_F(AppWindow, ClosingWhileAJobHangsStillEndsWithSuccess) {
    for (const char* tool : {"xdotool"}) {
        // Each listed tool must be found on PATH, or the test is skipped.
        if (!ChildProcess::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // Local servers that take every request and never answer until the test ends.
    testing::TestNetwork network(std::chrono::milliseconds(120'000));
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int requests = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // Each hook counts its request and then blocks until release is set, so no request on any
        // of the three servers ever gets an answer.
        network.set_request_hook(i, [&](const std::string&) {
            std::unique_lock lock(mutex);
            ++requests;
            released.wait(lock, [&] { return release; });
        });
    }
    // Lets the blocked hooks go on any exit from the test body, a failed ASSERT included. Because
    // it is declared after network, it is destroyed before network, so the hooks are free before
    // the network shuts down.
    struct Release {
        std::mutex& mutex;
        std::condition_variable& released;
        bool& release;
        ~Release() {
            {
                // The flag is set under the mutex, so the waiting predicate cannot miss it. The
                // notify follows after the lock is dropped.
                std::lock_guard lock(mutex);
                release = true;
            }
            released.notify_all();
        }
    } release_at_end{mutex, released, release};

    const auto wallet = data_dir() / "wallets" / "w.orvane";
    const std::string password = "window test password";
    // Created before the start, so the program finds the wallet through the path stored in
    // ui.json.
    ASSERT_TRUE(create_seed_wallet(wallet, password, testing::TEST_PHRASE, 20).has_value());
    std::ofstream(data_dir() / "ui.json", std::ios::binary)
        << prefs_bytes(Prefs{true, wallet.string(), false, false, false, false});
    // The trust anchors and servers of electrum_endpoints() are written to files in the home; the
    // test app reads them through ORVANE_TEST_ELECTRUM.
    std::ofstream(home_.path() / "ca.pem", std::ios::binary) << electrum_endpoints().trust_anchors.pem;
    {
        std::ofstream config(home_.path() / "electrum");
        for (const auto& server : electrum_endpoints().servers) config << "server " << server << "\n";
        // 120000 ms, the same delay the local network was given above.
        config << "ca " << (home_.path() / "ca.pem").string() << "\ntimeout_ms 120000\n";
    }
    // ORVANE_TEST_APP rather than the product, because only the test build reads the local server
    // config.
    auto app =
        start("ru_RU.UTF-8", {}, ORVANE_TEST_APP, {"ORVANE_TEST_ELECTRUM=" + (home_.path() / "electrum").string()});
    ASSERT_NE(app, nullptr);
    Window window = window_of(*app);
    ASSERT_NE(window, 0u);

    // Open the wallet as a user would.
    const std::string x = "DISPLAY=" + xvfb_->display() + " xdotool ";
    // xdotool takes the window as its decimal X id.
    const std::string id = std::to_string(window);
    // With no window manager the focus is given by hand, once the window is viewable.
    bool focused = false;
    for (int attempt = 0; attempt < 50 && !focused; ++attempt) {
        // windowfocus --sync fails until the window is viewable, so it is tried up to 50 times,
        // 100 ms apart.
        focused = std::system((x + "windowfocus --sync " + id + " 2>/dev/null").c_str()) == 0;
        if (!focused) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(focused);
    // Read under the mutex because the hooks change requests on other threads. It turns true once
    // any server has received a request, which is taken as the wallet being open and refreshing.
    auto refresh_waiting = [&] {
        std::lock_guard lock(mutex);
        return requests > 0;
    };
    // Then the password and Enter, until the wallet opens and its refresh
    // hangs at a server. A slow start (the sanitizer build on a busy
    // machine) may still be laying the form out when the first click comes;
    // typing again while the open runs reaches no field and does no harm.
    auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
    // Each round clicks the field, types the password and presses Enter, then waits up to 15 s for
    // a request before trying again, all within START_LIMIT.
    while (!refresh_waiting() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        std::system((x + "mousemove --window " + id + " " + std::to_string(PASSWORD_FIELD_X) + " " +
                     std::to_string(PASSWORD_FIELD_Y) + " click 1")
                        .c_str());
        std::this_thread::sleep_for(300ms);
        std::system((x + "type --delay 20 '" + password + "'").c_str());
        std::system((x + "key Return").c_str());
        for (auto attempt_end = std::chrono::steady_clock::now() + 15s;
             !refresh_waiting() && std::chrono::steady_clock::now() < attempt_end;) {
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_TRUE(refresh_waiting()) << "the wallet did not open and refresh; standard error: "
                                   << read_file(home_.path() / "stderr");
    // While the wallet is open, a second attempt to take its lock must fail.
    EXPECT_FALSE(acquire_wallet_lock(wallet).has_value()) << "the open wallet holds its lock";

    // The hooks are still blocked at this point; release_at_end frees them only when the test body
    // ends.
    close_and_expect_success(*app, window);
    EXPECT_TRUE(acquire_wallet_lock(wallet).has_value()) << "the lock went with the process";
}

// The test build never falls back to the public servers.
TEST(TestApp, RefusesToStartWithoutItsLocalServers) {
    testing::TempDir home;
    // Two cases: the variable unset, and the variable set to a path where no file exists.
    for (std::string config : {std::string(), (home.path() / "missing").string()}) {
        std::vector<std::string> changes = {"HOME=" + home.path().string(), "DISPLAY"};
        // An empty config puts the bare name in the list, with no value.
        changes.push_back(config.empty() ? "ORVANE_TEST_ELECTRUM" : "ORVANE_TEST_ELECTRUM=" + config);
        auto app = ChildProcess::start(
            {ORVANE_TEST_APP}, {.environment_changes = changes, .stderr_path = (home.path() / "stderr").string()});
        ASSERT_TRUE(app) << app.error().text();
        // Both cases must end with exit status 2.
        EXPECT_EQ(app->wait_for_exit(30s), 2);
    }
    // Checked once after both runs; the prefix is the name the test program prints.
    EXPECT_NE(read_file(home.path() / "stderr").find("orvane_test_app: "), std::string::npos);
}

}  // namespace
}  // namespace orvane
