// The create road as a user clicks it, in both languages: a fresh phrase, the
// three asked words, the password, the wallet file and the first refresh.
#include <filesystem>
#include <string>
#include <vector>

#include "entry_fixture.hpp"
#include "orvane/btc/bip39.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using gui::ItemKind;
using testing::EntryTest;

// The app keeps its status and error texts as Russian source strings in both runs, so this one and
// the error at 241 are compared untranslated; only what is drawn goes through text().
constexpr std::string_view CREATED_STATUS = "Кошелёк создан. Можно получить адрес или подключиться к сети.";
constexpr std::string_view NEW_PASSWORD = "a long password for the new wallet";

// Runs the whole road twice, with the parameter false for Russian and true for English, named by
// the generator at 295.
class CreateRoad : public EntryTest, public ::testing::WithParamInterface<bool> {
protected:
    bool english() const { return GetParam(); }

    // In English nothing but what the user typed may show Cyrillic.
    void expect_translated(const char* where) {
        // A Russian screen is Cyrillic by design, so there is nothing to check there.
        if (!english()) return;
        // No typed texts are passed as exceptions, so any Cyrillic drawn anywhere in the frame
        // counts, and the failure prints every such text.
        auto left = cyrillic_on_screen();
        EXPECT_TRUE(left.empty()) << where << ": " << ::testing::PrintToString(left);
    }

    // Picks what the screen should show in the current run, while clicks and field lookups below
    // keep the Russian source text in both runs, as at 188 and 266.
    std::string text(std::string_view russian, std::string_view english_text) const {
        return std::string(english() ? english_text : russian);
    }

    // The positions the verify fields ask for, 1-based, read from their labels.
    std::vector<std::size_t> asked_positions() {
        // The prefix is cut off by its byte size, which works the same for the multi-byte Russian
        // prefix.
        std::string prefix = text("Слово №", "Word #");
        std::vector<std::size_t> positions;
        // "Word #7" leaves "7" after the six-byte prefix, so 7 is pushed; labels come in drawing
        // order.
        for (const auto& label : verify_labels(prefix)) positions.push_back(std::stoul(label.substr(prefix.size())));
        return positions;
    }
};

