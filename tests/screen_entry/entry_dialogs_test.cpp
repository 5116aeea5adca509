// The form's file buttons against the fake file-chooser portal.
#include "entry_fixture.hpp"
#include "fake_portal/test_portal.hpp"

namespace orvane {
namespace {

using testing::EntryTest;

class EntryDialogs : public EntryTest {
protected:
    // The method names of the portal's calls, in the order they came.
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& call : portal.calls()) out.push_back(call.method);
        return out;
    }

    // A fake portal that answers the form's file dialogs with scripted replies.
    testing::TestPortal portal;
};

TEST_F(EntryDialogs, ChooseFileOpensAndChangeLocationSaves) {
    auto wallet = make_wallet_file();
    // The replies are used in order: the first by the open dialog, the second by the save dialog.
    portal.start({"pick:" + wallet.string(), "pick:/tmp/somewhere/new.orvane"});
    h.click("Выбрать файл…");
    finish_file_dialog();
    h.step();
    EXPECT_EQ(app->prefs.path, wallet.string());
    EXPECT_EQ(h.item(gui::ItemKind::TextEdit, "Файл кошелька").text, wallet.string());

    choose_mode("Восстановить");
    h.click("Продолжить");
    // The test phrase is put straight into the buffer, skipping the typing, to reach the password
    // step.
    app->seed_phrase.append(testing::TEST_PHRASE);
    h.click("Проверить и продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Password);
    h.click("Изменить расположение…");
    finish_file_dialog();
    h.step();
    EXPECT_EQ(app->prefs.path, "/tmp/somewhere/new.orvane");
    EXPECT_EQ(h.item(gui::ItemKind::TextEdit, "Сохранить кошелёк").text, "/tmp/somewhere/new.orvane");
    // Exactly two portal calls, OpenFile first and then SaveFile.
    EXPECT_EQ(methods(), (std::vector<std::string>{"OpenFile", "SaveFile"}));
    EXPECT_EQ(app->step, OnboardingStep::Password) << "the form stays where it was";
}

}  // namespace
}  // namespace orvane
