// The file-chooser client against the desktop's real portal: xdg-desktop-portal
// with its GTK backend on a private session bus, showing its dialog on an
// Xvfb display, which xdotool drives like a user would.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_portal/private_bus.hpp"
#include "orvane/portal/file_chooser.hpp"
#include "temp_dir.hpp"
#include "test_process/child_process.hpp"
#include "test_process/xvfb.hpp"

namespace orvane::portal {
namespace {

using orvane::testing::ChildProcess;
using orvane::testing::PrivateBus;
using orvane::testing::ScopedVariable;
using orvane::testing::TempDir;
using orvane::testing::Xvfb;
using namespace std::chrono_literals;

constexpr const char* PORTAL = "/usr/libexec/xdg-desktop-portal";
constexpr const char* PORTAL_GTK = "/usr/libexec/xdg-desktop-portal-gtk";
constexpr auto START_TIMEOUT = 30s;
// Without a window manager nothing gives the dialog the keyboard: it is
// focused by hand, and keys sent right after that can be lost.
constexpr auto SETTLE = 300ms;
constexpr auto CLOSE_WAIT = 3s;
constexpr int LAST_STEP_ATTEMPTS = 3;

const std::string WALLET_FILTER = "Кошелёк Orvane или MURL (старый формат)";

// The output of a shell command, or nothing when it failed.
std::optional<std::string> run_command(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class RealPortal : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool", "dbus-daemon"}) {
            if (!ChildProcess::find_program(program)) GTEST_SKIP() << program << " is not installed";
        }
        for (const char* program : {PORTAL, PORTAL_GTK}) {
            if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
        }

        auto xvfb = Xvfb::start((dir_.path() / "xvfb.log").string(), "1280x1024x24", START_TIMEOUT);
        ASSERT_TRUE(xvfb) << xvfb.error().text();
        display_ = xvfb->display();
        xvfb_.emplace(std::move(*xvfb));

        std::filesystem::path home = dir_.path() / "home";
        std::filesystem::path runtime = dir_.path() / "runtime";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        // The GTK backend serves only the desktops it names (GNOME among
        // them); settings and accessibility stay in memory and off.
        environment_ = {"HOME=" + home.string(),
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
                        "DISPLAY=" + display_};
        auto bus = PrivateBus::start(dir_.path(), PrivateBus::Services::installed, environment_);
        ASSERT_TRUE(bus) << bus.error().text();
        bus_ = std::move(*bus);

        std::vector<std::string> service_environment = environment_;
        service_environment.push_back(bus_->environment_entry());
        std::string log = (dir_.path() / "portal.log").string();
        auto gtk = ChildProcess::start({PORTAL_GTK}, {service_environment, false, log});
        ASSERT_TRUE(gtk) << gtk.error().text();
        gtk_.emplace(std::move(*gtk));
        auto gtk_ready = bus_->wait_for_name("org.freedesktop.impl.portal.desktop.gtk", START_TIMEOUT);
        ASSERT_TRUE(gtk_ready) << gtk_ready.error().text();
        auto portal = ChildProcess::start({PORTAL, "-r"}, {service_environment, false, log});
        ASSERT_TRUE(portal) << portal.error().text();
        portal_.emplace(std::move(*portal));
        auto portal_ready = bus_->wait_for_name("org.freedesktop.portal.Desktop", START_TIMEOUT);
        ASSERT_TRUE(portal_ready) << portal_ready.error().text();

        address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
        folder_ = dir_.path() / "wallets";
        std::filesystem::create_directories(folder_);
    }

    std::optional<std::string> xdotool(const std::string& arguments) {
        return run_command("DISPLAY=" + display_ + " xdotool " + arguments + " 2>/dev/null");
    }

    // The visible window titled `title`, or empty.
    std::string find_window(const std::string& title) {
        auto found = xdotool("search --onlyvisible --name " + quoted("^" + title + "$"));
        return found && !found->empty() ? found->substr(0, found->find('\n')) : std::string();
    }

    bool send(const std::string& step) {
        if (step.starts_with("key:")) return xdotool("key " + step.substr(4)).has_value();
        return xdotool("type --delay 20 " + quoted(step.substr(5))).has_value();
    }