TEST_P(CreateRoad, FromTheFirstClickToTheFirstRefresh) {
    // Gives the test chain a fee estimate for targets 2, 6 and 12, for example 0.00012 for 6, so
    // the first refresh after creation has fees to read.
    for (std::uint32_t target : {2u, 6u, 12u}) network.chain().set_fee_estimate(target, 0.00002 * target);
    // The language switches before the first frames, so the open form is already drawn in English.
    if (english()) set_language(*app, true);
    h.step(2);
    expect_translated("the open form");
    choose_mode("Создать");
    ASSERT_EQ(app->mode, OnboardingMode::Create);
    EXPECT_TRUE(h.has(text("Новый кошелёк", "New wallet")));
    EXPECT_TRUE(h.has(text("01   Сохраните seed-фразу", "01   Save your seed phrase")));
    expect_translated("the create intro");
    // The proposed path is kept to check later that it is offered at the password step and that
    // the file lands there.
    const std::string proposed = app->prefs.path;
    EXPECT_TRUE(std::filesystem::path(proposed).filename().string().starts_with("wallet-")) << proposed;

    h.click("Продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Seed) << app->error_message;
    EXPECT_TRUE(h.has(text("Шаг 1 из 3", "Step 1 of 3")));
    EXPECT_TRUE(h.has(text("Seed-фраза скрыта", "Seed phrase is hidden")));
    // The words are not drawn at all until the switch is turned on, so the grid scope holds no
    // labels.
    EXPECT_TRUE(seed_cells().empty()) << "hidden by default";
    expect_translated("the hidden phrase");

    h.click(ItemKind::Checkbox, "Показать seed-фразу");
    // Two frames pass after the switch before the grid is read.
    h.step(2);
    std::vector<std::string> cells = seed_cells();
    // Cells carry a two-digit, zero-padded number and two spaces, which shown_words cuts off.
    ASSERT_EQ(cells.size(), 24u);
    EXPECT_TRUE(cells[0].starts_with("01  "));
    EXPECT_TRUE(cells[8].starts_with("09  "));
    EXPECT_TRUE(cells[23].starts_with("24  "));
    std::vector<std::string> words = shown_words();
    std::string joined;
    // The words are joined with single spaces, so the result must equal the held phrase byte for
    // byte.
    for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(joined, app->seed_phrase.view()) << "the grid shows the phrase itself";
    EXPECT_TRUE(btc::Mnemonic::parse(joined).has_value());
    // Three columns: the fourth cell starts the second row under the first.
    const auto grid = h.in_scope("seed-words");
    // Cells run left to right, three to a row, so index 3 is the first cell of the second row.
    EXPECT_EQ(grid[3]->rect.min.x, grid[0]->rect.min.x);
    EXPECT_GT(grid[3]->rect.min.y, grid[0]->rect.min.y);
    EXPECT_EQ(grid[1]->rect.min.y, grid[0]->rect.min.y);
    // Rows are at least the toolkit's interactive height, 10 px apart.
    EXPECT_FLOAT_EQ(grid[3]->rect.min.y - grid[0]->rect.min.y, h.ctx().style().spacing.interact_size.y + 10);
    // The first column's right edge is the widest of cells 0, 3, 6 and so on.
    float first_column_right = 0;
    for (std::size_t i = 0; i < grid.size(); i += 3)
        first_column_right = std::max(first_column_right, grid[i]->rect.max.x);
    // If the widest first-column cell ends at x=200, the second column must start at 218.
    EXPECT_FLOAT_EQ(grid[1]->rect.min.x - first_column_right, 18) << "columns 18 px apart";
    // The words are user data of a sort, but the grid's own text is not Cyrillic anyway.
    expect_translated("the shown phrase");

    // The 24-word grid can push the button below the visible page, so it is scrolled into view
    // before the click.
    click_shown("Я записал все слова");
    ASSERT_EQ(app->step, OnboardingStep::Verify) << app->error_message;
    // Entering the verify step masks the phrase again.
    EXPECT_FALSE(app->seed_visible);
    EXPECT_TRUE(h.has(text("Шаг 2 из 3", "Step 2 of 3")));
    expect_translated("the verify step");

    // One right word in capitals: refused, entries wiped, other positions asked.
    std::vector<std::size_t> asked = asked_positions();
    ASSERT_EQ(asked.size(), 3u);
    std::vector<std::string> labels = verify_labels(text("Слово №", "Word #"));
    // Positions are 1-based, so asked[k]-1 indexes the shown words.
    for (std::size_t k = 0; k < 3; ++k) {
        std::string word = words.at(asked[k] - 1);
        // Only the second word is upper-cased, "abandon" to "ABANDON", so a refusal shows that
        // case matters even when the other two words are right.
        if (k == 1) {
            for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        h.type_into(labels[k], word);
    }
    // A copy of the drawn positions, to tell whether the refusal drew new ones.
    std::array<std::size_t, 3> before = app->verify_indices;
    h.click("Продолжить");
    EXPECT_EQ(app->step, OnboardingStep::Verify);
    EXPECT_EQ(app->error_message, "Слова не совпадают. Сверьтесь с записью.");
    EXPECT_TRUE(h.has(text("Слова не совпадают. Сверьтесь с записью.", "The words do not match. Check your backup.")));
    // A refusal wipes every typed entry.
    for (const auto& entry : app->verify_words) EXPECT_TRUE(test::wiped(entry));
    // A fresh draw may by chance pick the same three; the labels follow the draw.
    h.step();
    asked = asked_positions();
    ASSERT_EQ(asked.size(), 3u);
    // verify_indices are 0-based and the labels 1-based: index 6 reads as "Word #7".
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(asked[k], app->verify_indices[k] + 1);
    // Only when the draw changed must the labels change; an identical draw is allowed.
    if (before != app->verify_indices) {
        EXPECT_NE(verify_labels(text("Слово №", "Word #")), labels);
    }
    expect_translated("the refused words");

    // The right words with white space around them: accepted.
    labels = verify_labels(text("Слово №", "Word #"));
    // The leading spaces and the trailing space and tab must be trimmed for the right words to
    // pass.
    for (std::size_t k = 0; k < 3; ++k) h.type_into(labels[k], "  " + words.at(asked[k] - 1) + " \t");
    h.click("Продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Password) << app->error_message;
    EXPECT_TRUE(app->error_message.empty());
    for (const auto& entry : app->verify_words) EXPECT_TRUE(test::wiped(entry));
    EXPECT_TRUE(h.has(text("Шаг 3 из 3", "Step 3 of 3")));
    // The save field shows the path proposed at the intro.
    EXPECT_EQ(h.item(ItemKind::TextEdit, "Сохранить кошелёк").text, proposed);
    expect_translated("the password step");

    // Enter does not submit this form.
    h.type_into("Пароль · от 12 символов", NEW_PASSWORD);
    h.type_into("Повторите пароль", NEW_PASSWORD);
    // No job starts on Enter; only the button at 271 submits.
    h.press(gui::Key::Enter);
    EXPECT_FALSE(app->running_job.has_value());

    ASSERT_NO_FATAL_FAILURE(create_the_wallet());
    EXPECT_EQ(app->info_message, CREATED_STATUS);
    EXPECT_TRUE(std::filesystem::is_regular_file(proposed));
    EXPECT_EQ(app->prefs.path, proposed);
    // After creation the form goes back to its intro and the phrase buffer is wiped.
    EXPECT_EQ(app->step, OnboardingStep::Intro);
    EXPECT_TRUE(test::wiped(app->seed_phrase));
    // Runs the first refresh against the test network, so synced can be checked.
    finish_all_jobs();
    EXPECT_TRUE(app->synced) << app->error_message;
    EXPECT_TRUE(app->error_message.empty()) << app->error_message;
    // The navigation scope is drawn only on the wallet screens.
    EXPECT_FALSE(h.in_scope("navigation").empty()) << "the wallet screens";
    h.step(2);
    expect_translated("the wallet screens");

    // The file holds the phrase that was shown.
    auto reopened = open_wallet_file(proposed, NEW_PASSWORD);
    // While the app holds the wallet's lock, a second open of the file fails.
    EXPECT_FALSE(reopened.has_value()) << "the app still holds the wallet's lock";
    // Locking, finishing the jobs and waiting for the workers lets the lock go before the file is
    // reopened.
    lock_wallet(*app);
    finish_all_jobs();
    wait_for_workers();
    auto closed = open_wallet_file(proposed, NEW_PASSWORD);
    ASSERT_TRUE(closed.has_value()) << closed.error().text();
    // The stored mnemonic must equal the words the grid showed.
    EXPECT_EQ(closed->vault.mnemonic.view(), joined);
}

// Test names end in Russian or English according to the parameter.
INSTANTIATE_TEST_SUITE_P(Languages, CreateRoad, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "English" : "Russian"; });

TEST_F(EntryTest, BackFromTheSeedStepWipesThePhraseAndContinueDrawsANewOne) {
    choose_mode("Создать");
    h.click("Продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Seed);
    // A copy of the first phrase, since the buffer is wiped when the step goes back.
    std::string first(app->seed_phrase.view());
    h.click("← Назад");
    EXPECT_EQ(app->step, OnboardingStep::Intro);
    EXPECT_TRUE(test::wiped(app->seed_phrase));
    h.click("Продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Seed);
    EXPECT_EQ(split_seed_words(app->seed_phrase.view()).size(), 24u);
    // Coming back to the step draws a new 24-word phrase instead of reusing the old one.
    EXPECT_NE(app->seed_phrase.view(), first);
}

TEST_F(EntryTest, BackButtonsWalkTheCreateStepsAndCloseTheError) {
    choose_mode("Создать");
    h.click("Продолжить");
    h.click("Я записал все слова");
    ASSERT_EQ(app->step, OnboardingStep::Verify);
    // The error is set by hand, so that the step going back must clear it.
    app->error_message = "Слова не совпадают. Сверьтесь с записью.";
    h.click("← Назад");
    EXPECT_EQ(app->step, OnboardingStep::Seed);
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_FALSE(app->seed_phrase.empty()) << "back to the words, not away from them";
    // The step is set directly and one frame drawn, so that the password step's Back button exists
    // before the click.
    app->step = OnboardingStep::Password;
    h.step();
    h.click("← Назад");
    EXPECT_EQ(app->step, OnboardingStep::Verify);
}

// Words typed in the backup check go when the step goes back: the next
// visit asks for other positions and must not find them pre-filled.
TEST_F(EntryTest, BackFromTheVerifyStepWipesTheTypedWords) {
    choose_mode("Создать");
    h.click("Продолжить");
    h.click("Я записал все слова");
    ASSERT_EQ(app->step, OnboardingStep::Verify);
    std::vector<std::string> labels = verify_labels();
    ASSERT_EQ(labels.size(), 3u);
    for (const auto& label : labels) h.type_into(label, "zebraword");
    // Every entry holds the typed word before Back is pressed.
    for (const auto& entry : app->verify_words) ASSERT_EQ(entry.view(), "zebraword");

    h.click("← Назад");
    EXPECT_EQ(app->step, OnboardingStep::Seed);
    for (const auto& entry : app->verify_words) EXPECT_TRUE(test::wiped(entry));
    // The toolkit's own edit state must not keep the text either.
    EXPECT_FALSE(test::edit_state_holds(h.ctx(), "zebraword"));
    h.click("Я записал все слова");
    ASSERT_EQ(app->step, OnboardingStep::Verify);
    // The entries are empty, not merely wiped, when the verify step is entered again.
    for (const auto& entry : app->verify_words) EXPECT_TRUE(entry.empty()) << "the words come back pre-filled";
}

// The phrase field of Restore is unmasked only when the user asks there:
// the Create grid's switch, a reset of the flow or a lock leave it masked.
TEST_F(EntryTest, TheRestorePhraseStartsMaskedWhateverWasShownBefore) {
    constexpr std::string_view SHOW_WORDS = "Показать слова";
    choose_mode("Создать");
    h.click("Продолжить");
    h.click(ItemKind::Checkbox, "Показать seed-фразу");
    h.step();
    ASSERT_TRUE(app->seed_visible);
    h.click("← Назад");
    choose_mode("Восстановить");
    // Choosing another mode resets the flow, and a reset masks the phrase.
    EXPECT_FALSE(app->seed_visible) << "a reset starts masked";
    h.click("Продолжить");
    ASSERT_EQ(app->step, OnboardingStep::Seed);
    // The Restore checkbox starts unticked even though the Create grid was shown before.
    EXPECT_FALSE(h.item(ItemKind::Checkbox, SHOW_WORDS).selected);

    // Shown here, back to the intro and in again: masked.
    h.click(ItemKind::Checkbox, SHOW_WORDS);
    h.step();
    ASSERT_TRUE(app->seed_visible);
    h.click("← Назад");
    ASSERT_EQ(app->step, OnboardingStep::Intro);
    h.click("Продолжить");
    EXPECT_FALSE(h.item(ItemKind::Checkbox, SHOW_WORDS).selected) << "entering the phrase step starts masked";
    EXPECT_FALSE(app->seed_visible);

    // Shown, then locked: the next form starts masked.
    h.click(ItemKind::Checkbox, SHOW_WORDS);
    h.step();
    ASSERT_TRUE(app->seed_visible);
    // Ctrl+L locks and must mask the phrase too.
    h.press(gui::Key::L, {.ctrl = true});
    EXPECT_EQ(app->info_message, "Кошелёк заблокирован");
    EXPECT_FALSE(app->seed_visible) << "a lock starts masked";
}

TEST_F(EntryTest, ClickingTheSelectedModeStartsItAfresh) {
    h.type_into("Пароль", "typed but not sent");
    ASSERT_FALSE(app->password.empty());
    // Clicking Open again, though Open is already selected, wipes the typed password.
    choose_mode("Открыть");
    EXPECT_TRUE(test::wiped(app->password));
    EXPECT_FALSE(test::edit_state_holds(h.ctx(), "typed but not sent"));

    choose_mode("Восстановить");
    // A non-default gap and an error, so that a reset back to DEFAULT_GAP and an empty error are
    // visible.
    app->restore_gap = 700;
    app->error_message = "Пароли не совпадают";
    h.step();
    choose_mode("Восстановить");
    EXPECT_EQ(app->mode, OnboardingMode::Restore);
    EXPECT_EQ(app->step, OnboardingStep::Intro);
    EXPECT_EQ(app->restore_gap, DEFAULT_GAP);
    EXPECT_TRUE(app->error_message.empty());
}

TEST_F(EntryTest, EnglishVerifyStepReadsStepTwoOfThreeAndWordNumbers) {
    set_language(*app, true);
    choose_mode("Создать");
    h.click("Продолжить");
    h.click("Я записал все слова");
    // With positions 2, 6 and 20 set by hand, the labels read "Word #3", "Word #7" and "Word #21".
    app->verify_indices = {2, 6, 20};
    h.step();
    EXPECT_TRUE(h.has("Step 2 of 3"));
    EXPECT_EQ(verify_labels("Word #"), (std::vector<std::string>{"Word #3", "Word #7", "Word #21"}));
    EXPECT_TRUE(h.has("Verify your backup"));
}

}  // namespace
}  // namespace orvane
