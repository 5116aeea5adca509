// Careless and hostile input in the entry forms, and the wipe of every
// secret they hold on each occasion the shell wipes.
#include <fstream>
#include <random>
#include <string>

#include "entry_fixture.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using gui::ItemKind;
using testing::EntryTest;

// Returns the same bytes for the same seed, each the low 8 bits of an mt19937 draw, so NUL bytes
// and invalid UTF-8 can occur.
std::string junk_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xff);
    return out;
}

// Alternates "abandon " and "zoo " with a trailing space: a count of 3 gives "abandon zoo abandon
// ".
std::string many_words(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i % 2 ? "zoo " : "abandon ";
    return out;
}

TEST_F(EntryTest, HugeOrJunkPhrasesAreRefusedWithoutHarm) {
    choose_mode("Восстановить");
    h.click("Продолжить");
    // A 10,000-word phrase and junk of 4,096 and 70,000 bytes are each tried through the same
    // check.
    for (const std::string& phrase : {many_words(10'000), junk_bytes(4096, 1), junk_bytes(70'000, 2)}) {
        app->seed_phrase.wipe();
        app->seed_phrase.append(phrase);
        // The phrase is drawn both shown and masked before the check, so both ways of drawing it
        // meet the input.
        app->seed_visible = true;
        h.step(2);
        app->seed_visible = false;
        h.step(2);
        h.click("Проверить и продолжить");
        EXPECT_EQ(app->step, OnboardingStep::Seed);
        EXPECT_EQ(app->error_message, "Проверьте слова и их порядок. Фраза BIP39 не распознана.");
    }
    // Typed junk too, through the field.
    app->seed_phrase.wipe();
    // The typed junk holds NUL, U+2028, an emoji, a tab and U+FFFD next to real words.
    h.type_into("Seed-фраза", "\u0000\u0001\u00ff \u2028 \U0001F600 abandon\tabout \uFFFD");
    h.click("Проверить и продолжить");
    EXPECT_EQ(app->step, OnboardingStep::Seed);
}

