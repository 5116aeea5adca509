// A user's journey through the real program, in Russian and in English: the
// first start, a new wallet through every step, money received and sent,
// the transaction's details and raw export, the settings (theme, language,
// password, backup), locking and reopening, the backup opened with the old
// password, and the same phrase restored into a new file. The program is
// driven only through X input and read only through the screen, the
// clipboard, the window's title and the files it writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "journey.hpp"
#include "orvane/btc/address.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/hex.hpp"
#include "step_asserts.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

namespace orvane {
namespace {

// The password the wallet is created and restored with; the backup saved before the change must
// still open with it.
constexpr std::string_view FIRST_PASSWORD = "first journey password";
// It must differ from FIRST_PASSWORD: the lock phase only opens with this one, and the backup
// phase only with the old one.
constexpr std::string_view NEW_PASSWORD = "second journey password";

// Reads the whole file in binary mode, so no line endings are changed; a file that cannot be
// opened reads as an empty string.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's exact bytes, in the form the chain's stored transaction is compared against.
btc::Bytes read_bytes(const std::filesystem::path& path) {
    std::string text = read_text(path);
    return btc::Bytes(text.begin(), text.end());
}

// The mean of the three channels of 0xRRGGBB.
unsigned brightness(std::uint32_t rgb) { return (((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3; }

// 1,000,000 sat is 0.01 BTC, which the Overview shows with eight decimals as "0.01000000"; every
// later balance is derived from it.
constexpr std::uint64_t RECEIVED_SAT = 1'000'000;

// What zbarimg reads in the QR code of a screenshot.
std::string decode_qr(const std::filesystem::path& png) {
    const auto out = png.string() + ".qr";
    // The paths are put in single quotes for the shell. A failing or missing zbarimg gives a
    // nonzero status and an empty result, which the "bc1q" check after it then rejects.
    if (std::system(("zbarimg --raw -q '" + png.string() + "' > '" + out + "' 2>/dev/null").c_str()) != 0) return "";
    std::string text = read_text(out);
    // Only the first line is kept; when there is no newline, find returns npos and substr keeps
    // the whole text.
    return text.substr(0, text.find('\n'));
}

// The journey, one phase a step of the user's; each phase leaves what the
// later ones need in the fixture.
class Journey : public ::testing::TestWithParam<Language> {
protected:
    // Every tool the phases call is checked before the desktop starts, and the test is skipped
    // rather than failed when one is missing. The UI language is set before the start so that t()
    // already returns the run's texts when the first phase runs.
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "zbarimg", "xclip", "dbus-daemon"}) {
            if (!testing::ChildProcess::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        set_ui_language(GetParam().flag);
        auto desktop = UserDesktop::start({.lang = GetParam().locale,
                                           .name = std::string("journey-") + GetParam().tag,
                                           .screenshot_dir = ORVANE_SCREENSHOT_DIR});
        // A desktop that fails to start ends SetUp here, so d() is never called on an empty
        // pointer.
        ASSERT_TRUE(desktop) << desktop.error().text();
        desktop_ = std::move(*desktop);
    }
    // Restores Russian after each run, so the next parameter's SetUp starts from a known language.
    void TearDown() override { set_ui_language(ui_language_russian); }

    // Valid only after SetUp has moved a started desktop into desktop_.
    UserDesktop& d() { return *desktop_; }
    bool english() const { return GetParam().flag == ui_language_english; }
    // What the program shows for a text, in the run's language.
    std::string t(std::string_view russian) const { return std::string(tr(russian)); }
    // The program's wallet folder under the desktop's data directory; the default and proposed
    // wallet paths are checked against it.
    std::filesystem::path wallets() const { return desktop_->data_dir() / "wallets"; }

    // First start: the open form proposes the default file.
    void start_for_the_first_time() {
        ASSERT_OK(d().start_program());
        ASSERT_GOT(path_field, d().wait_for("text-edit", t("Файл кошелька")));
        // The default file's full path, compared as a string.
        EXPECT_EQ(path_field.text, (wallets() / "personal.orvane").string());
        ASSERT_OK(d().screenshot("01-first-start"));
    }

    // Create: the phrase, the word check, the password.
    void create_the_wallet_and_check_the_words() {
        ASSERT_OK(d().click("selectable", t("Создать")));
        ASSERT_OK(d().wait_for("label", t("01   Сохраните seed-фразу")));
        ASSERT_OK(d().click("button", t("Продолжить")));
        ASSERT_OK(d().click("checkbox", t("Показать seed-фразу")));
        ASSERT_GOT(shown, d().wait_until(shows_the_24_words, "the 24 words"));
        for (const ShownItem& item : shown.items) {
            if (!item.scope.ends_with("seed-words")) continue;
            // "NN  word", in reading order.
            EXPECT_EQ(item.text.substr(0, 2), (words_.size() < 9 ? "0" : "") + std::to_string(words_.size() + 1));
            // The word is whatever follows the cell's last space, so the gap after the number may
            // be any width.
            words_.push_back(item.text.substr(item.text.find_last_of(' ') + 1));
        }
        // Everything after this, including the restore, indexes words_ by 1..24.
        ASSERT_EQ(words_.size(), 24u);
        ASSERT_OK(d().screenshot("02-seed"));
        ASSERT_OK(d().click("button", t("Я записал все слова")));

        ASSERT_GOT(check, d().wait_until(asks_for_three_words, "three word fields"));
        for (const ShownItem& field : check.items) {
            if (field.kind != "text-edit") continue;
            std::string prefix = t("Слово №");
            // The field's name carries the word's number right after the translated prefix, e.g. a
            // prefix followed by "7" selects words_[6].
            ASSERT_TRUE(field.name.starts_with(prefix)) << field.name;
            int number = std::stoi(field.name.substr(prefix.size()));
            ASSERT_GE(number, 1);
            ASSERT_LE(number, 24);
            // The 1..24 checks above keep number - 1 inside words_.
            ASSERT_OK(d().fill(field, words_[static_cast<std::size_t>(number - 1)]));
        }
        ASSERT_OK(d().click("button", t("Продолжить")));

        ASSERT_GOT(password, d().wait_for("text-edit", t("Пароль · от 12 символов")));
        ASSERT_OK(d().fill(password, FIRST_PASSWORD));
        ASSERT_GOT(repeat, d().wait_for("text-edit", t("Повторите пароль")));
        ASSERT_OK(d().fill(repeat, FIRST_PASSWORD));
        ASSERT_GOT(save_as, d().wait_for("text-edit", t("Сохранить кошелёк")));
        // A new wallet is proposed a file of its own beside the default one.
        first_wallet_ = save_as.text;
        // Only the folder and the "wallet-" start of the name are checked; the rest of the
        // proposed name is not.
        EXPECT_EQ(first_wallet_.parent_path(), wallets());
        EXPECT_TRUE(first_wallet_.filename().string().starts_with("wallet-")) << first_wallet_;
        ASSERT_OK(d().click("button", t("Создать кошелёк")));
    }

    // The Overview of the new, empty wallet, and the side bar: the four tabs
    // top to bottom, one width.
    void see_the_empty_wallet() {
        // The Overview heading shows the wallet opened; the zero balance shows nothing has been
        // received yet.
        ASSERT_OK(d().wait_for("label", t("Обзор кошелька")));
        ASSERT_OK(d().wait_for("label", "0.00000000"));
        EXPECT_TRUE(std::filesystem::exists(first_wallet_));
        ASSERT_OK(d().screenshot("03-overview-empty"));
        std::vector<ShownItem> tabs;
        for (const char* tab : {"Обзор", "История", "Получить", "Отправить"}) {
            ASSERT_GOT(item, d().wait_for("button", t(tab)));
            tabs.push_back(item);
        }
        // Each tab is compared to the one above it: it must begin below that tab's bottom, match
        // the first tab's width, and end left of x = 220.
        for (std::size_t i = 1; i < tabs.size(); ++i) {
            EXPECT_GT(tabs[i].top, tabs[i - 1].bottom) << tabs[i].text;
            EXPECT_EQ(tabs[i].width(), tabs[0].width()) << tabs[i].text;
            EXPECT_LT(tabs[i].right, 220) << "in the side bar: " << tabs[i].text;
        }
    }

    // Receive: the QR code on screen and the copied address agree.
    void receive_and_read_the_qr_code() {
        ASSERT_OK(d().click("button", t("Получить")));
        ASSERT_OK(d().wait_for("button", t("Копировать адрес")));
        // Without the wait, the screenshot could catch the QR code mid-fade and zbarimg would read
        // nothing.
        std::this_thread::sleep_for(1s);  // the screen's fade-in
        ASSERT_GOT(receive_png, d().screenshot("04-receive"));
        address_ = decode_qr(receive_png);
        ASSERT_TRUE(address_.starts_with("bc1q")) << address_;
        ASSERT_OK(d().click("button", t("Копировать адрес")));
        std::string copied;
        // The clipboard is polled every 200 ms for up to 20 s, and the loop stops as soon as it
        // holds the address read from the QR code.
        for (auto until = std::chrono::steady_clock::now() + 20s;
             copied != address_ && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(200ms);
            copied = d().clipboard();
        }
        EXPECT_EQ(copied, address_);
    }

    // The chain pays the address; a refresh shows the exact balance.
    void get_paid_and_refresh() {
        // The address read from the screen is parsed into its script, which is what the chain
        // pays.
        ASSERT_GOT(parsed, btc::Address::parse(address_));
        d().network().chain().fund(parsed.script_pubkey(), RECEIVED_SAT);
        // Mining the funding makes it confirmed, which the "Подтверждено" label below requires.
        d().network().chain().mine();
        ASSERT_OK(d().click("button", t("Обзор")));
        ASSERT_OK(d().click("button", t("Обновить баланс")));
        ASSERT_OK(d().wait_for("label", "0.01000000"));
        ASSERT_OK(d().wait_for("label", t("Подтверждено: 0.01000000 BTC")));
        ASSERT_OK(d().screenshot("05-overview-funded"));
    }

    // Send half to an outside address, through the review.
    void send_half_through_the_review() {
        ASSERT_OK(d().click("button", t("Отправить")));
        ASSERT_GOT(recipient, d().wait_for("text-edit", t("Адрес получателя или bitcoin: ссылка")));
        ASSERT_OK(d().fill(recipient, FOREIGN_ADDRESS));
        ASSERT_GOT(amount, d().wait_for("text-edit", t("Сумма")));
        ASSERT_OK(d().fill(amount, "0.005"));
        ASSERT_OK(d().screenshot("06-send"));
        ASSERT_OK(d().click("button", t("Продолжить к проверке")));
        ASSERT_OK(d().wait_for("label", t("ПРОВЕРКА ПЕРЕВОДА")));
        ASSERT_OK(d().screenshot("07-review"));
        ASSERT_GOT(sign, d().wait_for("button", t("Подписать и отправить")));
        // The review keeps signing disabled until the check box below is ticked.
        EXPECT_FALSE(sign.enabled) << "signing waits for the check box";
        ASSERT_OK(d().click("checkbox", t("Адрес, сумма и комиссия проверены")));
        ASSERT_OK(d().click("button", t("Подписать и отправить")));
    }

    // The server holds the payment; Activity shows it first, unconfirmed.
    void find_the_payment_in_activity() {
        ASSERT_GOT(outside, btc::Address::parse(FOREIGN_ADDRESS));
        ASSERT_GOT(published,
                   d().wait_until(
                       [&](const ShownFrame&) {
                           // The outside address's history is looked up by the SHA-256 of its
                           // script, and the wait ends once it holds exactly one transaction.
                           return d().network().chain().history(btc::sha256(outside.script_pubkey())).size() == 1;
                       },
                       "the payment at the server"));
        // That single entry is the wallet's payment; its txid is kept for the details phase.
        txid_ = d().network().chain().history(btc::sha256(outside.script_pubkey()))[0].txid;
        // Nothing is mined after the send, so the payment must still be in the mempool.
        EXPECT_TRUE(d().network().chain().in_mempool(txid_));
        ASSERT_OK(d().wait_for("label", t("Перевод опубликован: " + txid_.to_display_hex())));
        ASSERT_OK(d().wait_for("label", t("История операций")));
        // The sent amount plus the fee: 0.005 BTC is 500,000 sat, and 500,000 + 281 = 500,281 sat,
        // shown as −0.00500281.
        ASSERT_OK(d().wait_for("label", "−0.00500281 BTC"));
        ASSERT_OK(d().wait_for("label", "+0.01000000 BTC"));
        ASSERT_OK(d().screenshot("08-activity"));
    }

    // Its details, and the raw transaction saved through the file chooser.
    void read_the_details_and_save_the_raw_transaction() {
        const auto raw_file = d().home() / "payment.txt";
        // The chooser's answer is registered before the click that opens it, so the dialog is
        // answered when it appears.
        ASSERT_OK(d().answer_file_dialogs({"pick:" + raw_file.string()}));
        ASSERT_GOT(details, d().wait_for("button", t("Подробнее")));
        ASSERT_OK(d().click(details));
        ASSERT_OK(d().wait_for("", t("Детали транзакции")));
        ASSERT_OK(d().wait_for("label", txid_.to_display_hex()));
        // The same 281 sat that the Activity line adds to the 0.005 sent.
        ASSERT_OK(d().wait_for("label", t("Комиссия транзакции: 281 sat")));
        ASSERT_OK(d().screenshot("09-details"));
        ASSERT_OK(d().click("button", t("Сохранить raw-транзакцию…")));
        ASSERT_OK(d().wait_for("label", t("Транзакция сохранена")));
        // The saved file must match the chain's transaction byte for byte; a transaction missing
        // at the chain compares as empty bytes.
        EXPECT_EQ(read_bytes(raw_file), d().network().chain().transaction(txid_).value_or(btc::Bytes{}));
        ASSERT_OK(d().key("Escape"));
        // The next phase clicks in the main window, so the details dialog must be gone first.
        ASSERT_OK(d().wait_gone(t("Детали транзакции")));
    }

    // Settings: the theme, whose change the screenshot's colours show.
    void switch_the_theme() {
        ASSERT_OK(d().click("button", t("Настройки")));
        ASSERT_OK(d().click("selectable", t("Внешний вид")));
        ASSERT_OK(d().wait_for("label", t("Тема оформления")));
        std::vector<std::uint32_t> backgrounds;
        for (const char* theme : {"Тёмная", "Светлая"}) {
            ASSERT_OK(d().click("button", t(theme)));
            std::this_thread::sleep_for(1500ms);  // the colours fade over
            // A byte of the untranslated theme name picks the "dark" or "light" ending of the
            // screenshot's name.
            ASSERT_GOT(png, d().screenshot(std::string("10-theme-") + (theme[1] == '\xa2' ? "dark" : "light")));
            // One fixed point of the screenshot is sampled as the background colour of each theme.
            ASSERT_GOT(colour, UserDesktop::pixel(png, 1250, 880));
            backgrounds.push_back(colour);
        }
        ASSERT_EQ(backgrounds.size(), 2u);
        EXPECT_NE(backgrounds[0], backgrounds[1]);
        // With the channel mean, the dark theme must stay under 0x60 (96) and the light one above
        // 0xC0 (192).
        EXPECT_LT(brightness(backgrounds[0]), 0x60) << std::hex << backgrounds[0];
        EXPECT_GT(brightness(backgrounds[1]), 0xC0) << std::hex << backgrounds[1];
    }

    // The language: the screen and the window's title change, and back.
    void switch_the_language_and_back() {
        const std::string title = d().window_title();
        EXPECT_EQ(title, t("Orvane · Bitcoin-кошелёк"));
        // The language is switched only for a moment, so that t() yields the other language's
        // heading, title and button.
        set_ui_language(english() ? ui_language_russian : ui_language_english);
        const std::string other_heading = t("Язык интерфейса");
        const std::string other_title = t("Orvane · Bitcoin-кошелёк");
        // The button that returns to the run's own language, named as it reads in the other
        // language.
        const std::string back_button = t(english() ? "English" : "Русский");
        // Switched back before any click, so every later t() again gives the run's own language.
        set_ui_language(english() ? ui_language_english : ui_language_russian);
        // Clicks the button for the language this run is not in.
        ASSERT_OK(d().click("button", t(english() ? "Русский" : "English")));
        ASSERT_OK(d().wait_for("label", other_heading));
        ASSERT_OK(d().wait_until([&](const ShownFrame&) { return d().window_title() == other_title; },
                                 "the title in the other language"));
        ASSERT_OK(d().screenshot("11-other-language"));
        ASSERT_OK(d().click("button", back_button));
        ASSERT_OK(d().wait_for("label", t("Язык интерфейса")));
        // The title must come back to exactly what it was before the switch.
        ASSERT_OK(d().wait_until([&](const ShownFrame&) { return d().window_title() == title; }, "the title back"));
    }

    // A backup through the file chooser, then a new password.
    void save_a_backup_and_change_the_password() {
        ASSERT_OK(d().click("selectable", t("Хранилище")));
        // The backup is written to the home directory, outside the wallet folder.
        backup_ = d().home() / "backup.orvane";
        // Registered before the click, as with the raw transaction.
        ASSERT_OK(d().answer_file_dialogs({"pick:" + backup_.string()}));
        ASSERT_OK(d().click("button", t("Сохранить резервную копию…")));
        ASSERT_OK(d().wait_for("label", t("Зашифрованная копия сохранена")));
        EXPECT_TRUE(std::filesystem::exists(backup_));
        ASSERT_GOT(current, d().wait_for("text-edit", t("Текущий пароль")));
        ASSERT_OK(d().fill(current, FIRST_PASSWORD));
        ASSERT_GOT(fresh, d().wait_for("text-edit", t("Новый пароль · минимум 12 символов")));
        ASSERT_OK(d().fill(fresh, NEW_PASSWORD));
        ASSERT_GOT(again, d().wait_for("text-edit", t("Повторите новый пароль")));
        ASSERT_OK(d().fill(again, NEW_PASSWORD));
        ASSERT_OK(d().click("button", t("Изменить пароль")));
        // This message is what the backup phase checks: the copy saved above still needs
        // FIRST_PASSWORD.
        ASSERT_OK(d().wait_for("label", t("Пароль изменён. Старые резервные копии остаются со старым паролем.")));
        ASSERT_OK(d().screenshot("12-password-changed"));
    }

    // Ctrl+L locks; the new password opens the wallet again.
    void lock_and_open_with_the_new_password() {
        ASSERT_OK(d().key("ctrl+l"));
        ASSERT_GOT(lock_password, d().wait_for("text-edit", t("Пароль")));
        // The funded balance, 0.01 − 0.00500281 = 0.00499719, must leave the screen, showing the
        // lock hid the wallet.
        ASSERT_OK(d().wait_gone("0.00499719"));
        ASSERT_OK(d().wait_for("text-edit", t("Файл кошелька")));
        ASSERT_OK(d().fill(lock_password, NEW_PASSWORD));
        ASSERT_OK(d().key("Return"));
        ASSERT_OK(d().wait_for("label", t("Обзор кошелька")));
        // The same balance comes back after opening with NEW_PASSWORD.
        ASSERT_OK(d().wait_for("label", "0.00499719"));
        ASSERT_OK(d().screenshot("13-reopened"));
    }

    // The backup opens with the old password, and shows the same money.
    void open_the_backup_with_the_old_password() {
        ASSERT_OK(d().key("ctrl+l"));
        ASSERT_OK(d().answer_file_dialogs({"pick:" + backup_.string()}));
        // The chooser picks the backup, whose path must then appear in the open form's file field.
        ASSERT_OK(d().click("button", t("Выбрать файл…")));
        ASSERT_OK(d().wait_until(
            [&](const ShownFrame& frame) {
                for (const ShownItem& item : frame.items) {
                    // Only the field named "Файл кошелька" (in the run's language) counts; the
                    // wait ends when it holds the backup's path.
                    if (item.kind == "text-edit" && item.name == t("Файл кошелька"))
                        return item.text == backup_.string();
                }
                return false;
            },
            "the backup's path in the form"));
        ASSERT_GOT(backup_password, d().wait_for("text-edit", t("Пароль")));
        ASSERT_OK(d().fill(backup_password, FIRST_PASSWORD));
        ASSERT_OK(d().key("Return"));
        ASSERT_OK(d().wait_for("label", t("Обзор кошелька")));
        ASSERT_OK(d().wait_for("label", "0.00499719"));
        // The file name shown confirms the backup, not the first wallet, is the one open.
        ASSERT_OK(d().wait_for("label", "backup.orvane"));
        // Locks again, so the next phase starts from the open form.
        ASSERT_OK(d().key("ctrl+l"));
    }

    // The same phrase restored into a new file finds the same money.
    void restore_the_phrase_into_a_new_file() {
        ASSERT_OK(d().click("selectable", t("Восстановить")));
        ASSERT_OK(d().click("button", t("Продолжить")));
        ASSERT_GOT(phrase, d().wait_for("text-edit", t("Seed-фраза")));
        std::string all_words;
        // Joins the 24 words with single spaces, with none before the first word.
        for (const std::string& word : words_) all_words += (all_words.empty() ? "" : " ") + word;
        ASSERT_OK(d().fill(phrase, all_words));
        ASSERT_OK(d().screenshot("14-restore"));
        ASSERT_OK(d().click("button", t("Проверить и продолжить")));
        ASSERT_GOT(restore_password, d().wait_for("text-edit", t("Пароль · от 12 символов")));
        ASSERT_OK(d().fill(restore_password, FIRST_PASSWORD));
        ASSERT_GOT(restore_repeat, d().wait_for("text-edit", t("Повторите пароль")));
        ASSERT_OK(d().fill(restore_repeat, FIRST_PASSWORD));
        // The restored wallet gets an explicit name instead of the proposed one, so the later
        // checks can find it on screen and on disk.
        restored_ = wallets() / "restored.orvane";
        ASSERT_GOT(restore_as, d().wait_for("text-edit", t("Сохранить кошелёк")));
        ASSERT_OK(d().fill(restore_as, restored_.string()));
        ASSERT_OK(d().click("button", t("Создать кошелёк")));
        ASSERT_OK(d().wait_for("label", t("Обзор кошелька")));
        ASSERT_OK(d().wait_for("label", "restored.orvane"));
        // The restored wallet must show the same balance as the first wallet after the payment.
        ASSERT_OK(d().wait_for("label", "0.00499719"));
        ASSERT_OK(d().screenshot("15-restored"));
    }

    // The window closed, every wallet file it wrote is there.
    void close_and_find_every_file() {
        // The program must close with exit status 0.
        EXPECT_EQ(d().close_program(), 0);
        // All three wallet files written during the journey must exist on disk after the program
        // exits.
        for (const auto& file : {first_wallet_, backup_, restored_}) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }

    // Set in SetUp. It stays empty when the test is skipped, and d() must not be used then.
    std::unique_ptr<UserDesktop> desktop_;
    // What the phases leave for the later ones.
    std::vector<std::string> words_;
    // Set by the create phase and checked again at the end.
    std::filesystem::path first_wallet_;
    // Set from the QR code, then funded by get_paid_and_refresh.
    std::string address_;
    // Zero until find_the_payment_in_activity reads the payment's txid from the chain.
    btc::Hash256 txid_{};
    // Set by the backup phase and opened in open_the_backup_with_the_old_password.
    std::filesystem::path backup_;
    // Set by the restore phase and checked when the program has closed.
    std::filesystem::path restored_;
};

// Each phase is wrapped so the first fatal failure stops the journey, since the later phases rely
// on what the earlier ones left in the fixture. The last phase is not wrapped because nothing
// follows it.
TEST_P(Journey, FromTheFirstStartToARestoredWallet) {
    ASSERT_NO_FATAL_FAILURE(start_for_the_first_time());
    ASSERT_NO_FATAL_FAILURE(create_the_wallet_and_check_the_words());
    ASSERT_NO_FATAL_FAILURE(see_the_empty_wallet());
    ASSERT_NO_FATAL_FAILURE(receive_and_read_the_qr_code());
    ASSERT_NO_FATAL_FAILURE(get_paid_and_refresh());
    ASSERT_NO_FATAL_FAILURE(send_half_through_the_review());
    ASSERT_NO_FATAL_FAILURE(find_the_payment_in_activity());
    ASSERT_NO_FATAL_FAILURE(read_the_details_and_save_the_raw_transaction());
    ASSERT_NO_FATAL_FAILURE(switch_the_theme());
    ASSERT_NO_FATAL_FAILURE(switch_the_language_and_back());
    ASSERT_NO_FATAL_FAILURE(save_a_backup_and_change_the_password());
    ASSERT_NO_FATAL_FAILURE(lock_and_open_with_the_new_password());
    ASSERT_NO_FATAL_FAILURE(open_the_backup_with_the_old_password());
    ASSERT_NO_FATAL_FAILURE(restore_the_phrase_into_a_new_file());
    close_and_find_every_file();
}

// Runs the whole journey once per language; language_name gives each run its "ru" or "en" name
// suffix.
INSTANTIATE_TEST_SUITE_P(Languages, Journey, ::testing::Values(RUSSIAN, ENGLISH), language_name);

}  // namespace
}  // namespace orvane
