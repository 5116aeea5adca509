// The hardware-wallet card on the real application, against the fake hwi.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chrome_fixture.hpp"
#include "fake_portal/test_portal.hpp"
#include "main/device_search.hpp"
#include "main/entry_actions.hpp"
#include "screens/hardware_card.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ChromeTest;

// The card's controls are looked up by their Russian text. The device lines are the fake tool's
// listing, tab-separated as type, path, fingerprint and an optional model. The two labels are how
// the chooser names those lines.
constexpr std::string_view SEARCH = "Найти подключённое устройство";
constexpr std::string_view CONNECT = "Подключить и сверить отпечаток";
constexpr std::string_view CREATE = "Создать watch-only кошелёк";
constexpr std::string_view PASSWORD_FIELD = "Пароль для зашифрованного файла · от 12 символов";
// This line has no model field, so its label falls back to the type, as LEDGER_LABEL shows.
// TREZOR_LINE's fourth field gives its label the model name instead.
constexpr std::string_view LEDGER_LINE = "ledger\tusb:1-1\t1a2b3c4d\n";
constexpr std::string_view TREZOR_LINE = "trezor\twebusb:002:5\t73C5DA0A\tTrezor T\n";
constexpr std::string_view LEDGER_LABEL = "ledger · 1a2b3c4d";
constexpr std::string_view TREZOR_LABEL = "Trezor T · 73C5DA0A";

// Each test starts from the fixture's application with the hardware card open. The window is tall
// enough that no control needs scrolling to be clicked.
class HardwareTest : public ChromeTest {
protected:
    HardwareTest() {
        // The whole card fits on screen, so every control can be clicked.
        h.set_screen({1320, 1700});
        // Resetting the entry flow to hardware mode clears any earlier onboarding state. The steps
        // that follow put the card on screen before a test clicks.
        reset_entry_flow(*app, OnboardingMode::Hardware);
        h.step(3);
    }

    // Writes the listing the fake tool will report, truncating any earlier one, and points the
    // tool at it through the environment. It must run before the search whose answer it is meant
    // to shape. Binary mode keeps each "\n" as written.
    void connect(std::string_view lines) {
        std::ofstream(dir_ / "devices", std::ios::binary | std::ios::trunc) << lines;
        ::setenv("ORVANE_FAKE_HWI_DEVICES", (dir_ / "devices").c_str(), 1);
    }
    // Later runs of the tool append their arguments to this file, which tool_runs reads back. Runs
    // made before this call are not logged.
    void log_arguments() { ::setenv("ORVANE_FAKE_HWI_ARGV_LOG", (dir_ / "argv").c_str(), 1); }
    // The arguments of every run of the tool so far, each run joined by spaces.
    std::vector<std::string> tool_runs() {
        // The log is a sequence of NUL-terminated fields. Each run opens with its argument count
        // in decimal, followed by that many arguments. For example, "2\0-t\0x\0" yields one run,
        // "-t x".
        std::vector<std::string> runs;
        std::string log = testing::read_text(dir_ / "argv");
        std::size_t pos = 0;
        while (pos < log.size()) {
            std::size_t end = log.find('\0', pos);
            int count = std::stoi(log.substr(pos, end - pos));
            pos = end + 1;
            std::string run;
            for (int i = 0; i < count; ++i) {
                end = log.find('\0', pos);
                // A space goes before every argument but the first, so a run with one argument has
                // no separator.
                run += (i ? " " : "") + log.substr(pos, end - pos);
                pos = end + 1;
            }
            runs.push_back(run);
        }
        return runs;
    }

    // Clicks the search button and lets the tool's run on its worker end.
    void search() {
        h.click(SEARCH);
        // The search runs on a worker, so the click returns at once. Polling stops only when the
        // running flag drops, and the extra frame then draws the answer for h.has and chooser.
        ASSERT_TRUE(run_until([&] { return !device_search_running(*app); })) << "the search did not end";
        h.frame_now();
    }

    void search_ends_within(std::chrono::seconds limit) {
        // The same wait with an explicit time limit, for tool modes that answer slowly or never.
        ASSERT_TRUE(run_until([&] { return !device_search_running(*app); }, limit)) << "the search did not end";
        h.frame_now();
    }

