// The file-chooser client against the desktop's real portal: xdg-desktop-portal
// with its GTK backend on a private session bus, showing its dialog on an
// Xvfb display, which xdotool drives like a user would.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_portal/desktop_portal.hpp"
#include "fake_portal/private_bus.hpp"
#include "orvane/portal/file_chooser.hpp"
#include "temp_dir.hpp"
#include "test_process/xvfb.hpp"

namespace orvane::portal {
namespace {

using orvane::testing::DesktopPortal;
using orvane::testing::ScopedVariable;
using orvane::testing::TempDir;
using orvane::testing::Xvfb;
using namespace std::chrono_literals;

constexpr auto START_TIMEOUT = 30s;

const std::string WALLET_FILTER = "Кошелёк Orvane или MURL (старый формат)";

// A dialog polled as a frame loop would, until it ends.
DialogOutcome wait_for_outcome(DialogKind kind, const DialogOptions& options) {
    auto dialog = FileDialog::start(kind, options);
    for (;;) {
        if (auto outcome = dialog->poll()) return std::move(*outcome);
        std::this_thread::sleep_for(2ms);
    }
}
DialogOutcome open_file(const DialogOptions& options) { return wait_for_outcome(DialogKind::open, options); }
DialogOutcome save_file(const DialogOptions& options) { return wait_for_outcome(DialogKind::save, options); }

class RealPortal : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = DesktopPortal::missing_program()) GTEST_SKIP() << *missing << " is not installed";

        auto xvfb = Xvfb::start((dir_.path() / "xvfb.log").string(), "1280x1024x24", START_TIMEOUT);
        ASSERT_TRUE(xvfb) << xvfb.error().text();
        display_ = xvfb->display();
        xvfb_.emplace(std::move(*xvfb));

        auto portal = DesktopPortal::start(dir_.path() / "portal", display_);
        ASSERT_TRUE(portal) << portal.error().text();
        portal_ = std::move(*portal);

        address_.emplace("DBUS_SESSION_BUS_ADDRESS", portal_->bus().address());
        folder_ = dir_.path() / "wallets";
        std::filesystem::create_directories(folder_);
    }

    using Dialog = Result<std::optional<std::filesystem::path>> (*)(const DialogOptions&);

    // Runs the dialog on a thread of its own, polling it until it ends, and
    // drives it from here.
    Result<std::optional<std::filesystem::path>> use_dialog(Dialog dialog, const DialogOptions& options,
                                                            const std::vector<std::string>& steps) {
        auto result = std::async(std::launch::async, [&] { return dialog(options); });
        auto driven = testing::drive_file_dialog(display_, options.title, steps, START_TIMEOUT);
        EXPECT_TRUE(driven) << driven.error().text();
        // A dialog the keys did not close would block the test for ever:
        // stopping the portal ends the call with an error instead.
        if (!driven || result.wait_for(START_TIMEOUT) != std::future_status::ready) portal_->stop();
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
    std::optional<Xvfb> xvfb_;
    std::unique_ptr<DesktopPortal> portal_;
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

// Closing the request dismisses the desktop's dialog.
TEST_F(RealPortal, ClosingTheRequestDismissesTheDialog) {
    const DialogOptions options = wallet_dialog("Orvane close test");
    auto dialog = FileDialog::start(DialogKind::save, options);
    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (testing::find_window(display_, options.title).empty() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(dialog->poll());
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(testing::find_window(display_, options.title).empty()) << "the dialog never showed";
    dialog->close();
    while (!testing::find_window(display_, options.title).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(testing::find_window(display_, options.title).empty()) << "the dialog stayed open";
    EXPECT_FALSE(dialog->poll());
}

}  // namespace
}  // namespace orvane::portal
