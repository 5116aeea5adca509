// The restore road: the typed phrase, its check, the recovery depth and the
// wallet it creates.
#include <filesystem>
#include <string>

#include "entry_fixture.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using gui::ItemKind;
using testing::EntryTest;
using testing::TEST_PHRASE;

// The one message expected for every phrase the seed step rejects below.
constexpr std::string_view BAD_PHRASE = "Проверьте слова и их порядок. Фраза BIP39 не распознана.";
constexpr std::string_view NEW_PASSWORD = "restored wallet password";

// Helpers for the restore road's seed step and its recovery-depth field, which is logged as the
// drag value restore-gap.
class RestoreRoad : public EntryTest {
protected:
    // Goes from the mode selector to the seed step. A failed ASSERT_EQ here ends only this helper,
    // not the calling test.
    void to_seed_step() {
        choose_mode("Восстановить");
        h.click("Продолжить");
        ASSERT_EQ(app->step, OnboardingStep::Seed);
    }

    // Presses at the field's centre, lets two frames see the press, then moves by dx and releases.
    // The value therefore changes by a horizontal drag of dx px.
    void drag_depth_by(float dx) {
        gui::Rect field = h.item(ItemKind::DragValue, "restore-gap").rect;
        h.move_to(field.center());
        h.ctx().push_event(gui::InputEvent::pointer_button(gui::PointerButton::Primary, true));
        h.step(2);
        h.move_to(field.center() + gui::Vec2{dx, 0});
        h.ctx().push_event(gui::InputEvent::pointer_button(gui::PointerButton::Primary, false));
        h.step(2);
    }

    // Double-clicking the drag field makes it a text field; the typed number
    // replaces the value.
    void type_depth(std::string_view digits) {
        // Ctrl and a click make the drag field a text field with its value selected.
        gui::Vec2 at = h.item(ItemKind::DragValue, "restore-gap").rect.center();
        h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::LeftControl), true, {.ctrl = true}));
        h.click_at(at);
        // Ctrl is released before the frames run, so the digits are typed without it.
        h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(gui::Key::LeftControl), false, {}));
        h.step(2);
        h.type(digits);
        // Enter commits the typed text, and two frames let the field show the new value.
        h.press(gui::Key::Enter);
        h.step(2);
    }

    // Returns the drag value's displayed text, such as "50 пустых адресов" before any change.
    std::string depth_text() const { return std::string(h.item(ItemKind::DragValue, "restore-gap").text); }
};