    // This is null whenever no device list is shown: before any search, after an empty answer, and
    // once a device is confirmed.
    const gui::ItemRecord* chooser() { return h.find(gui::ItemKind::ComboBox, "Устройство"); }
    void choose(std::string_view label) {
        h.click(gui::ItemKind::ComboBox, "Устройство");
        h.click(gui::ItemKind::Selectable, label);
        // The step lets the selection reach app->selected_device and the combo's shown text.
        h.step();
    }
    // Searches, picks the trezor and lets the key request finish.
    void confirm_trezor() {
        // Builds the starting state for tests of the confirmed section: two devices found, the
        // second chosen, and its key request finished, so device_account is set.
        connect(std::string(LEDGER_LINE) + std::string(TREZOR_LINE));
        search();
        choose(TREZOR_LABEL);
        h.click(CONNECT);
        finish(JobKind::RequestXpub);
        h.step();
        ASSERT_TRUE(app->device_account.has_value()) << app->error_message;
    }
    void fill(std::string_view password, std::string_view repeat) {
        // The secrets are set directly rather than typed. The frame then draws the fields with
        // them.
        app->password = SecretBuffer::from(password);
        app->password_repeat = SecretBuffer::from(repeat);
        h.frame_now();
    }
    // An empty string means no error is shown anywhere. Once a message is set, the error box's
    // text is what gets compared.
    std::string error_text() { return h.has("error-box") || !app->error_message.empty() ? h.text_of("error-box") : ""; }
};

