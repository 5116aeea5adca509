/*
 * Checks that a masked password field leaves no copy of the password in the toolkit's edit state
 * once focus leaves it, whether by a button click, a click on another field, Enter or
 * wipe_edit_state. Through all of this, the SecretBuffer keeps the text. PasswordForm lays out a
 * path field, the password field and a button that counts its clicks. edit_state_holds searches
 * the context's edit state for a given text.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui_harness/edit_state_probe.hpp"
#include "kit_screen.hpp"

namespace orvane {
namespace {

using test::edit_state_holds;

constexpr std::string_view PASSWORD = "correct horse battery staple";

struct PasswordForm : test::KitScreen {
    SecretBuffer password;
    std::string path = "/tmp/personal.orvane";
    int opened = 0;
    PasswordForm() {
        show([this](gui::Ui& ui) {
            text_field(palette, ui, "Файл кошелька", path, false, "");
            text_field(palette, ui, "Пароль", password, true, "Пароль от файла кошелька");
            if (styled_button(palette, ui, "Открыть кошелёк", true, ui.available_width()).clicked) ++opened;
        });
    }
};

TEST(SecretField, MovingFocusAwayLeavesNoByteOfThePasswordInTheEditState) {
    PasswordForm form;
    auto& h = form.h;
    h.type_into("Пароль", PASSWORD);
    // Some editing, so that deletions would have been recorded for undo.
    h.press(gui::Key::Backspace);
    // Retypes the "e" that Backspace removed, so the buffer again equals PASSWORD exactly.
    h.type("e");
    EXPECT_EQ(form.password.view(), PASSWORD);
    // This positive check proves the probe can see the text, which gives the later negative checks
    // their meaning.
    EXPECT_TRUE(edit_state_holds(h.ctx(), PASSWORD)) << "the probe must see the text while it is edited";
    EXPECT_TRUE(h.item(gui::ItemKind::TextEdit, "Пароль").text.empty()) << "a secret never goes into the item log";
    // Clicking the button takes focus from the password field, which must wipe its edit state.
    h.click("Открыть кошелёк");
    EXPECT_EQ(form.opened, 1);
    EXPECT_FALSE(edit_state_holds(h.ctx(), PASSWORD));
    EXPECT_EQ(form.password.view(), PASSWORD);
}

TEST(SecretField, FocusTakenByAnotherFieldInTheSameFrameLeavesNoTail) {
    PasswordForm form;
    auto& h = form.h;
    h.type_into("Пароль", PASSWORD);
    // The path field gains focus in the same frame the password field loses it.
    h.click(gui::ItemKind::TextEdit, "Файл кошелька");
    EXPECT_TRUE(h.item(gui::ItemKind::TextEdit, "Файл кошелька").focused);
    EXPECT_FALSE(edit_state_holds(h.ctx(), PASSWORD));
    // The field that took over still edits normally.
    h.type("!");
    EXPECT_EQ(form.path, "/tmp/personal.orvane!");
}

TEST(SecretField, EnterLosesFocusAndWipes) {
    PasswordForm form;
    auto& h = form.h;
    h.type_into("Пароль", PASSWORD);
    h.press(gui::Key::Enter);
    EXPECT_FALSE(h.item(gui::ItemKind::TextEdit, "Пароль").focused);
    EXPECT_FALSE(edit_state_holds(h.ctx(), PASSWORD));
}

TEST(SecretField, WipeEditStateEndsTheEditAndZerosEverything) {
    PasswordForm form;
    auto& h = form.h;
    h.type_into("Пароль", PASSWORD);
    ASSERT_TRUE(edit_state_holds(h.ctx(), PASSWORD));
    h.ctx().wipe_edit_state();
    EXPECT_FALSE(edit_state_holds(h.ctx(), PASSWORD));
    // With the buffer also wiped, two steps let the field settle unfocused.
    form.password.wipe();
    h.step(2);
    EXPECT_FALSE(h.item(gui::ItemKind::TextEdit, "Пароль").focused);
    // Typing now goes nowhere: no field is under edit.
    h.type("zz");
    EXPECT_TRUE(form.password.empty());
}

TEST(SecretField, EscapeDoesNotRevertWhatWasTyped) {
    PasswordForm form;
    auto& h = form.h;
    // type_into adds at the end, giving the old path plus "-copy".
    h.type_into("Файл кошелька", "-copy");
    // Escape keeps both the typed text and the focus.
    h.press(gui::Key::Escape);
    EXPECT_EQ(form.path, "/tmp/personal.orvane-copy");
    EXPECT_TRUE(h.item(gui::ItemKind::TextEdit, "Файл кошелька").focused);
}

}  // namespace
}  // namespace orvane
