#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_portal/private_bus.hpp"
#include "orvane/error.hpp"
#include "test_process/child_process.hpp"

namespace orvane::testing {

// The desktop's real file-chooser portal: xdg-desktop-portal with its GTK
// backend, on a session bus of their own, showing their dialogs on an X
// display, where xdotool drives them as a user would.
class DesktopPortal {
public:
    // What is missing to run it (a program not installed), or nothing.
    static std::optional<std::string> missing_program();

    // `dir` holds the bus, the services' home folder and their log.
    [[nodiscard]] static Result<std::unique_ptr<DesktopPortal>> start(const std::filesystem::path& dir,
                                                                      const std::string& display);

    const PrivateBus& bus() const { return *bus_; }
    // Ends the portal, as one that crashes would: a call waiting on a dialog
    // then ends with an error instead of blocking its caller for ever.
    void stop() { portal_.stop(); }

    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

private:
    DesktopPortal(std::unique_ptr<PrivateBus> bus, ChildProcess gtk, ChildProcess portal)
        : bus_(std::move(bus)), gtk_(std::move(gtk)), portal_(std::move(portal)) {}

    // Ended in reverse: the portal, its backend, then their bus.
    std::unique_ptr<PrivateBus> bus_;
    ChildProcess gtk_;
    ChildProcess portal_;
};

// The visible window on `display` titled exactly `title`, or empty.
std::string find_window(const std::string& display, const std::string& title);

// Waits (up to `limit`) for the dialog titled `title`, gives it the keyboard
// and sends the steps, each "key:<xdotool keys>" or "type:<text>". The GTK
// location entry completes what is typed in the background and may swallow
// a key that comes too soon, so the steps are spaced, and the last one is
// sent again while the dialog stays open. Fails when no such dialog
// appeared or it did not close.
[[nodiscard]] Result<void> drive_file_dialog(const std::string& display, const std::string& title,
                                             const std::vector<std::string>& steps,
                                             std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace orvane::testing