TEST_F(HardwareTest, TwoDevicesTheSecondChosenItsAccountReadAndAWatchOnlyWalletCreated) {
    EXPECT_TRUE(h.has("← Назад"));
    EXPECT_TRUE(h.has("LEDGER · TREZOR"));
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_FALSE(h.has(CREATE));
    log_arguments();
    connect(std::string(LEDGER_LINE) + std::string(TREZOR_LINE));

    // This is the first run of the tool. It selects the first device, whose label comes from its
    // type because it has no model.
    search();
    ASSERT_EQ(app->devices.size(), 2u) << app->error_message;
    ASSERT_NE(chooser(), nullptr) << h.describe();
    EXPECT_EQ(chooser()->text, LEDGER_LABEL) << "the first is selected; a device without model shows its type";
    choose(TREZOR_LABEL);
    EXPECT_EQ(app->selected_device, 1u);
    EXPECT_EQ(chooser()->text, TREZOR_LABEL);
    // A second enumeration, which is also the second logged run. It resets the selection to index
    // 0 even though the trezor was chosen.
    search();
    EXPECT_EQ(app->selected_device, 0u) << "every search selects the first again";
    EXPECT_EQ(chooser()->text, LEDGER_LABEL);
    choose(TREZOR_LABEL);

    // Workers are held so the state between the click and the job's start can be drawn and
    // checked.
    testing::Gate& workers = hold_workers();
    h.click(CONNECT);
    ASSERT_EQ(app->running_job, JobKind::RequestXpub);
    h.frame_now();
    EXPECT_FALSE(h.has(SEARCH)) << "the busy screen stands in the card's place";
    workers.open();
    finish(JobKind::RequestXpub);
    h.step();
    ASSERT_TRUE(app->device_account.has_value()) << app->error_message;
    EXPECT_EQ(app->device_account->device_type, "trezor");
    // The tool listed this fingerprint in upper case; the account stores it in lower case.
    EXPECT_EQ(app->device_account->fingerprint, "73c5da0a");
    std::vector<std::string> runs = tool_runs();
    // Two searches plus one key request give three runs. The request is the last one, so it sits
    // at index 2.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2], "--chain main -t trezor -d webusb:002:5 getxpub m/84h/0h/0h") << "the chosen device is asked";
    EXPECT_TRUE(h.has("Устройство подтверждено. Задайте пароль для файла кошелька."));
    const gui::ItemRecord& chip = h.item("ПУБЛИЧНЫЙ КЛЮЧ ПОЛУЧЕН");
    EXPECT_EQ(chip.text_color, app->palette.success);
    EXPECT_EQ(chooser(), nullptr) << "the chooser gives way to the confirmed section";
    // Another search after confirmation must not bring the chooser back in place of the confirmed
    // section.
    search();
    EXPECT_TRUE(h.has(CREATE)) << "a new search keeps the confirmed section";

    // The card's checks, each in its turn; none clears an input.
    std::filesystem::path taken = wallet_path("taken.orvane");
    // The file exists so that the existence check has something to find.
    std::ofstream(taken) << "x";
    struct Check {
        std::string_view password;
        std::string_view repeat;
        std::string path;
        std::string_view message;
    };
    // The path stays on the taken file in every row, so each row shows which check comes first.
    // The first row also mismatches, yet it reports length: "пароль12345" has 11 characters but 17
    // UTF-8 bytes, so length is counted in characters. The second row fails only on the mismatch.
    // "пароль123456" has 12 characters and matches, so only the existing file stops it.
    const Check checks[] = {
        {"пароль12345", "another password", taken.string(), "Пароль должен содержать минимум 12 символов"},
        {"long enough password", "another password", taken.string(), "Пароли не совпадают"},
        {"пароль123456", "пароль123456", taken.string(), HARDWARE_FILE_EXISTS_MESSAGE},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(std::string(c.message));
        app->prefs.path = c.path;
        fill(c.password, c.repeat);
        h.click(CREATE);
        EXPECT_EQ(app->error_message, c.message);
        EXPECT_EQ(error_text(), c.message);
        EXPECT_EQ(app->password.view(), c.password);
        EXPECT_EQ(app->password_repeat.view(), c.repeat);
        // No failed check may start a job.
        EXPECT_FALSE(app->running_job.has_value());
    }

    std::filesystem::path created = wallet_path("hardware.orvane");
    app->prefs.path = created.string();
    fill(testing::APP_PASSWORD, testing::APP_PASSWORD);
    // Holding the workers shows that the secrets are already gone at the moment of the click. The
    // password is moved into the job and the repeat is wiped, not merely left for the job to
    // clear.
    testing::Gate& creating = hold_workers();
    h.click(CREATE);
    EXPECT_EQ(app->running_job, JobKind::CreateHardware);
    EXPECT_TRUE(app->password.empty()) << "moved into the job";
    EXPECT_TRUE(test::wiped(app->password_repeat));
    creating.open();
    finish(JobKind::CreateHardware);
    ASSERT_TRUE(app->view.has_value()) << app->error_message;
    // Finishing the remaining jobs is what gives the application its session.
    finish_all_jobs();
    ASSERT_TRUE(app->session.has_value());
    const Vault& vault = app->session->vault;
    // A watch-only vault keeps no mnemonic, only the device's type and fingerprint.
    EXPECT_TRUE(vault.mnemonic.empty()) << "watch-only";
    EXPECT_EQ(vault.hardware_type, "trezor");
    EXPECT_EQ(vault.hardware_fingerprint, "73c5da0a");
    EXPECT_EQ(vault.settings.gap, DEFAULT_GAP);
    EXPECT_TRUE(std::filesystem::exists(created));
}

TEST_F(HardwareTest, AFailedCreateLeavesTheCardWithTheErrorAndAnEmptyPasswordField) {
    confirm_trezor();
    // A regular file is used as the parent folder, so writing the wallet fails inside the job
    // rather than at the card's checks.
    std::ofstream(wallet_path("blocker")) << "a file, not a folder";
    app->prefs.path = (wallet_path("blocker") / "w.orvane").string();
    fill(testing::APP_PASSWORD, testing::APP_PASSWORD);
    h.click(CREATE);
    // The secrets are cleared at the click, before the failure is known, so the card returns with
    // an empty password field.
    EXPECT_TRUE(app->password.empty());
    EXPECT_TRUE(test::wiped(app->password_repeat));
    finish(JobKind::CreateHardware);
    h.step();
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->error_message.empty());
    EXPECT_TRUE(h.has(CREATE)) << "the card as it was";
    EXPECT_TRUE(app->device_account.has_value());
}