// Restore shows the same three intro lines as create, then takes a phrase, a depth of 20 and a
// password. The file it creates opens with that password and keeps both the phrase and the depth.
TEST_F(RestoreRoad, ATwelveWordPhraseMakesAWallet) {
    choose_mode("Восстановить");
    EXPECT_TRUE(h.has("Восстановление"));
    EXPECT_TRUE(h.has("01   Сохраните seed-фразу")) << "the same three lines as create";
    EXPECT_TRUE(h.has("02   Подтвердите резервную копию"));
    EXPECT_TRUE(h.has("03   Задайте пароль"));
    // The path proposed before Continue is where the wallet file is expected to be created.
    const std::string proposed = app->prefs.path;
    h.click("Продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Seed);
    EXPECT_TRUE(app->seed_phrase.empty());
    EXPECT_TRUE(h.has("Шаг 1 из 2"));
    EXPECT_TRUE(h.has("Введите seed-фразу"));
    EXPECT_EQ(depth_text(), "50 пустых адресов");

    h.type_into("Seed-фраза", std::string(TEST_PHRASE));
    EXPECT_EQ(app->seed_phrase.view(), TEST_PHRASE);
    // The phrase is held only in app->seed_phrase, and the text edit's logged text stays empty.
    EXPECT_TRUE(h.item(ItemKind::TextEdit, "Seed-фраза").text.empty()) << "the phrase never reaches the item log";
    type_depth("20");
    EXPECT_EQ(app->restore_gap, 20u);

    h.click("Проверить и продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Password) << app->error_message;
    EXPECT_TRUE(h.has("Шаг 2 из 2"));
    // Going back from the password step keeps the typed phrase, so the check passes again.
    h.click("← Назад");
    EXPECT_EQ(app->step, OnboardingStep::Seed) << "back from the password to the phrase";
    EXPECT_EQ(app->seed_phrase.view(), TEST_PHRASE);
    h.click("Проверить и продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Password);

    h.type_into("Пароль · от 12 символов", NEW_PASSWORD);
    h.type_into("Повторите пароль", NEW_PASSWORD);
    ASSERT_NO_FATAL_FAILURE(create_the_wallet());
    EXPECT_TRUE(std::filesystem::is_regular_file(proposed));
    finish_all_jobs();
    lock_wallet(*app);
    wait_for_workers();
    auto opened = open_wallet_file(proposed, NEW_PASSWORD);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    // The chosen depth of 20 is stored in the vault's settings as gap.
    EXPECT_EQ(opened->vault.settings.gap, 20u);
    EXPECT_EQ(opened->vault.mnemonic.view(), TEST_PHRASE);
}

// Each bad phrase is written straight into the buffer, drawn for one frame, then checked. The
// cases are a wrong checksum, an unknown word, eleven words, capitals and an empty phrase.
TEST_F(RestoreRoad, PhrasesThatAreNotBip39StayOnTheSeedStep) {
    to_seed_step();
    const std::vector<std::string> bad = {
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",   // checksum
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon bitcoinz",  // no such
                                                                                                             // word
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",  // eleven words
        "ABANDON abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",  // capitals
        "",
    };
    for (const auto& phrase : bad) {
        app->seed_phrase.wipe();
        app->seed_phrase.append(phrase);
        h.step();
        h.click("Проверить и продолжить");
        EXPECT_EQ(app->step, OnboardingStep::Seed) << phrase;
        EXPECT_EQ(app->error_message, BAD_PHRASE) << phrase;
        EXPECT_TRUE(h.has(BAD_PHRASE)) << "shown at the end of the form";
        EXPECT_EQ(app->seed_phrase.view(), phrase) << "kept for correction";
    }
    // Corrected, it passes and the message goes.
    app->seed_phrase.wipe();
    // Spaces at both ends and a newline between words are accepted.
    app->seed_phrase.append(
        "  abandon abandon abandon abandon abandon abandon\nabandon abandon abandon abandon abandon about ");
    h.step();
    h.click("Проверить и продолжить");
    EXPECT_EQ(app->step, OnboardingStep::Password);
    EXPECT_TRUE(app->error_message.empty());
}

// The checkbox changes only seed_visible; the buffer keeps the same phrase.
TEST_F(RestoreRoad, ShowWordsUnmasksThePhraseField) {
    to_seed_step();
    h.type_into("Seed-фраза", std::string(TEST_PHRASE));
    EXPECT_FALSE(app->seed_visible);
    h.click(ItemKind::Checkbox, "Показать слова");
    EXPECT_TRUE(app->seed_visible);
    EXPECT_EQ(app->seed_phrase.view(), TEST_PHRASE);
    h.click("Проверить и продолжить");
    EXPECT_FALSE(app->seed_visible) << "hidden again after the check";
}

// The depth starts at 50 and is held between 20 and 10000 however it is set. A −200 px drag stops
// at 20, a typed 5 becomes 20, a typed 99999 becomes 10000, and a +300 px drag stays at 10000.
TEST_F(RestoreRoad, RecoveryDepthStaysBetweenTwentyAndTenThousand) {
    to_seed_step();
    drag_depth_by(-200);
    EXPECT_EQ(app->restore_gap, 20u);
    EXPECT_EQ(depth_text(), "20 пустых адресов");
    type_depth("5");
    EXPECT_EQ(app->restore_gap, 20u);
    type_depth("99999");
    EXPECT_EQ(app->restore_gap, 10000u);
    drag_depth_by(300);
    EXPECT_EQ(app->restore_gap, 10000u);
    EXPECT_EQ(depth_text(), "10000 пустых адресов");
    // A value set from outside the range is brought into it when drawn.
    app->restore_gap = 3;
    h.step();
    EXPECT_EQ(app->restore_gap, 20u);
    // The label follows the language, so the same 20 reads "20 unused addresses" in English.
    set_language(*app, true);
    h.step(2);
    EXPECT_EQ(depth_text(), "20 unused addresses");
}

}  // namespace
}  // namespace orvane
