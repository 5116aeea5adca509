#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_portal/desktop_portal.hpp"
#include "fake_portal/fake_portal.hpp"
#include "fake_portal/private_bus.hpp"
#include "orvane/error.hpp"
#include "shown_items/shown_items.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"

namespace orvane::testing {

// A desktop of a test's own, on which the test build of the program runs as
// a user would use it: a private X server, a private session bus with the
// fake file-chooser portal, a home folder of its own, the local TLS Electrum
// servers and the fake hwi as the only program on PATH. The test reaches the
// program only through X input (xdotool), the screen, the X clipboard, the
// window's properties, the files it writes, and the file in which the
// program publishes what each frame drew.
class UserDesktop {
public:
    struct Options {
        std::string lang = "ru_RU.UTF-8";
        // Screenshots and logs go to <screenshot_dir>/<name>-*.
        std::string name = "desktop";
        double clock_rate = 1;  // the program's frame clock, against the wall
        // How long the program waits for a server's answer: longer when a
        // test holds requests at the servers on purpose.
        std::chrono::milliseconds server_timeout = std::chrono::milliseconds(3000);
        std::filesystem::path screenshot_dir;
        // The desktop's own file chooser (xdg-desktop-portal and its GTK
        // dialogs, answered with use_file_dialog) in place of the fake portal.
        bool real_portal = false;
        // Another program in place of the test build (a benchmark's floor,
        // or an older build to compare with); empty for the test build.
        std::filesystem::path program{};
    };

    [[nodiscard]] static Result<std::unique_ptr<UserDesktop>> start(const Options& options);
    ~UserDesktop();
    UserDesktop(const UserDesktop&) = delete;
    UserDesktop& operator=(const UserDesktop&) = delete;

    // --- the desktop ---------------------------------------------------------
    const std::filesystem::path& home() const { return home_.path(); }
    // Where the program keeps ui.json and its wallets.
    std::filesystem::path data_dir() const { return home() / ".local" / "share" / "Orvane"; }
    TestNetwork& network() { return network_; }
    const std::string& display() const { return xvfb_->display(); }
    // The answers the file chooser gives from now on, one per call (the last
    // repeats): "pick:/path", "cancel", ... (see fake_portal.py).
    [[nodiscard]] Result<void> answer_file_dialogs(const std::vector<std::string>& answers);
    // Every file-chooser call since the last answer_file_dialogs.
    [[nodiscard]] Result<std::vector<PortalCall>> file_dialog_calls() const;
    // With the real portal: waits for its dialog titled `title` and answers
    // it with `steps` (see drive_file_dialog). A dialog that does not appear
    // or close fails, and the portal is then ended so that the program's
    // call returns rather than holding its window for ever.
    [[nodiscard]] Result<void> use_file_dialog(const std::string& title, const std::vector<std::string>& steps);
    // The devices the fake hwi reports, one line each: type TAB path TAB fingerprint [TAB model].
    void connect_devices(const std::string& devices);
    // Puts an executable shell script of this name in a folder that comes
    // first on the program's PATH (before the fake hwi): a desktop's own
    // `gsettings`, or an `hwi` that wraps the fake one. Replaced whole, so
    // a running program sees the old script or the new one. The program's
    // PATH holds only that folder and the fake hwi's: a script names the
    // system's commands by their full path.
    void install_program(const std::string& name, const std::string& script);
    // Every Electrum server drops each connection (false), as a lost
    // network would, or serves again (true).
    void set_servers_reachable(bool reachable);