TEST_F(HardwareTest, ChangeLocationAsksWhereToSaveAndKeepsThePick) {
    confirm_trezor();
    std::filesystem::path chosen = wallet_path("chosen.orvane");
    testing::TestPortal portal;
    // The portal answers the save dialog with a scripted pick of this path.
    ASSERT_NO_FATAL_FAILURE(portal.start({"pick:" + chosen.string()}));

    h.click("Изменить расположение…");
    // The dialog's reply is handled here; the step then draws the field with the new path.
    finish_file_dialog();
    h.step();
    EXPECT_EQ(app->prefs.path, chosen.string());
    auto calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().method, "SaveFile");
    EXPECT_EQ(h.item(gui::ItemKind::TextEdit, "Файл кошелька").text, chosen.string()) << "the field shows the pick";
}

TEST_F(HardwareTest, BackReturnsToTheOpenFormWithNothingKept) {
    confirm_trezor();
    fill("typed password", "typed password");
    h.click("← Назад");
    EXPECT_EQ(app->mode, OnboardingMode::Open);
    EXPECT_TRUE(app->devices.empty());
    EXPECT_FALSE(app->device_account.has_value());
    EXPECT_EQ(app->selected_device, 0u);
    // Both secrets are checked as wiped, not only emptied.
    EXPECT_TRUE(test::wiped(app->password));
    EXPECT_TRUE(test::wiped(app->password_repeat));
    EXPECT_FALSE(h.has(SEARCH));
    EXPECT_TRUE(h.has("Открыть кошелёк"));
}

TEST_F(HardwareTest, SearchResultsReplaceTheListOnlyWhenTheToolAnswers) {
    connect(LEDGER_LINE);
    search();
    ASSERT_EQ(app->devices.size(), 1u);
    EXPECT_TRUE(app->error_message.empty());

    ::setenv("ORVANE_FAKE_HWI_MODE", "malformed", 1);
    search();
    EXPECT_EQ(app->devices.size(), 1u) << "a failed search keeps the list";
    EXPECT_TRUE(app->error_message.starts_with("HWI вернул некорректный ответ: ")) << app->error_message;
    EXPECT_NE(chooser(), nullptr);

    ::unsetenv("ORVANE_FAKE_HWI_MODE");
    // The tool answers, but with a type the card does not support. That answer does replace the
    // list, leaving it empty and showing NO_DEVICE_MESSAGE.
    connect("bitbox02\tusb:9\t00000000\n");  // no supported device
    search();
    EXPECT_TRUE(app->devices.empty());
    EXPECT_EQ(app->error_message, NO_DEVICE_MESSAGE);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(error_text(), NO_DEVICE_MESSAGE);
}

TEST_F(HardwareTest, AFailingToolShowsItsWholeErrorChainTranslated) {
    struct Case {
        std::string_view name;
        std::string_view mode;  // empty: no tool on PATH at all
        std::string_view russian_start;
        std::string_view english_start;
    };
    const Case cases[] = {
        {"missing", "", "Не найден HWI. Положите официальный HWI рядом с приложением.: ", "HWI"},
        {"malformed", "malformed", "HWI вернул некорректный ответ: ", "HWI returned an invalid response: "},
        {"missing-fingerprint", "missing-fingerprint",
         "HWI вернул список устройств неожиданного формата: ", "HWI returned a device list"},
        {"error", "error", "HWI: Device is locked; enter the PIN first", "HWI: Device is locked"},
    };
    // The listing is written once and serves every case; the mode alone decides how the tool
    // fails.
    connect(LEDGER_LINE);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // A PATH holding only this empty folder means no tool can be found.
        std::filesystem::path empty_bin = dir_ / "empty-bin";
        std::filesystem::create_directories(empty_bin);
        if (c.mode.empty()) {
            testing::EnvironmentScope::set("PATH", empty_bin.string());
        } else {
            // PATH is restored to the fake tool's folder for each case, because the missing case
            // left it empty.
            testing::EnvironmentScope::set("PATH", std::string(ORVANE_FAKE_HWI_DIR));
            ::setenv("ORVANE_FAKE_HWI_MODE", std::string(c.mode).c_str(), 1);
        }
        // Each case starts in the Russian interface, as its first check expects.
        set_language(*app, false);
        h.frame_now();
        search();
        EXPECT_TRUE(app->error_message.starts_with(c.russian_start)) << app->error_message;
        EXPECT_EQ(error_text(), app->error_message);
        // The language changes after the error was stored. The whole chain must still be shown in
        // English, with no Cyrillic left anywhere on screen.
        english();
        std::string shown = error_text();
        EXPECT_TRUE(shown.starts_with(c.english_start)) << shown;
        EXPECT_FALSE(has_cyrillic(shown)) << shown;
        EXPECT_TRUE(cyrillic_texts().empty()) << cyrillic_texts();
        // Clearing the message keeps error_text from seeing the previous case's error.
        app->error_message.clear();
    }
}