    // Waits for the dialog titled `title`, gives it the keyboard and sends the
    // steps, each "key:<keys>" or "type:<text>". The location entry completes
    // what is typed in the background and may swallow a key that comes too
    // soon, so the steps are spaced, and the last one is sent again while the
    // dialog stays open.
    void drive_dialog(const std::string& title, const std::vector<std::string>& steps) {
        std::string window;
        auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
        while ((window = find_window(title)).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_FALSE(window.empty()) << "no dialog titled " << title;
        ASSERT_TRUE(xdotool("windowfocus --sync " + window));
        std::this_thread::sleep_for(SETTLE);
        for (const auto& step : steps) {
            ASSERT_TRUE(send(step)) << step;
            std::this_thread::sleep_for(SETTLE);
        }
        for (int attempt = 0; attempt < LAST_STEP_ATTEMPTS; ++attempt) {
            auto until = std::chrono::steady_clock::now() + CLOSE_WAIT;
            while (!find_window(title).empty() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(50ms);
            }
            if (find_window(title).empty()) return;
            ASSERT_TRUE(send(steps.back()));
        }
    }

    using Dialog = Result<std::optional<std::filesystem::path>> (*)(const DialogOptions&);

    // Opens the dialog on a thread of its own (the call blocks until the
    // dialog closes) and drives it from here.
    Result<std::optional<std::filesystem::path>> use_dialog(Dialog dialog, const DialogOptions& options,
                                                            const std::vector<std::string>& steps) {
        auto result = std::async(std::launch::async, [&] { return dialog(options); });
        drive_dialog(options.title, steps);
        // A dialog the keys did not close would block the test for ever:
        // stopping the portal ends the call with an error instead.
        if (HasFatalFailure() || result.wait_for(START_TIMEOUT) != std::future_status::ready) portal_->stop();
        return result.get();
    }

    DialogOptions wallet_dialog(const std::string& title) const {
        DialogOptions options;
        options.title = title;
        options.filters = {{WALLET_FILTER, {"orvane", "murl"}}};
        options.current_folder = folder_;
        options.current_name = "wallet.orvane";
        return options;
    }

    TempDir dir_;
    std::string display_;
    std::vector<std::string> environment_;
    std::optional<Xvfb> xvfb_;
    std::unique_ptr<PrivateBus> bus_;
    std::optional<ChildProcess> gtk_;
    std::optional<ChildProcess> portal_;
    std::optional<ScopedVariable> address_;
    std::filesystem::path folder_;
};

// Return alone accepts what the dialog proposes: the proposed name in the
// start folder, which shows both reached the dialog.
TEST_F(RealPortal, SaveDialogProposesTheNameInTheStartFolder) {
    auto picked = use_dialog(save_file, wallet_dialog("Orvane save test"), {"key:Return"});
    ASSERT_TRUE(picked) << picked.error().text();
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ(**picked, folder_ / "wallet.orvane");
}

TEST_F(RealPortal, SaveDialogTakesATypedPath) {
    std::filesystem::create_directories(dir_.path() / "other place");
    std::filesystem::path target = dir_.path() / "other place" / "new wallet.orvane";
    auto picked = use_dialog(save_file, wallet_dialog("Orvane save path test"),
                             {"key:ctrl+a", "type:" + target.string(), "key:Return"});
    ASSERT_TRUE(picked) << picked.error().text();
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ(**picked, target);
}

TEST_F(RealPortal, OpenDialogTakesATypedPath) {
    std::filesystem::path wallet = folder_ / "old wallet.murl";
    std::ofstream(wallet) << "x";
    auto picked = use_dialog(open_file, wallet_dialog("Orvane open test"),
                             {"key:ctrl+l", "key:ctrl+a", "type:" + wallet.string(), "key:Return"});
    ASSERT_TRUE(picked) << picked.error().text();
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ(**picked, wallet);
}

TEST_F(RealPortal, CancelButtonAndEscapeGiveNothing) {
    auto cancelled = use_dialog(save_file, wallet_dialog("Orvane cancel test"), {"key:alt+c"});
    ASSERT_TRUE(cancelled) << cancelled.error().text();
    EXPECT_FALSE(cancelled->has_value());
    auto escaped = use_dialog(open_file, wallet_dialog("Orvane escape test"), {"key:Escape"});
    ASSERT_TRUE(escaped) << escaped.error().text();
    EXPECT_FALSE(escaped->has_value());
}

}  // namespace
}  // namespace orvane::portal
