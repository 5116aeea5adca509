// Passwords of characters above U+FFFF (emoji, letters of other planes) on
// the entry forms of the real application: typed or pasted, they key and
// open the wallet as themselves; a wallet an earlier build keyed with U+FFFD
// in their place opens with them too.
#include <filesystem>
#include <string>

#include "core/creation.hpp"
#include "entry_fixture.hpp"

namespace orvane {
namespace {

using gui::ItemKind;
using testing::EntryTest;
using testing::TEST_DEPTH;
using testing::TEST_PHRASE;

// Twelve characters, every one above U+FFFF, and another twelve that the
// earlier fields kept as the same text (twelve U+FFFD).
constexpr std::string_view EMOJI_PASSWORD = "🔑🦊🌍🚀🎲🍀🐉🌙🔥💎🎯🐙";
constexpr std::string_view OTHER_EMOJI_PASSWORD = "🐙🎯💎🔥🌙🐉🍀🎲🚀🌍🦊🐸";
constexpr std::string_view LETTERS_PASSWORD = "𐌰𐌱𐌲𐐀𐐁𝐀𝐁𝐂𠀀𠀁 Жж";
constexpr std::string_view WRONG = "Неверный пароль или повреждённый файл";

std::string replacement_characters(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\xEF\xBF\xBD";
    return out;
}

class RarePassword : public EntryTest {
protected:
    // The open form's password typed (or pasted) and "Открыть кошелёк".
    void open_with(std::string_view password, bool paste) {
        app->prefs.path = wallet_path().string();
        h.step();
        if (paste) {
            h.set_clipboard(std::string(password));
            h.click(ItemKind::TextEdit, "Пароль");
            h.press(gui::Key::V, {.ctrl = true});
        } else {
            h.type_into("Пароль", password);
        }
        EXPECT_EQ(app->password.view(), password) << "the field holds the password as given";
        h.click("Открыть кошелёк");
        finish(JobKind::Open);
    }
};

TEST_F(RarePassword, ARestoredWalletIsKeyedWithTheTypedCharactersAndOpensOnlyWithThem) {
    for (std::string_view password : {EMOJI_PASSWORD, LETTERS_PASSWORD}) {
        SCOPED_TRACE(std::string(password));
        std::filesystem::remove(wallet_path());
        choose_mode("Восстановить");
        h.click("Продолжить");
        h.type_into("Seed-фраза", std::string(TEST_PHRASE));
        app->restore_gap = TEST_DEPTH;
        h.click("Проверить и продолжить");
        ASSERT_EQ(app->step, OnboardingStep::Password) << app->error_message;
        app->prefs.path = wallet_path().string();
        h.type_into("Пароль · от 12 символов", password);
        h.type_into("Повторите пароль", password);
        EXPECT_EQ(app->password.view(), password);
        EXPECT_EQ(app->password_repeat.view(), password);
        ASSERT_NO_FATAL_FAILURE(create_the_wallet());
        finish_all_jobs();
        lock_wallet(*app);
        wait_for_workers();

        EXPECT_FALSE(open_wallet_file(wallet_path(), replacement_characters(12))) << "not keyed with U+FFFD";
        auto opened = open_wallet_file(wallet_path(), password);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        EXPECT_EQ(opened->vault.mnemonic.view(), TEST_PHRASE);
    }
    // The form opens it with the characters themselves, not with others
    // the earlier fields could not tell apart from them.
    open_with(OTHER_EMOJI_PASSWORD, false);
    EXPECT_FALSE(app->view.has_value());
    EXPECT_EQ(app->error_message, WRONG);
    open_with(LETTERS_PASSWORD, true);
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    finish_all_jobs();
}

// A wallet keyed with U+FFFD where its password had emoji opens when the
// emoji are typed, and from then on is keyed with the emoji themselves.
TEST_F(RarePassword, AWalletKeyedByAnEarlierBuildOpensWithTheTypedEmojiAndIsKeyedAnew) {
    {
        auto earlier = create_seed_wallet(wallet_path(), replacement_characters(12), TEST_PHRASE, TEST_DEPTH);
        ASSERT_TRUE(earlier.has_value()) << earlier.error().text();
    }
    open_with(EMOJI_PASSWORD, false);
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    finish_all_jobs();
    lock_wallet(*app);
    wait_for_workers();
    EXPECT_FALSE(open_wallet_file(wallet_path(), replacement_characters(12))) << "keyed anew";
    auto reopened = open_wallet_file(wallet_path(), EMOJI_PASSWORD);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
    EXPECT_EQ(reopened->vault.mnemonic.view(), TEST_PHRASE);
    // Keyed anew, the file no longer opens with other emoji of the same
    // earlier form.
    EXPECT_FALSE(open_wallet_file(wallet_path(), OTHER_EMOJI_PASSWORD));
}

}  // namespace
}  // namespace orvane