TEST_F(HardwareTest, AToolThatNeverAnswersLeavesTheWindowDrawingUntilTheCoreGivesUp) {
    for (std::string_view mode : {"hang", "hang-in-child"}) {
        SCOPED_TRACE(std::string(mode));
        ::setenv("ORVANE_FAKE_HWI_MODE", std::string(mode).c_str(), 1);
        h.click(SEARCH);
        // The click returning while the search still runs shows that the tool's wait is off the
        // drawing thread.
        ASSERT_TRUE(device_search_running(*app)) << "the click returned before the tool did";
        h.step(3);
        EXPECT_FALSE(h.items(gui::ItemKind::Spinner).empty()) << h.describe();
        EXPECT_FALSE(h.item(SEARCH).enabled) << "one search at a time";
        // The wait allows the core's enumeration limit, rounded to seconds, plus 30 s of margin.
        search_ends_within(std::chrono::duration_cast<std::chrono::seconds>(HWI_ENUMERATE_TIME_LIMIT) + 30s);
        EXPECT_EQ(app->error_message, "HWI не ответил за 20 с. Проверьте подключение и состояние устройства.");
        EXPECT_EQ(error_text(), app->error_message);
        EXPECT_TRUE(app->devices.empty());
        EXPECT_TRUE(h.items(gui::ItemKind::Spinner).empty());
        EXPECT_TRUE(h.item(SEARCH).enabled);
        app->error_message.clear();
    }
}

TEST_F(HardwareTest, ASlowToolKeepsTheCardBusyAndGivesTheSameResult) {
    connect(std::string(LEDGER_LINE) + std::string(TREZOR_LINE));
    ::setenv("ORVANE_FAKE_HWI_DELAY_MS", "1500", 1);
    // With a 1500 ms delay, the two steps that follow fall inside the tool's run.
    h.click(SEARCH);
    h.step(2);
    EXPECT_TRUE(device_search_running(*app));
    EXPECT_FALSE(h.items(gui::ItemKind::Spinner).empty()) << h.describe();
    EXPECT_FALSE(h.item(SEARCH).enabled);
    search_ends_within(60s);
    ::unsetenv("ORVANE_FAKE_HWI_DELAY_MS");
    ASSERT_EQ(app->devices.size(), 2u) << app->error_message;
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_EQ(app->selected_device, 0u);
    EXPECT_EQ(chooser()->text, LEDGER_LABEL);
    EXPECT_TRUE(h.items(gui::ItemKind::Spinner).empty());

    // With a list shown, a new search leaves the list but not its button usable.
    ::setenv("ORVANE_FAKE_HWI_DELAY_MS", "1500", 1);
    h.click(SEARCH);
    h.step(2);
    // The connect button is disabled because its target list may be replaced when the answer
    // arrives.
    EXPECT_FALSE(h.item(CONNECT).enabled) << "the list is about to be replaced";
    search_ends_within(60s);
    ::unsetenv("ORVANE_FAKE_HWI_DELAY_MS");
    EXPECT_TRUE(h.item(CONNECT).enabled);
}

