// The keyboard alone, with no pointer event at all: a new wallet through
// every step, locked, opened again, funded, and a payment taken to its
// review. Tab and Shift+Tab move the focus, Space and Enter press; every
// stop the focus makes must be a widget the user can see.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "journey.hpp"
#include "orvane/btc/address.hpp"
#include "step_asserts.hpp"

namespace orvane {
namespace {

constexpr std::string_view PASSWORD = "keyboard journey password";
constexpr int MAX_TABS = 80;

std::optional<ShownItem> focused_item(const ShownFrame& frame) {
    for (const ShownItem& item : frame.items) {
        if (item.focused) return item;
    }
    return std::nullopt;
}

// The same widget: a text field by its name (what it holds changes while
// the user types), any other by what it shows.
bool same_item(const ShownItem& a, const ShownItem& b) {
    if (a.kind != b.kind || a.name != b.name || a.scope != b.scope) return false;
    return a.kind == "text-edit" || a.text == b.text;
}

class KeyboardJourney : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import", "dbus-daemon"}) {
            if (!testing::ChildProcess::find_program(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        auto desktop = UserDesktop::start({.name = "keyboard", .screenshot_dir = ORVANE_SCREENSHOT_DIR});
        ASSERT_TRUE(desktop) << desktop.error().text();
        desktop_ = std::move(*desktop);
    }

    UserDesktop& d() { return *desktop_; }

    // A screenshot once the frame just published has reached the screen.
    [[nodiscard]] Result<void> shot(std::string_view name) {
        std::this_thread::sleep_for(500ms);
        auto png = d().screenshot(name);
        if (!png) return fail(png.error());
        return {};
    }

    // Presses Tab (or Shift+Tab) until the focus rests on the item of `kind`
    // that shows `text`; each stop on the way must lie inside the window.
    [[nodiscard]] Result<ShownItem> tab_to(std::string_view kind, std::string_view text, bool back = false) {
        std::optional<ShownItem> before = focused_item(d().frame());
        for (int i = 0; i < MAX_TABS; ++i) {
            if (auto pressed = d().key(back ? "shift+Tab" : "Tab"); !pressed) return fail(pressed.error());
            auto moved = d().wait_until(
                [&](const ShownFrame& frame) {
                    auto now = focused_item(frame);
                    return now && (!before || !same_item(*now, *before));
                },
                "the focus to move", 20s);
            if (!moved) return fail(moved.error());
            ShownItem now = *focused_item(*moved);
            if (!(now.left >= 0 && now.top >= 0 && now.right <= moved->width && now.bottom <= moved->height)) {
                return fail("the focus landed on a widget outside the window: " + now.kind + " '" + now.text + "' '" +
                            now.name + "' at " + std::to_string(now.top) + ".." + std::to_string(now.bottom));
            }
            if (now.kind == kind && testing::shows(now, text)) return now;
            before = now;
        }
        return fail("Tab never reached " + std::string(kind) + " '" + std::string(text) + "'");
    }

    // Tabs to the widget and presses it with `key` ("space" or "Return").
    [[nodiscard]] Result<void> press(std::string_view kind, std::string_view text, std::string_view key) {
        auto reached = tab_to(kind, text);
        if (!reached) return fail(reached.error());
        return d().key(key);
    }

    // Tabs to the text field and types into it.
    [[nodiscard]] Result<void> type_into(std::string_view field, std::string_view text) {
        auto reached = tab_to("text-edit", field);
        if (!reached) return fail(reached.error());
        return d().type(text);
    }

    std::unique_ptr<UserDesktop> desktop_;
};

TEST_F(KeyboardJourney, CreateLockOpenAndReviewAPaymentWithTheKeyboardOnly) {
    ASSERT_OK(d().start_program());
    ASSERT_OK(d().wait_for("text-edit", "Файл кошелька"));

    // Create: the mode, the phrase shown and read, the three words, the password.
    ASSERT_OK(press("selectable", "Создать", "space"));
    ASSERT_OK(d().wait_for("label", "01   Сохраните seed-фразу"));
    ASSERT_OK(press("button", "Продолжить", "Return"));
    ASSERT_OK(press("checkbox", "Показать seed-фразу", "space"));
    ASSERT_GOT(shown, d().wait_until(shows_the_24_words, "the 24 words"));
    std::vector<std::string> words;
    for (const ShownItem& item : shown.items) {
        if (item.scope.ends_with("seed-words")) words.push_back(item.text.substr(item.text.find_last_of(' ') + 1));
    }
    ASSERT_EQ(words.size(), 24u);
    ASSERT_OK(shot("01-focused-checkbox"));
    // Back and forth: Shift+Tab leaves the box, Tab returns to it.
    ASSERT_GOT(before_box, tab_to("button", "← Назад", true));
    ASSERT_OK(tab_to("checkbox", "Показать seed-фразу"));
    ASSERT_OK(press("button", "Я записал все слова", "Return"));

    ASSERT_GOT(check, d().wait_until(asks_for_three_words, "three word fields"));
    for (const ShownItem& field : check.items) {
        if (field.kind != "text-edit") continue;
        int number = std::stoi(field.name.substr(std::string_view("Слово №").size()));
        ASSERT_OK(type_into(field.name, words[static_cast<std::size_t>(number - 1)]));
    }
    ASSERT_OK(press("button", "Продолжить", "Return"));
    ASSERT_OK(type_into("Пароль · от 12 символов", PASSWORD));
    ASSERT_OK(type_into("Повторите пароль", PASSWORD));
    ASSERT_OK(shot("02-password-step"));
    ASSERT_OK(press("button", "Создать кошелёк", "Return"));
    ASSERT_OK(d().wait_for("label", "Обзор кошелька"));
    // The first refresh is over. Its toast is no sign of that: the fee
    // request that follows it may replace the toast before a frame is read.
    ASSERT_OK(d().wait_for("button", "●  Синхронизирован"));

    // Lock from the side bar, open again with the password and Enter.
    ASSERT_GOT(lock, tab_to("button", "Заблокировать"));
    ASSERT_OK(shot("03-focused-lock"));
    ASSERT_OK(d().key("Return"));
    ASSERT_OK(d().wait_for("label", "Кошелёк заблокирован"));
    ASSERT_OK(type_into("Пароль", PASSWORD));
    ASSERT_OK(d().key("Return"));
    ASSERT_OK(d().wait_for("label", "Обзор кошелька"));
    ASSERT_OK(d().wait_for("button", "●  Синхронизирован"));

    // Receive shows the address the chain then pays; a refresh shows it.
    ASSERT_OK(press("button", "Получить", "Return"));
    ASSERT_GOT(receive, d().wait_until(
                            [](const ShownFrame& frame) {
                                for (const ShownItem& item : frame.items) {
                                    if (item.kind == "label" && item.text.starts_with("bc1q")) return true;
                                }
                                return false;
                            },
                            "the receive address"));
    std::string address;
    for (const ShownItem& item : receive.items) {
        if (item.kind == "label" && item.text.starts_with("bc1q")) address = item.text;
    }
    ASSERT_GOT(parsed, btc::Address::parse(address));
    d().network().chain().fund(parsed.script_pubkey(), 1'000'000);
    d().network().chain().mine();
    ASSERT_OK(press("button", "Обзор", "Return"));
    ASSERT_OK(press("button", "Обновить баланс", "space"));
    ASSERT_OK(d().wait_for("label", "0.01000000"));

    // Send: recipient, amount, and the review.
    ASSERT_OK(press("button", "Отправить", "Return"));
    ASSERT_OK(d().wait_for("label", "Отправить Bitcoin"));
    ASSERT_OK(type_into("Адрес получателя или bitcoin: ссылка", FOREIGN_ADDRESS));
    ASSERT_OK(type_into("Сумма", "0.005"));
    ASSERT_OK(press("button", "Продолжить к проверке", "Return"));
    ASSERT_OK(d().wait_for("label", "ПРОВЕРКА ПЕРЕВОДА"));
    ASSERT_OK(press("checkbox", "Адрес, сумма и комиссия проверены", "space"));
    ASSERT_GOT(sign, tab_to("button", "Подписать и отправить"));
    EXPECT_TRUE(sign.enabled);
    ASSERT_OK(shot("04-review-focused-sign"));
}

}  // namespace
}  // namespace orvane
