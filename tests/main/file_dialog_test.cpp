// choose_wallet_file against the fake file-chooser portal on a private bus.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "fake_portal/fake_portal.hpp"
#include "fake_portal/private_bus.hpp"
#include "main/prefs.hpp"

namespace orvane {
namespace {

using testing::AppTest;
using testing::FakePortal;
using testing::PortalCall;
using testing::PrivateBus;
using testing::ScopedVariable;

class FileDialogTest : public AppTest {
protected:
    void start_portal(const std::vector<std::string>& answers) {
        // The bus and the fake portal are system programs.
        testing::EnvironmentScope::set("PATH", "/usr/bin:/bin");
        auto bus = PrivateBus::start(portal_dir_.path());
        ASSERT_TRUE(bus) << bus.error().text();
        bus_ = std::move(*bus);
        if (!answers.empty()) {
            auto portal = FakePortal::start(*bus_, answers, portal_dir_.path());
            ASSERT_TRUE(portal) << portal.error().text();
            portal_ = std::move(*portal);
        }
        address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    }
    std::vector<PortalCall> calls() {
        auto calls = portal_->calls();
        EXPECT_TRUE(calls) << calls.error().text();
        return calls ? *calls : std::vector<PortalCall>{};
    }
    static json::Value wallet_filters() {
        return testing::recorded_filters("Кошелёк Orvane или MURL (старый формат)", {"*.orvane", "*.murl"});
    }

    testing::TempDir portal_dir_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<FakePortal> portal_;
    std::optional<ScopedVariable> address_;
};

TEST_F(FileDialogTest, TheOpenDialogStartsInTheFilesFolderAndThePickIsKept) {
    start_portal({"pick:/home/someone/старые/old.murl"});
    h.ctx().set_x11_window(0x3a0000c);
    app->prefs.path = "/home/someone/wallets/last.orvane";
    choose_wallet_file(*app, false);
    EXPECT_EQ(app->prefs.path, "/home/someone/старые/old.murl");
    EXPECT_TRUE(app->error_message.empty());
    ASSERT_TRUE(std::filesystem::exists(prefs_file()));
    EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs));

    auto all = calls();
    ASSERT_EQ(all.size(), 1u);
    const PortalCall& call = all.front();
    EXPECT_EQ(call.method, "OpenFile");
    EXPECT_EQ(call.parent_window, "x11:3a0000c");
    ASSERT_NE(call.option("filters"), nullptr);
    EXPECT_EQ(call.option("filters")->type, "a(sa(us))");
    EXPECT_EQ(call.option("filters")->value, wallet_filters());
    ASSERT_NE(call.option("current_folder"), nullptr);
    EXPECT_EQ(call.option("current_folder")->type, "ay");
    EXPECT_EQ(call.option("current_folder")->value, testing::recorded_bytes("/home/someone/wallets"));
    EXPECT_EQ(call.option("current_name"), nullptr) << "an open dialog proposes no name";
}

TEST_F(FileDialogTest, TheSaveDialogProposesWalletOrvane) {
    start_portal({"pick:/tmp/new wallet.orvane"});
    app->prefs.path = (desktop.app_data() / "wallets" / "wallet-1700000000.orvane").string();
    choose_wallet_file(*app, true);
    EXPECT_EQ(app->prefs.path, "/tmp/new wallet.orvane");
    EXPECT_EQ(testing::read_text(prefs_file()), prefs_bytes(app->prefs));
    auto all = calls();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].method, "SaveFile");
    EXPECT_EQ(all[0].parent_window, "") << "no native window in the harness";
    ASSERT_NE(all[0].option("current_name"), nullptr);
    EXPECT_EQ(all[0].option("current_name")->value, json::Value(std::string("wallet.orvane")));
    EXPECT_EQ(all[0].option("current_folder")->value,
              testing::recorded_bytes((desktop.app_data() / "wallets").string()));
    EXPECT_EQ(all[0].option("filters")->value, wallet_filters());
}

TEST_F(FileDialogTest, APathWithoutAFolderStartsInTheWorkingFolder) {
    start_portal({"cancel"});
    app->prefs.path = "wallet.orvane";
    choose_wallet_file(*app, false);
    auto all = calls();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].option("current_folder")->value,
              testing::recorded_bytes(std::filesystem::current_path().string()));
}

TEST_F(FileDialogTest, CancellingChangesNothing) {
    start_portal({"cancel", "close"});
    const std::string path = "/home/someone/wallets/last.orvane";
    for (bool save : {false, true}) {
        app->prefs.path = path;
        choose_wallet_file(*app, save);
        EXPECT_EQ(app->prefs.path, path);
        EXPECT_TRUE(app->error_message.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(prefs_file())) << "nothing was saved";
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(FileDialogTest, WithoutAPortalTheErrorShowsAndThePathStays) {
    start_portal({});
    const std::string path = "/home/someone/wallets/last.orvane";
    app->prefs.path = path;
    choose_wallet_file(*app, true);
    EXPECT_NE(app->error_message.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
        << app->error_message;
    EXPECT_EQ(app->prefs.path, path);
    EXPECT_FALSE(std::filesystem::exists(prefs_file()));
}

TEST_F(FileDialogTest, TimeSpentInTheDialogIsActivity) {
    // A dialog blocks the frame; the user was busy in it, so closing it must
    // not find the wallet idle and wipe the phrase being typed.
    start_portal({"cancel"});
    app->seed_phrase = SecretBuffer::from("abandon abandon about");
    h.step();
    h.advance(std::chrono::seconds(400));  // the dialog stays open that long
    choose_wallet_file(*app, false);
    h.step();
    EXPECT_EQ(app->seed_phrase.view(), "abandon abandon about") << "no idle lock right after the dialog";
    h.advance(std::chrono::seconds(301));
    h.step();
    EXPECT_TRUE(app->seed_phrase.empty()) << "idle time after the dialog still locks";
}

}  // namespace
}  // namespace orvane