TEST_F(HardwareTest, AnAnswerAfterTheUserLeftTheCardChangesNothing) {
    connect(LEDGER_LINE);
    ::setenv("ORVANE_FAKE_HWI_DELAY_MS", "1500", 1);
    struct Leave {
        const char* what;
        std::function<void()> act;
    };
    // Both ways out leave the card while the search is still running: the back button, and Ctrl+L,
    // which locks.
    const Leave leaves[] = {
        {"back", [&] { h.click("← Назад"); }},
        {"lock", [&] { h.press(gui::Key::L, {.ctrl = true}); }},
    };
    for (const Leave& leave : leaves) {
        SCOPED_TRACE(leave.what);
        reset_entry_flow(*app, OnboardingMode::Hardware);
        h.step();
        h.click(SEARCH);
        ASSERT_TRUE(device_search_running(*app));
        leave.act();
        // The mode changes at once; it does not wait for the tool to finish.
        EXPECT_EQ(app->mode, OnboardingMode::Open);
        search_ends_within(60s);
        EXPECT_TRUE(app->devices.empty()) << "the answer is dropped";
        EXPECT_TRUE(app->error_message.empty()) << app->error_message;
        reset_entry_flow(*app, OnboardingMode::Hardware);
        h.step();
        // The dropped search must not keep the search button disabled on a fresh card.
        EXPECT_TRUE(h.item(SEARCH).enabled);
    }
    ::unsetenv("ORVANE_FAKE_HWI_DELAY_MS");
}

TEST_F(HardwareTest, AThousandDevicesAreListedAndChosenFrom) {
    // The first one names itself at absurd length; its label stays short.
    std::string lines = "trezor\tusb:x\t" + std::string(300'000, 'f') + "\t" + std::string(300'000, 'm') + "\n";
    // Devices 1 to 999 alternate between ledger (odd i) and trezor (even i). Each has an
    // eight-hex-digit fingerprint, and a model only when i is not divisible by 3.
    for (int i = 1; i < 1000; ++i) {
        char fingerprint[9];
        std::snprintf(fingerprint, sizeof fingerprint, "%08x", i);
        lines += std::string(i % 2 ? "ledger" : "trezor") + "\tusb:" + std::to_string(i) + "\t" + fingerprint +
                 (i % 3 ? "\tmodel " + std::to_string(i) : "") + "\n";
    }
    connect(lines);
    search();
    ASSERT_EQ(app->devices.size(), 1000u) << app->error_message;
    EXPECT_LT(chooser()->text.size(), 250u);
    // The label starts from the model, cut to under 250 characters.
    EXPECT_TRUE(chooser()->text.starts_with("mmmm")) << chooser()->text;
    h.click(gui::ItemKind::ComboBox, "Устройство");
    h.step();
    EXPECT_GT(h.items(gui::ItemKind::Selectable).size(), 1u);
    // For i = 1: odd, so ledger; 1 % 3 = 1, so it has "model 1"; its fingerprint is "00000001".
    h.click(gui::ItemKind::Selectable, "model 1 · 00000001");
    h.step();
    EXPECT_EQ(app->selected_device, 1u);
    // Index 5000 is past the end, so the last device, i = 999, is used. 999 is odd, so it is a
    // ledger. 999 % 3 = 0, so it has no model and its label falls back to the type. 999 = 0x3e7
    // gives the fingerprint "000003e7".
    app->selected_device = 5000;  // out of range: the last device is shown and asked
    h.frame_now();
    EXPECT_EQ(chooser()->text, "ledger · 000003e7");
}

TEST_F(HardwareTest, EnglishCardShowsNoCyrillicInAnyState) {
    english();
    auto expect_english = [&](std::string_view state) {
        h.frame_now();
        EXPECT_TRUE(cyrillic_texts().empty()) << state << ":\n" << cyrillic_texts();
    };
    expect_english("start");
    EXPECT_TRUE(h.has("Find connected device"));
    connect(std::string(LEDGER_LINE) + std::string(TREZOR_LINE));
    h.click("Find connected device");
    ASSERT_TRUE(run_until([&] { return !device_search_running(*app); }));
    expect_english("searched");
    expect_english("devices");
    // The combo is still found by its Russian label, while the name it shows is in English.
    EXPECT_EQ(h.item(gui::ItemKind::ComboBox, "Устройство").name, "Device");
    h.click("Connect and verify fingerprint");
    h.frame_now();
    expect_english("busy");
    finish(JobKind::RequestXpub);
    expect_english("confirmed");
    EXPECT_TRUE(h.has("Device confirmed. Set a password for the wallet file."));
    // No password has been set, so the length check is the first to fail.
    h.click("Create watch-only wallet");
    expect_english("error");
    EXPECT_EQ(error_text(), "Password must contain at least 12 characters");
}

}  // namespace
}  // namespace orvane