TEST_F(EntryTest, AJunkPhraseInTheWordGridIsDrawnWithoutHarm) {
    choose_mode("Создать");
    h.click("Продолжить");
    h.click(ItemKind::Checkbox, "Показать seed-фразу");
    for (const std::string& phrase : {many_words(10'000), junk_bytes(8192, 3), std::string()}) {
        app->seed_phrase.wipe();
        app->seed_phrase.append(phrase);
        h.step(3);
        // The grid draws one cell per split word, zero for the empty phrase.
        EXPECT_EQ(seed_cells().size(), split_seed_words(phrase).size());
        h.click("Я записал все слова");
        // Each of these phrases leaves the form on the seed step.
        EXPECT_EQ(app->step, OnboardingStep::Seed);
    }
    // The verify step against a phrase shorter than its positions: refused, no crash.
    app->seed_phrase.wipe();
    // A one-word phrase against positions 0, 5 and 23, most of them past its end.
    app->seed_phrase.append("zoo");
    app->step = OnboardingStep::Verify;
    app->verify_indices = {0, 5, 23};
    h.step();
    // "Слово №1" is position index 0 plus one, the only field filled.
    h.type_into("Слово №1", "zoo");
    h.click("Продолжить");
    EXPECT_EQ(app->step, OnboardingStep::Verify);
    EXPECT_EQ(app->error_message, "Слова не совпадают. Сверьтесь с записью.");
}

TEST_F(EntryTest, AMegabytePathIsRefusedWithoutHarm) {
    // 1<<20 is 1,048,576 letters, plus the "/tmp/" prefix and the ".orvane" suffix.
    const std::string huge = "/tmp/" + std::string(1 << 20, 'a') + ".orvane";
    app->prefs.path = huge;
    h.step(2);
    h.type_into("Пароль", "some password");
    h.click("Открыть кошелёк");
    finish_all_jobs();
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->error_message.empty());

    choose_mode("Восстановить");
    ASSERT_EQ(app->mode, OnboardingMode::Restore) << h.describe();
    h.click("Продолжить");
    app->seed_phrase.append(testing::TEST_PHRASE);
    h.click("Проверить и продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Password);
    // The huge path is set again at the password step, just before the create.
    app->prefs.path = huge;
    h.step();
    h.type_into("Пароль · от 12 символов", "long enough password");
    h.type_into("Повторите пароль", "long enough password");
    h.click("Создать кошелёк");
    finish_all_jobs();
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->error_message.empty());
    // A failed create returns the form to its password step.
    EXPECT_EQ(app->step, OnboardingStep::Password) << "the form comes back with the error";
}

// The secrets the user typed into the form's own fields, and the occasions
// that must wipe them.
class EntryWipes : public EntryTest {
protected:
    // Twelve words, which pass the phrase check at 709.
    static constexpr std::string_view PHRASE_TEXT =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
    static constexpr std::string_view PASSWORD_TEXT = "password typed here";
    // The repeat differs from the password, so each buffer's wipe is told apart; 769 retypes it
    // where a create must pass.
    static constexpr std::string_view REPEAT_TEXT = "repeat typed here";

    // Restore road up to the password step, everything typed through the fields.
    void type_restore_secrets() {
        choose_mode("Восстановить");
        h.click("Продолжить");
        h.type_into("Seed-фраза", std::string(PHRASE_TEXT));
        h.click("Проверить и продолжить");
        ASSERT_EQ(app->step, OnboardingStep::Password) << app->error_message;
        h.type_into("Пароль · от 12 символов", std::string(PASSWORD_TEXT));
        h.type_into("Повторите пароль", std::string(REPEAT_TEXT));
        ASSERT_EQ(app->password.view(), PASSWORD_TEXT);
        ASSERT_EQ(app->password_repeat.view(), REPEAT_TEXT);
    }

    void expect_all_wiped(const char* occasion) {
        EXPECT_TRUE(test::wiped(app->seed_phrase)) << occasion;
        EXPECT_TRUE(test::wiped(app->password)) << occasion;
        EXPECT_TRUE(test::wiped(app->password_repeat)) << occasion;
        for (const auto& word : app->verify_words) EXPECT_TRUE(test::wiped(word)) << occasion;
        // Both the app's buffers and the toolkit's edit state are checked for each secret.
        for (std::string_view secret : {PHRASE_TEXT, PASSWORD_TEXT, REPEAT_TEXT})
            EXPECT_FALSE(test::edit_state_holds(h.ctx(), secret)) << occasion;
    }
};

TEST_F(EntryWipes, LockShortcut) {
    type_restore_secrets();
    h.press(gui::Key::L, {.ctrl = true});
    EXPECT_EQ(app->mode, OnboardingMode::Open);
    expect_all_wiped("lock");
}

TEST_F(EntryWipes, ModeChangeThroughTheSelector) {
    type_restore_secrets();
    // The first Back keeps the phrase; only the second, to the intro, wipes it.
    h.click("← Назад");  // to the phrase
    EXPECT_FALSE(app->seed_phrase.empty());
    h.click("← Назад");  // to the intro: the phrase goes
    EXPECT_TRUE(test::wiped(app->seed_phrase));
    choose_mode("Создать");
    expect_all_wiped("mode change");
}

TEST_F(EntryWipes, IdleLockWithATypedPhrase) {
    choose_mode("Восстановить");
    h.click("Продолжить");
    h.type_into("Seed-фраза", std::string(PHRASE_TEXT));
    // 301 s of harness time pass with the phrase typed; the next frame then shows the open form.
    h.advance(301s);
    h.step();
    EXPECT_EQ(app->mode, OnboardingMode::Open);
    expect_all_wiped("idle lock");
}

TEST_F(EntryWipes, FocusedFieldWhenTheFlowIsReset) {
    type_restore_secrets();
    // The repeat field still holds the keyboard focus when the flow resets.
    ASSERT_TRUE(h.item(ItemKind::TextEdit, "Повторите пароль").focused);
    reset_entry_flow(*app, OnboardingMode::Open);
    h.step(2);
    expect_all_wiped("reset");
}

TEST_F(EntryWipes, ACreateFromTheFormTakesThePasswordsAndItsSuccessTheRest) {
    type_restore_secrets();
    // A "folder" that is a plain file: the job fails and the form comes back.
    std::ofstream(wallet_path("plain")) << "x";
    // A path under a plain file, so the Create job fails.
    app->prefs.path = (wallet_path("plain") / "w.orvane").string();
    // The repeat typed over, so that the checks pass.
    h.type_into("Повторите пароль", "");
    // The field is cleared, then Ctrl+A selects whatever text remains so that the typing replaces
    // it.
    h.press(gui::Key::A, {.ctrl = true});
    h.type(PASSWORD_TEXT);
    ASSERT_EQ(app->password_repeat.view(), PASSWORD_TEXT);
    testing::Gate& workers = hold_workers();
    h.click("Создать кошелёк");
    ASSERT_EQ(app->running_job, JobKind::Create) << app->error_message;
    // At the click the passwords leave the form and the toolkit's state.
    EXPECT_TRUE(test::wiped(app->password)) << "moved into the job";
    EXPECT_TRUE(test::wiped(app->password_repeat));
    EXPECT_FALSE(test::edit_state_holds(h.ctx(), PASSWORD_TEXT));
    workers.open();
    finish(JobKind::Create);
    EXPECT_FALSE(app->view.has_value());
    EXPECT_EQ(app->step, OnboardingStep::Password);
    EXPECT_FALSE(app->error_message.empty());
    // The failure keeps the phrase for another try.
    EXPECT_EQ(app->seed_phrase.view(), PHRASE_TEXT) << "kept for the next attempt";

    app->prefs.path = wallet_path("second.orvane").string();
    h.step(2);
    // The passwords are typed again because the first attempt wiped them.
    h.type_into("Пароль · от 12 символов", std::string(PASSWORD_TEXT));
    h.type_into("Повторите пароль", std::string(PASSWORD_TEXT));
    h.click("Создать кошелёк");
    finish(JobKind::Create);
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    // Success wipes the phrase too.
    expect_all_wiped("a created wallet");
    finish_all_jobs();
}

TEST_F(EntryWipes, VerifyEntriesAfterEitherAnswer) {
    choose_mode("Создать");
    h.click("Продолжить");
    h.click("Я записал все слова");
    ASSERT_EQ(app->step, OnboardingStep::Verify);
    auto words = split_seed_words(app->seed_phrase.view());
    auto labels = verify_labels();
    for (std::size_t k = 0; k < 3; ++k) h.type_into(labels[k], "wrong" + std::to_string(k) + "word");
    h.click("Продолжить");
    // A refusal wipes the wrong words, as checked in the next line.
    for (const auto& word : app->verify_words) EXPECT_TRUE(test::wiped(word));
    EXPECT_FALSE(test::edit_state_holds(h.ctx(), "wrong2word"));
    labels = verify_labels();
    std::string last;
    for (std::size_t k = 0; k < 3; ++k) {
        // verify_indices is 0-based and indexes the split phrase directly.
        last = std::string(words.at(app->verify_indices[k]));
        h.type_into(labels[k], last);
    }
    h.click("Продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Password);
    // Success wipes the entries as well.
    for (const auto& word : app->verify_words) EXPECT_TRUE(test::wiped(word));
}

}  // namespace
}  // namespace orvane
