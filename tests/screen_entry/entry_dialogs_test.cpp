// The form's file buttons against the fake file-chooser portal.
#include "entry_fixture.hpp"
#include "fake_portal/fake_portal.hpp"
#include "fake_portal/private_bus.hpp"

namespace orvane {
namespace {

using testing::EntryTest;
using testing::FakePortal;
using testing::PrivateBus;
using testing::ScopedVariable;

class EntryDialogs : public EntryTest {
protected:
    void start_portal(const std::vector<std::string>& answers) {
        // The bus and the fake portal are system programs.
        testing::EnvironmentScope::set("PATH", "/usr/bin:/bin");
        auto bus = PrivateBus::start(portal_dir_.path());
        ASSERT_TRUE(bus) << bus.error().text();
        bus_ = std::move(*bus);
        auto portal = FakePortal::start(*bus_, answers, portal_dir_.path());
        ASSERT_TRUE(portal) << portal.error().text();
        portal_ = std::move(*portal);
        address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    }
    std::vector<std::string> methods() {
        auto calls = portal_->calls();
        EXPECT_TRUE(calls) << calls.error().text();
        std::vector<std::string> out;
        if (calls) {
            for (const auto& call : *calls) out.push_back(call.method);
        }
        return out;
    }

    testing::TempDir portal_dir_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<FakePortal> portal_;
    std::optional<ScopedVariable> address_;
};

TEST_F(EntryDialogs, ChooseFileOpensAndChangeLocationSaves) {
    auto wallet = make_wallet_file();
    start_portal({"pick:" + wallet.string(), "pick:/tmp/somewhere/new.orvane"});
    h.click("Выбрать файл…");
    finish_file_dialog();
    h.step();
    EXPECT_EQ(app->prefs.path, wallet.string());
    EXPECT_EQ(h.item(gui::ItemKind::TextEdit, "Файл кошелька").text, wallet.string());

    choose_mode("Восстановить");
    h.click("Продолжить");
    app->seed_phrase.append(testing::TEST_PHRASE);
    h.click("Проверить и продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Password);
    h.click("Изменить расположение…");
    finish_file_dialog();
    h.step();
    EXPECT_EQ(app->prefs.path, "/tmp/somewhere/new.orvane");
    EXPECT_EQ(h.item(gui::ItemKind::TextEdit, "Сохранить кошелёк").text, "/tmp/somewhere/new.orvane");
    EXPECT_EQ(methods(), (std::vector<std::string>{"OpenFile", "SaveFile"}));
    EXPECT_EQ(app->step, OnboardingStep::Password) << "the form stays where it was";
}

}  // namespace
}  // namespace orvane