    // --- the program ---------------------------------------------------------
    [[nodiscard]] Result<void> start_program(const std::string& lang);
    [[nodiscard]] Result<void> start_program() { return start_program(options_.lang); }
    // The program later starts run (see Options::program).
    void set_program(std::filesystem::path program) { options_.program = std::move(program); }
    pid_t program_pid() const { return program_ ? program_->pid() : -1; }
    bool program_running() { return program_ && program_->running(); }
    // SIGKILL, as a crash or a power cut would end it.
    void kill_program();
    // Asks the window to close, as the window manager would, and waits for
    // the program's exit status.
    std::optional<int> close_program(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Everything the program wrote to standard error.
    std::string program_stderr() const;

    // --- what is on screen ---------------------------------------------------
    // The last frame the program published.
    ShownFrame frame() const;
    // The last frame published, once it is known to be the one on screen:
    // the program ran two more frames without publishing another.
    [[nodiscard]] Result<ShownFrame> shown_frame();
    // Waits until the published frame satisfies `test`; the error names
    // `what` and lists the texts on screen (a screenshot is saved as well).
    [[nodiscard]] Result<ShownFrame> wait_until(const std::function<bool(const ShownFrame&)>& test,
                                                std::string_view what,
                                                std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits for an item of `kind` ("" for any) that shows `text` (see shows()).
    [[nodiscard]] Result<ShownItem> wait_for(std::string_view kind, std::string_view text,
                                             std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits until no item shows `text`.
    [[nodiscard]] Result<void> wait_gone(std::string_view text,
                                         std::chrono::milliseconds limit = std::chrono::seconds(60));

    // --- input ---------------------------------------------------------------
    // Clicks the item where the frame still on screen shows it (see
    // shown_frame), not where the frame it came from showed it.
    [[nodiscard]] Result<void> click(const ShownItem& item);
    [[nodiscard]] Result<void> click_at(int x, int y);
    // Moves the pointer to a point of the window (beyond its size: off the
    // window, as when the user works elsewhere), clicking nothing.
    [[nodiscard]] Result<void> point_at(int x, int y);
    [[nodiscard]] Result<void> double_click(const ShownItem& item);
    // Waits for the item, then clicks its middle.
    [[nodiscard]] Result<void> click(std::string_view kind, std::string_view text,
                                     std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Turns the mouse wheel over (x, y): `clicks` notches down, or up when negative.
    [[nodiscard]] Result<void> scroll(int x, int y, int clicks);
    // `rounds` times `clicks` wheel clicks down and as many back up, 30 ms
    // apart, from one xdotool run: the input never pauses between them.
    [[nodiscard]] Result<void> scroll_back_and_forth(int x, int y, int clicks, int rounds);
    // Scrolls the area under `item` until the item is wholly inside the
    // window, as a user scrolls to what lies below the fold; the item as it
    // then stands.
    [[nodiscard]] Result<ShownItem> scroll_into_view(const ShownItem& item,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Scrolls to the text field named (or showing) `field` and clicks it until
    // it holds the keyboard focus: a click that comes while a new section is
    // still being laid out can miss it. The field as it then stands.
    [[nodiscard]] Result<ShownItem> focus_field(std::string_view field,
                                                std::chrono::milliseconds limit = std::chrono::seconds(60));
    // focus_field, then selects what the field holds and types `text` over it.
    [[nodiscard]] Result<void> fill_field(std::string_view field, std::string_view text,
                                          std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Types into the focused widget, as keystrokes.
    [[nodiscard]] Result<void> type(std::string_view text);
    // One key or chord in xdotool's names: "Return", "ctrl+l", "ctrl+a".
    [[nodiscard]] Result<void> key(std::string_view keys);
    // Clicks a text field until it holds the focus, selects what it holds
    // and types `text` over it.
    [[nodiscard]] Result<void> fill(const ShownItem& field, std::string_view text);
    // Resizes the window (its inner size).
    [[nodiscard]] Result<void> resize(int width, int height);

    // --- reading the screen --------------------------------------------------
    // Saves the window as <screenshot_dir>/<name>-<shot>.png and returns the path.
    [[nodiscard]] Result<std::filesystem::path> screenshot(std::string_view shot);
    // The colour (0xRRGGBB) of one pixel of a saved screenshot.
    [[nodiscard]] static Result<std::uint32_t> pixel(const std::filesystem::path& png, int x, int y);
    // What the X clipboard holds (empty when nothing).
    std::string clipboard() const;
    // Puts `text` on the X clipboard, as a user copying it in another program
    // would, and waits until a paste gets it.
    [[nodiscard]] Result<void> put_on_clipboard(const std::string& text,
                                                std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::string window_title() const;
    std::pair<int, int> window_size() const;

    // --- how the window keeps up ---------------------------------------------
    // One frame the program's loop ran: when (CLOCK_MONOTONIC, as
    // monotonic_micros() reads it) and whether it reached the screen.
    struct FrameMark {
        std::int64_t micros = 0;
        bool presented = false;
        // How long the application's own update of the frame took: what the
        // program decides, apart from the drawing and the machine's load.
        std::int64_t update_micros = 0;
    };
    // Every frame since the program last started, in order.
    std::vector<FrameMark> frame_log() const;
    static std::int64_t monotonic_micros();
    // Sends the program's window a _NET_WM_PING, as a window manager does to
    // find out whether a program still answers, and waits up to `limit` for
    // the reply on the root window: how long it took.
    [[nodiscard]] Result<std::chrono::microseconds> ping_window(std::chrono::milliseconds limit) const;
    // Gives the program's window the keyboard (with no window manager,
    // nothing else moves it away from a dialog).
    [[nodiscard]] Result<void> focus_window() const;

private:
    explicit UserDesktop(const Options& options) : options_(options) {}
    [[nodiscard]] Result<void> set_up();
    [[nodiscard]] Result<void> xdotool(const std::string& arguments) const;
    std::string window_id() const { return std::to_string(window_); }
    std::string shot_path(std::string_view shot) const;
    // Frames the program's loop ended after `micros` (monotonic_micros).
    int frames_since(std::int64_t micros) const;
    [[nodiscard]] Result<ShownItem> as_shown(const ShownItem& item);

    Options options_;
    TempDir home_;
    TestNetwork network_{std::chrono::milliseconds(3000)};
    std::optional<Xvfb> xvfb_;
    const PrivateBus& session_bus() const { return desktop_portal_ ? desktop_portal_->bus() : *bus_; }

    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<FakePortal> portal_;
    std::unique_ptr<DesktopPortal> desktop_portal_;
    int portal_round_ = 0;
    std::unique_ptr<ChildProcess> program_;
    unsigned long window_ = 0;
    int program_starts_ = 0;
    int name_claim_ = -1;  // locked while this desktop uses options_.name
};

// The longest time between two consecutive frames of `marks` that lie
// within [from, to] (microseconds; 0 with fewer than two).
std::int64_t longest_frame_gap(const std::vector<UserDesktop::FrameMark>& marks, std::int64_t from, std::int64_t to);

// Whether the item shows `text` (its text without the white space around it,
// which icons are spaced with) or is named so.
bool shows(const ShownItem& item, std::string_view text);

// The texts of a frame, an item a line, for failure messages.
std::string describe_frame(const ShownFrame& frame);

}  // namespace orvane::testing
