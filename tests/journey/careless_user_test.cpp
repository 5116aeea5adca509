// A careless user against the real program: everything clicked twice, junk
// typed and pasted into every field, the window squeezed to its minimum, the
// theme and the language flipped while a job runs. The program must go on
// answering, and neither the wallet file nor a queued payment may be lost.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/creation.hpp"
#include "core/session.hpp"
#include "journey.hpp"
#include "main/prefs.hpp"
#include "orvane/utf8.hpp"
#include "step_asserts.hpp"
#include "test_gate.hpp"
#include "test_seed.hpp"
#include "texts/pair_entries.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

namespace orvane {
namespace {

using testing::Gate;

constexpr std::string_view PASSWORD = "careless user password";
constexpr std::uint64_t FUNDS_SAT = 1'000'000;
// What the program's text fields keep at most.
constexpr std::size_t FIELD_MAX_BYTES = 64 * 1024;
// Enough for the slowest step (an open with its Argon2id and first refresh) on a loaded machine.
constexpr auto SCREEN_LIMIT = 90s;
// Between two steps of the careless user: the program has a frame to react,
// and what it then shows is what the next step waits for or looks up.
constexpr auto SETTLE = 150ms;

// Seconds since the test program started, for the log.
std::string now_text() {
    static const auto start = std::chrono::steady_clock::now();
    return std::to_string(
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
               1000.0) +
           " s";
}

bool english_run(const std::string& lang) { return lang.starts_with("en"); }

// ---- the program's own texts -------------------------------------------------

// Every fixed text in one language.
std::set<std::string> program_texts(bool english) {
    std::set<std::string> texts;
    for (const TextPair& pair : pair_entries) texts.emplace(english ? pair.english : pair.russian);
    return texts;
}

// ---- what is on screen ---------------------------------------------------------

bool shows(const ShownFrame& frame, std::string_view text) { return find_item(frame, "", text).has_value(); }

// The wallet tab the navigation shows as picked, by its name.
std::string picked_tab(const ShownFrame& frame) {
    for (const ShownItem& item : frame.items) {
        if (item.scope == "navigation" && item.selected) return item.name;
    }
    return "";
}

// The program still runs, still draws, and its window is titled in the language in force.
void expect_alive(UserDesktop& d, std::string_view where) {
    ASSERT_TRUE(d.program_running()) << where << ": the program ended\n" << d.program_stderr();
    auto drawn = d.wait_until([](const ShownFrame& f) { return !f.items.empty(); }, "a frame with items", 30s);
    ASSERT_TRUE(drawn) << where << ": " << drawn.error().text();
    EXPECT_EQ(d.window_title(), tr("Orvane · Bitcoin-кошелёк")) << where;
}

// ---- a desktop with a funded wallet ---------------------------------------------

struct Setup {
    std::string name;
    std::string lang = "ru_RU.UTF-8";
    std::chrono::milliseconds server_timeout = 3000ms;
};

struct Careless {
    std::unique_ptr<UserDesktop> d;
    std::filesystem::path wallet;
    std::string lang;
};

// A desktop whose open form shows a seed wallet of the test phrase, funded
// and mined, in the run's language, with the servers giving fee estimates.
Careless prepare(const Setup& setup) {
    set_ui_language(english_run(setup.lang) ? ui_language_english : ui_language_russian);
    Careless c;
    c.lang = setup.lang;
    c.d = need(UserDesktop::start({.lang = setup.lang,
                                   .name = setup.name,
                                   .server_timeout = setup.server_timeout,
                                   .screenshot_dir = ORVANE_SCREENSHOT_DIR}));
    c.wallet = c.d->data_dir() / "wallets" / "personal.orvane";
    {
        auto session = need(create_seed_wallet(c.wallet, PASSWORD, testing::TEST_PHRASE, 20));
        auto script = need(session.wallet().peek_address(wallet::KeychainKind::External, 0));
        c.d->network().chain().fund(script, FUNDS_SAT);
        c.d->network().chain().mine();
    }
    // Faster confirmation costs more.
    for (auto [target, rate] : {std::pair{2u, 0.00020}, {6u, 0.00010}, {12u, 0.00005}}) {
        c.d->network().chain().set_fee_estimate(target, rate);
    }
    std::ofstream(c.d->data_dir() / "ui.json", std::ios::binary)
        << prefs_bytes(Prefs{true, c.wallet.string(), false, english_run(setup.lang), true, true});
    return c;
}

// Opens the wallet from the open form: the right file, the password, Enter;
// then waits for the first refresh to end.
void open_wallet(Careless& c) {
    UserDesktop& d = *c.d;
    need(d.click("selectable", tr("Открыть"), SCREEN_LIMIT));
    auto path = need(d.wait_for("text-edit", tr("Файл кошелька"), SCREEN_LIMIT));
    if (path.text != c.wallet.string()) {
        need(d.fill(path, c.wallet.string()));
        need(d.wait_until(
            [&](const ShownFrame& f) {
                auto field = find_item(f, "text-edit", tr("Файл кошелька"));
                return field && field->text == c.wallet.string();
            },
            "the wallet's path in its field"));
    }
    need(d.fill(need(d.wait_for("text-edit", tr("Пароль"))), PASSWORD));
    need(d.key("Return"));
    need(d.wait_until([](const ShownFrame& f) { return shows_ending(f, tr("Синхронизирован")); },
                      "the opened wallet, refreshed", SCREEN_LIMIT));
}

// Settings is not marked as picked in the navigation: its own section row tells it.
bool on_tab(const ShownFrame& f, const std::string& tab) {
    if (tab == tr("Настройки")) return find_item(f, "selectable", tr("Хранилище")).has_value();
    return picked_tab(f) == tab;
}

void go_to_tab(UserDesktop& d, const std::string& tab) {
    need(d.click("button", tab, SCREEN_LIMIT));
    need(d.wait_until([&](const ShownFrame& f) { return on_tab(f, tab); }, "the tab " + tab));
}

// The transaction details float above every tab until Escape.
void close_details(UserDesktop& d) {
    if (!find_item(d.frame(), "window", "")) return;
    need(d.key("Escape"));
    need(d.wait_until([](const ShownFrame& f) { return !f.items.empty() && !find_item(f, "window", ""); },
                      "the details window to close"));
}

// The history offers to broadcast the queued payment again.
void expect_queued_on_screen(UserDesktop& d) {
    go_to_tab(d, tr("История"));
    need(d.wait_for("button", tr("Повторить публикацию"), SCREEN_LIMIT));
}

// A payment whose broadcast every server refuses: signed, kept in the queue.
void queue_refused_payment(Careless& c) {
    UserDesktop& d = *c.d;
    d.network().on_all([](test::ProtocolFaults& f) { f.broadcast = test::BroadcastFault::refuse; });
    go_to_tab(d, tr("Отправить"));
    need(d.fill(need(d.wait_for("text-edit", tr("Адрес получателя или bitcoin: ссылка"))), FOREIGN_ADDRESS));
    need(d.click("selectable", "BTC"));
    need(d.fill(need(d.wait_for("text-edit", tr("Сумма"))), "0.001"));
    need(d.click("button", tr("Продолжить к проверке")));
    need(d.click("checkbox", tr("Адрес, сумма и комиссия проверены"), SCREEN_LIMIT));
    need(d.click("button", tr("Подписать и отправить")));
    need(d.wait_gone(tr("Подписать и отправить"), SCREEN_LIMIT));
    expect_queued_on_screen(d);
}

// After the program is gone: the wallet file opens with its password and
// still holds what was queued.
void expect_wallet_intact(const Careless& c, std::size_t queued) {
    auto session = open_wallet_file(c.wallet, PASSWORD);
    ASSERT_TRUE(session) << session.error().text();
    EXPECT_EQ(session->vault.pending.size(), queued) << "the queued payment";
}

void close_and_check(Careless& c, std::size_t queued) {
    auto status = c.d->close_program();
    ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
    EXPECT_EQ(*status, 0) << c.d->program_stderr();
    expect_wallet_intact(c, queued);
}

// ---- clicking everything twice -----------------------------------------------

bool clickable(const ShownItem& item) {
    static const std::set<std::string> KINDS = {"button", "selectable", "checkbox", "collapsing-header"};
    return KINDS.contains(item.kind) && item.enabled;
}

bool moves_away(const ShownItem& item) {
    return item.kind == "selectable" || item.name == tr("← Назад") || item.name == tr("Закрыть");
}

using ItemKey = std::tuple<std::string, std::string, std::string, std::string>;
ItemKey key_of(const ShownItem& item) { return {item.kind, item.text, item.name, item.scope}; }

struct DoubleClicks {
    // Items whose name or text is one of these are left alone, and those `leave` picks.
    std::set<std::string> skip{};
    std::function<bool(const ShownItem&)> leave{};
    // Called after each double-click, to bring the screen under test back
    // when a click led elsewhere.
    std::function<void()> come_back{};
    int limit = 60;
};

// Double-clicks every enabled button, selectable, check box and header on
// screen, and those the clicks reveal, each once; returns how many.
int double_click_everything(UserDesktop& d, const DoubleClicks& rules, std::string_view where) {
    std::set<ItemKey> done;
    std::set<ItemKey> before;  // what the screen held before the last click
    auto skipped = [&](const ShownItem& item) {
        return rules.skip.contains(item.name) || rules.skip.contains(item.text) || done.contains(key_of(item)) ||
               (rules.leave && rules.leave(item));
    };
    int clicks = 0;
    bool settled = false;  // nothing was left on the last look, too
    while (clicks < rules.limit) {
        // Deeper first: what the last click revealed, then the rest; ways
        // back and choices that switch the screen only when nothing else is left.
        const ShownFrame shown =
            need(d.wait_until([](const ShownFrame& f) { return !f.items.empty(); }, "a frame with items"));
        std::optional<ShownItem> next;
        int best = 4;
        for (const ShownItem& item : shown.items) {
            if (!clickable(item) || skipped(item)) continue;
            int rank = (before.contains(key_of(item)) ? 2 : 0) + (moves_away(item) ? 1 : 0);
            if (rank < best) {
                best = rank;
                next = item;
            }
        }
        before.clear();
        for (const ShownItem& item : shown.items) before.insert(key_of(item));
        if (!next) {
            // A job the last click started may hide the screen for a moment.
            if (settled) break;
            settled = true;
            std::this_thread::sleep_for(4 * SETTLE);
            continue;
        }
        settled = false;
        done.insert(key_of(*next));
        need(d.double_click(*next));
        ++clicks;
        // CARELESS_TRACE=1 logs every double-click, to follow a run.
        if (std::getenv("CARELESS_TRACE"))
            std::printf("  %s: %s [%s%s]\n", now_text().c_str(), next->kind.c_str(), next->text.c_str(),
                        next->name.c_str());
        std::this_thread::sleep_for(SETTLE);
        if (!d.program_running()) {
            throw std::runtime_error(std::string(where) + ": the program ended after a double-click on \"" +
                                     next->text + next->name + "\"\n" + d.program_stderr());
        }
        if (rules.come_back) rules.come_back();
    }
    return clicks;
}

// What ends or restarts the session, or turns the language under the test's feet.
std::set<std::string> session_buttons() {
    return {"RU", "EN", tr("Русский"), "English", tr("Заблокировать"), tr("Заблокировать кошелёк")};
}

class CarelessUser : public ::testing::TestWithParam<std::string> {};

TEST_P(CarelessUser, ClicksEverythingTwiceOnEveryScreenAndLosesNothing) {
    Careless c = prepare({.name = "clicks-" + GetParam().substr(0, 2), .lang = GetParam()});
    UserDesktop& d = *c.d;
    need(d.start_program(c.lang));
    need(d.wait_for("selectable", tr("Открыть")));

    // The entry screen, mode by mode, with the forms each leads to.
    std::set<std::string> modes;
    for (const char* mode : {"Открыть", "Создать", "Восстановить", "Ledger / Trezor"}) modes.insert(tr(mode));
    for (const char* mode : {"Открыть", "Создать", "Восстановить", "Ledger / Trezor"}) {
        need(d.click("selectable", tr(mode)));
        // The hardware mode leads to a screen of its own, without the mode row.
        need(d.wait_until(
            [&](const ShownFrame& f) {
                auto item = find_item(f, "selectable", tr(mode));
                return item ? item->selected : shows(f, tr("← Назад"));
            },
            std::string("the mode ") + mode));
        // This mode's screens only: the other modes come in turn.
        DoubleClicks rules{.skip = session_buttons(), .leave = [&](const ShownItem& item) {
                               return item.kind == "selectable" && modes.contains(item.text) && item.text != tr(mode);
                           }};
        int clicks = double_click_everything(d, rules, mode);
        std::printf("entry mode %s: %d double-clicks, %s\n", mode, clicks, now_text().c_str());
        (void)d.screenshot(std::string("entry-") + mode);
        expect_alive(d, mode);
        // Back to the mode's first screen for the next one.
        if (auto back = find_item(d.frame(), "button", tr("← Назад"))) need(d.click(*back));
    }
    // The language buttons twice each, ending in the run's own.
    for (const char* other : {"EN", "RU"}) need(d.double_click(need(d.wait_for("button", other))));
    need(d.double_click(need(d.wait_for("button", english_run(c.lang) ? "EN" : "RU"))));
    need(d.wait_for("selectable", tr("Открыть")));
    expect_alive(d, "entry after the language buttons");

    open_wallet(c);
    queue_refused_payment(c);

    for (const char* tab : {"Обзор", "История", "Получить", "Отправить", "Настройки"}) {
        const std::string name = tr(tab);
        go_to_tab(d, name);
        // Only the tab under test's own items; the navigation is the loop's.
        DoubleClicks rules{.skip = session_buttons(), .leave = [&](const ShownItem& item) {
                               return item.scope == "navigation" && item.name != name;
                           }};
        rules.come_back = [&] {
            const ShownFrame f = d.frame();
            if (find_item(f, "window", "") || find_item(f, "button", tr("Закрыть"))) return;
            if (!on_tab(f, name)) go_to_tab(d, name);
        };
        int clicks = double_click_everything(d, rules, tab);
        std::printf("tab %s: %d double-clicks, %s\n", tab, clicks, now_text().c_str());
        (void)d.screenshot(std::string("tab-") + tab);
        expect_alive(d, tab);
        if (auto close = find_item(d.frame(), "button", tr("Закрыть"))) need(d.click(*close));
        close_details(d);
    }

    // Locking twice over is fine; then the wallet opens again, payment still queued.
    for (const char* lock : {"Заблокировать", "Заблокировать кошелёк"}) {
        need(d.double_click(need(d.wait_for("button", tr(lock)))));
        need(d.wait_for("button", tr("Открыть кошелёк"), SCREEN_LIMIT));
        expect_alive(d, lock);
        open_wallet(c);
    }
    expect_queued_on_screen(d);
    close_and_check(c, 1);
}

// ---- theme and language while a job runs --------------------------------------

// A spot of bare background, right of the content and below the navigation.
constexpr int BACKGROUND_X = 1305, BACKGROUND_Y = 890;

std::uint32_t background(UserDesktop& d, const std::string& shot) {
    return need(UserDesktop::pixel(need(d.screenshot(shot)), BACKGROUND_X, BACKGROUND_Y));
}

// Clicks the theme button and waits until the background is no longer `from`; returns the new one.
std::uint32_t flip_theme(UserDesktop& d, std::uint32_t from, const std::string& shot) {
    need(d.click("button", tr("Переключить тему")));
    std::uint32_t now = from;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         now == from && std::chrono::steady_clock::now() < deadline;) {
        now = background(d, shot);
    }
    EXPECT_NE(now, from) << "the theme button changed nothing";
    return now;
}

void wait_background(UserDesktop& d, std::uint32_t want, const std::string& shot) {
    std::uint32_t now = ~want;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         now != want && std::chrono::steady_clock::now() < deadline;) {
        now = background(d, shot);
    }
    EXPECT_EQ(now, want) << shot << ": the background";
}

// The preferences the program saved last.
Prefs saved_prefs(UserDesktop& d) {
    std::ifstream in(d.data_dir() / "ui.json", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return need(parse_prefs(std::string_view(text), d.data_dir()));
}

// Waits until the screen is in `english` (a known text of the wallet screens shows).
void expect_language(UserDesktop& d, bool english) {
    set_ui_language(english ? ui_language_english : ui_language_russian);
    need(d.wait_for("button", tr("Настройки")));
    need(d.wait_until([](const ShownFrame& f) { return shows(f, tr("Обзор")); }, "the navigation in its language"));
}

TEST(CarelessUserSwitches, ThemeAndLanguageFlippedWhileJobsRunLoseNothing) {
    // The servers may be held for long: the program waits for them.
    Careless c = prepare({.name = "switches", .server_timeout = 150s});
    UserDesktop& d = *c.d;
    Gate gate;
    for (std::size_t i = 0; i < 3; ++i) d.network().set_request_hook(i, [&gate](const std::string&) { gate.wait(); });
    // Open before the servers go (their threads wait at the gate).
    struct OpenAtEnd {
        Gate& gate;
        ~OpenAtEnd() { gate.open(); }
    } open_at_end{gate};

    need(d.start_program(c.lang));
    const std::uint32_t dark = background(d, "entry-dark");

    // During the open (its key derivation takes a second or two): the theme
    // three times, the language back and forth. A click that lands on the
    // frame where the screens change over may miss its button; whatever was
    // taken, the screen and the saved preferences must agree.
    need(d.fill(need(d.wait_for("text-edit", tr("Пароль"))), PASSWORD));
    const ShownItem theme = need(d.wait_for("button", tr("Переключить тему")));
    const ShownItem en = need(d.wait_for("button", "EN"));
    const ShownItem ru = need(d.wait_for("button", "RU"));
    // The open's key derivation may be over before a loaded machine lets the
    // driver see it; the refresh that follows it waits at the servers until
    // the clicks are done, so a job runs through all of them either way.
    gate.close();
    need(d.key("Return"));
    need(d.wait_until(
        [&gate](const ShownFrame& f) {
            for (const ShownItem& item : f.items) {
                if (item.text.starts_with(tr("Открытие кошелька"))) return true;
            }
            return gate.waiting() > 0;
        },
        "the open at work"));
    for (const ShownItem* button : {&theme, &en, &theme, &ru, &theme, &en}) need(d.click(*button));
    gate.open();
    need(d.wait_until(
        [](const ShownFrame& f) {
            return find_item(f, "button", "●  Синхронизирован") || find_item(f, "button", "●  Synced");
        },
        "the wallet opened and refreshed", SCREEN_LIMIT));
    const Prefs opened = saved_prefs(d);
    expect_language(d, opened.english);
    expect_alive(d, "after the open");
    const std::uint32_t after_open = background(d, "opened");
    EXPECT_EQ(after_open == dark, opened.dark) << "the theme on screen is not the one saved";

    // From here on the state is known: English, and both backgrounds seen.
    need(d.click("button", "EN"));
    expect_language(d, true);
    const std::uint32_t light = opened.dark ? flip_theme(d, dark, "light") : after_open;
    EXPECT_NE(light, dark);

    queue_refused_payment(c);
    go_to_tab(d, tr("Обзор"));

    // A refresh held at the servers.
    gate.close();
    need(d.click("button", tr("Обновить баланс")));
    need(d.wait_until([&](const ShownFrame&) { return gate.waiting() > 0; }, "the refresh at the servers"));

    EXPECT_EQ(flip_theme(d, light, "held-1"), dark);
    need(d.click("button", "RU"));
    expect_language(d, false);
    EXPECT_EQ(flip_theme(d, dark, "held-2"), light);
    need(d.click("button", "EN"));
    expect_language(d, true);
    go_to_tab(d, tr("Настройки"));
    need(d.click("selectable", tr("Внешний вид")));
    need(d.click("button", tr("Тёмная")));
    wait_background(d, dark, "held-3");
    need(d.click("button", tr("Русский")));
    set_ui_language(ui_language_russian);
    need(d.click("button", tr("Светлая")));
    wait_background(d, light, "held-4");
    need(d.click("button", tr("Тёмная")));
    wait_background(d, dark, "held-5");
    need(d.click("button", "English"));
    set_ui_language(ui_language_english);
    need(d.click("button", tr("Русский")));
    expect_language(d, false);
    ASSERT_GT(gate.waiting(), 0) << "the refresh ended before the switches were done";
    expect_alive(d, "while the refresh is held");

    gate.open();
    go_to_tab(d, tr("Обзор"));
    need(d.wait_until(
        [](const ShownFrame& f) {
            return shows(f, tr("Баланс и история обновлены")) || shows_ending(f, tr("Синхронизирован"));
        },
        "the refresh to finish", SCREEN_LIMIT));
    need(d.wait_until([](const ShownFrame& f) { return shows_ending(f, tr("Синхронизирован")); }, "synced"));
    expect_language(d, false);
    EXPECT_EQ(background(d, "released"), dark);
    const Prefs last = saved_prefs(d);
    EXPECT_TRUE(last.dark);
    EXPECT_FALSE(last.english);
    expect_alive(d, "after the refresh");
    expect_queued_on_screen(d);
    close_and_check(c, 1);
}

// ---- the window at its smallest ----------------------------------------------

// Items that start beyond the window, outside every scroll area.
std::string items_outside(const ShownFrame& frame, int width, int height) {
    std::vector<ShownItem> areas;
    for (const ShownItem& item : frame.items) {
        if (item.kind == "scroll-area") areas.push_back(item);
    }
    auto scrolled = [&](const ShownItem& item) {
        for (const ShownItem& area : areas) {
            if (&item != &area && item.scope.starts_with(area.scope) && item.left >= area.left - 1 &&
                item.left <= area.right && item.top >= area.top - 1) {
                return item.kind != "scroll-area";
            }
        }
        return false;
    };
    std::string out;
    for (const ShownItem& item : frame.items) {
        if (scrolled(item)) continue;
        if (item.left >= width || item.top >= height) {
            out += "\n  " + item.kind + " \"" + item.text + item.name + "\" at " + std::to_string(int(item.left)) +
                   "," + std::to_string(int(item.top));
        }
    }
    return out;
}

void wait_window(UserDesktop& d, int width, int height) {
    need(d.wait_until([&](const ShownFrame& f) { return int(f.width) == width && int(f.height) == height; },
                      "a frame of " + std::to_string(width) + "x" + std::to_string(height)));
}

// Squeezes the window below its minimum, then to the minimum, then back.
void squeeze(UserDesktop& d, const std::string& screen) {
    need(d.resize(100, 100));
    auto squeezed =
        d.wait_until([](const ShownFrame& f) { return f.width < 1320 && !f.items.empty(); }, "a smaller frame", 20s);
    auto [w, h] = d.window_size();
    std::printf("%s: asked 100x100, window %dx%d, frame %gx%g\n", screen.c_str(), w, h,
                squeezed ? squeezed->width : -1.0f, squeezed ? squeezed->height : -1.0f);
    need(d.screenshot("tiny-" + screen));
    // The program asks for its minimum in the window's size hints; only a
    // window manager enforces them, and this desktop runs none. Without one
    // the window takes any size, and the program must go on drawing in it.
    if (std::pair(w, h) != std::pair(900, 650)) {
        EXPECT_EQ(std::pair(w, h), std::pair(100, 100)) << screen << ": neither clamped nor as asked";
        ASSERT_TRUE(squeezed) << squeezed.error().text();
        EXPECT_EQ(std::pair(int(squeezed->width), int(squeezed->height)), std::pair(w, h));
    }
    expect_alive(d, screen + " squeezed");
    need(d.resize(1320, 900));
    wait_window(d, 1320, 900);
    need(d.resize(900, 650));
    wait_window(d, 900, 650);
    std::this_thread::sleep_for(SETTLE);
    need(d.screenshot("minimum-" + screen));
    EXPECT_EQ(items_outside(d.frame(), 900, 650), "") << screen << " at 900x650";
    need(d.resize(1320, 900));
    wait_window(d, 1320, 900);
    EXPECT_EQ(items_outside(d.frame(), 1320, 900), "") << screen << " at 1320x900";
    expect_alive(d, screen);
}

TEST_P(CarelessUser, SqueezesTheWindowOnEveryMainScreen) {
    Careless c = prepare({.name = "squeeze-" + GetParam().substr(0, 2), .lang = GetParam()});
    UserDesktop& d = *c.d;
    need(d.start_program(c.lang));
    need(d.wait_for("selectable", tr("Открыть")));
    for (const char* mode : {"Открыть", "Создать", "Восстановить"}) {
        need(d.click("selectable", tr(mode)));
        squeeze(d, std::string("entry-") + (mode == std::string("Открыть")   ? "open"
                                            : mode == std::string("Создать") ? "create"
                                                                             : "restore"));
    }
    open_wallet(c);
    for (auto [tab, shot] : {std::pair{"Обзор", "overview"},
                             {"История", "activity"},
                             {"Получить", "receive"},
                             {"Отправить", "send"},
                             {"Настройки", "settings"}}) {
        go_to_tab(d, tr(tab));
        squeeze(d, shot);
    }
    close_and_check(c, 0);
}

// ---- junk in every field ------------------------------------------------------

struct Junk {
    std::string what;
    std::string text;
};

std::vector<Junk> junk_kinds() {
    std::string long_text;
    while (long_text.size() < 200 * 1024) long_text += "0123456789абвгдеёжзийклмнопрстуфхцчшщ📎";
    return {
        {"200 KB of text", long_text},
        {"control characters", std::string("a\x01\x02\x07\x1b[31mb\tc\rd\x7f", 17)},
        {"emoji", "💸🙈👍🏽🏳️‍🌈"},
        {"right-to-left text", "\u202eمرحبا בעולם 123"},
        {"zero-width characters", "\u200b\u200c\u200d\ufeff1\u200b"},
        {"1e309", "1e309"},
        {"-0", "-0"},
        {"NaN", "NaN"},
        {"comma decimal", "0,00000001"},
        {"21000001", "21000001"},
        {"hex", "0x10"},
        {"bitcoin: link with junk",
         "bitcoin:bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4?amount=abc&amount=1&req-x=1&label=%00%ff%"},
        {"testnet address", "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx"},
        {"whitespace only", " \t   "},
    };
}

// Puts `text` on the X clipboard, as a user copying it elsewhere would.
void put_on_clipboard(UserDesktop& d, const std::string& text) {
    if (auto put = d.put_on_clipboard(text); !put) throw std::runtime_error(put.error().text());
}

// Labels of the other language's fixed texts that this run's language lacks.
std::string foreign_texts(const ShownFrame& frame, bool english) {
    static const std::set<std::string> own_en = program_texts(true), own_ru = program_texts(false);
    const auto& own = english ? own_en : own_ru;
    const auto& other = english ? own_ru : own_en;
    std::string out;
    for (const ShownItem& item : frame.items) {
        if (other.contains(item.text) && !own.contains(item.text)) out += "\n  " + item.text;
    }
    return out;
}

// Pastes every kind of junk into the field named `field` (found afresh each
// time), presses Enter, and checks the program goes on answering in its language.
// `submit_each` false: Enter only after the longest junk and the typed one
// (where Enter starts a key derivation, which takes a second each time).
void junk_into(Careless& c, const std::string& field, const std::map<std::string, std::string>& errors = {},
               bool submit_each = true) {
    UserDesktop& d = *c.d;
    const bool english = english_run(c.lang);
    for (const Junk& junk : junk_kinds()) {
        put_on_clipboard(d, junk.text);
        // Clicked until it holds the focus: the screen may still be settling
        // after the last junk's error box went.
        need(d.focus_field(field));
        need(d.key("ctrl+a BackSpace ctrl+v"));
        std::this_thread::sleep_for(SETTLE);
        if (submit_each || junk.text.size() > FIELD_MAX_BYTES) need(d.key("Return"));
        std::this_thread::sleep_for(SETTLE);
        const std::string where = field + " <- " + junk.what;
        ASSERT_TRUE(d.program_running()) << where << "\n" << d.program_stderr();
        if (auto error = errors.find(junk.what); error != errors.end()) {
            auto shown = d.wait_until([&](const ShownFrame& f) { return shows(f, tr(error->second)); },
                                      where + ": the error \"" + tr(error->second) + "\"", 30s);
            EXPECT_TRUE(shown) << shown.error().text();
        }
        const ShownFrame shown = d.frame();
        EXPECT_EQ(foreign_texts(shown, english), "") << where << ": texts of the other language";
        if (auto after = find_item(shown, "text-edit", field)) {
            // Shown fields hold the paste cut at the limit, before a character
            // rather than inside one; secret ones show nothing. The toolkit
            // holds characters beyond U+FFFF as U+FFFD, a byte shorter, so
            // the cut text can come out a little below the limit.
            if (junk.text.size() > FIELD_MAX_BYTES && !after->text.empty()) {
                EXPECT_GT(after->text.size(), FIELD_MAX_BYTES * 9 / 10) << where;
                EXPECT_TRUE(is_valid_utf8(after->text)) << where;
            }
            EXPECT_LE(after->text.size(), FIELD_MAX_BYTES) << where;
        }
        // An error box the junk raised goes away like any other.
        if (auto close = find_item(shown, "button", tr("Закрыть"))) need(d.click(*close));
    }
    // Something typed key by key as well (shorter than a password may be,
    // so that two password fields never end up holding a valid pair).
    need(d.fill(need(d.wait_for("text-edit", field)), "1e309 NaN"));
    need(d.key("Return"));
    expect_alive(d, field);
}

// The number a drag value shows first ("50 пустых адресов" -> 50), or -1.
long shown_number(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    return digits == 0 || digits > 9 ? -1 : std::stol(text.substr(0, digits));
}

// The same junk into the screen's only drag value (a double-click makes it a
// text field); whatever comes of it stays within [min, max].
void junk_into_drag_value(Careless& c, long min, long max) {
    UserDesktop& d = *c.d;
    for (const Junk& junk : junk_kinds()) {
        const std::string where = "drag value <- " + junk.what;
        // A refresh (the periodic one, or one a stray click started) shows or
        // drops the busy banner above the page at any moment; a double-click
        // sent just then lands a banner's height away, and may close the
        // section instead. The section is opened again and the junk given
        // again, as a user would.
        std::optional<ShownFrame> settled;
        for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
            if (!find_item(need(d.shown_frame()), "drag-value", "")) {
                need(d.click("collapsing-header", tr("Расширенное восстановление")));
            }
            const ShownItem value = need(d.wait_for("drag-value", ""));
            put_on_clipboard(d, junk.text);
            need(d.double_click(value));
            std::this_thread::sleep_for(SETTLE);
            need(d.key("ctrl+a BackSpace ctrl+v Return"));
            auto outcome = d.wait_until(
                [](const ShownFrame& f) {
                    auto item = find_item(f, "drag-value", "");
                    return !item || shown_number(item->text) >= 0;
                },
                where + ": a number", 30s);
            ASSERT_TRUE(outcome) << outcome.error().text();
            if (find_item(*outcome, "drag-value", "")) settled = std::move(*outcome);
        }
        ASSERT_TRUE(settled) << where << ": the section closed under every double-click";
        const long number = shown_number(find_item(*settled, "drag-value", "")->text);
        if (std::getenv("CARELESS_TRACE")) std::printf("  %s: %ld\n", where.c_str(), number);
        EXPECT_GE(number, min) << where;
        EXPECT_LE(number, max) << where;
    }
    expect_alive(d, "the drag value");
}

// The window still answers: a click changes the screen.
void expect_answers(UserDesktop& d, const std::string& tab, const std::string& back) {
    go_to_tab(d, tab);
    go_to_tab(d, back);
}

TEST_P(CarelessUser, JunkInEveryEntryFieldIsRefusedOrIgnored) {
    Careless c = prepare({.name = "junk-entry-" + GetParam().substr(0, 2), .lang = GetParam()});
    UserDesktop& d = *c.d;
    need(d.start_program(c.lang));
    need(d.wait_for("selectable", tr("Открыть")));

    // The open form: both fields, and an open that must fail cleanly.
    junk_into(c, tr("Файл кошелька"));
    // The path field was left holding junk: every open names the missing file.
    std::map<std::string, std::string> missing;
    for (const Junk& junk : junk_kinds())
        missing[junk.what] = "Файл не найден. Выберите существующий кошелёк или создайте новый.";
    junk_into(c, tr("Пароль"), missing);

    // The restore form: the phrase, then (with the right phrase) the new
    // file's password twice and its place. No wallet may come of it.
    need(d.click("selectable", tr("Восстановить")));
    need(d.click("button", tr("Продолжить")));
    junk_into(c, tr("Seed-фраза"));
    junk_into_drag_value(c, 20, 10000);  // the recovery depth
    need(d.click("button", tr("Проверить и продолжить")));
    std::this_thread::sleep_for(SETTLE);
    EXPECT_EQ(foreign_texts(d.frame(), english_run(c.lang)), "") << "the restore form after junk";
    if (auto close = find_item(d.frame(), "button", tr("Закрыть"))) need(d.click(*close));
    need(d.fill(need(d.wait_for("text-edit", tr("Seed-фраза"))), testing::TEST_PHRASE));
    need(d.click("button", tr("Проверить и продолжить")));
    for (const char* field : {"Пароль · от 12 символов", "Повторите пароль", "Сохранить кошелёк"}) {
        junk_into(c, tr(field));
    }
    need(d.click("button", tr("Создать кошелёк")));
    std::this_thread::sleep_for(SETTLE);
    EXPECT_EQ(foreign_texts(d.frame(), english_run(c.lang)), "") << "the restore form after junk";
    need(d.screenshot("restore-after-junk"));
    if (auto close = find_item(d.frame(), "button", tr("Закрыть"))) need(d.click(*close));
    while (auto back = find_item(d.frame(), "button", tr("← Назад"))) {
        need(d.click(*back));
        std::this_thread::sleep_for(SETTLE);
    }
    need(d.click("selectable", tr("Открыть")));
    expect_alive(d, "the entry screen after junk");
    std::vector<std::string> wallets;
    for (const auto& entry : std::filesystem::directory_iterator(c.wallet.parent_path())) {
        if (entry.path().extension() != ".lock") wallets.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(wallets, std::vector<std::string>{"personal.orvane"}) << "junk made a wallet file";
    close_and_check(c, 0);
}

TEST_P(CarelessUser, JunkInEveryWalletFieldIsRefusedOrIgnored) {
    Careless c = prepare({.name = "junk-wallet-" + GetParam().substr(0, 2), .lang = GetParam()});
    UserDesktop& d = *c.d;
    need(d.start_program(c.lang));
    open_wallet(c);
    go_to_tab(d, tr("Отправить"));
    for (const char* field : {"Адрес получателя или bitcoin: ссылка", "Сумма"}) junk_into(c, tr(field));
    junk_into_drag_value(c, 1, 1000);  // the fee rate, sat/vB
    need(d.click("button", tr("Продолжить к проверке")));
    need(d.screenshot("send-after-junk"));
    expect_answers(d, tr("Обзор"), tr("Отправить"));

    go_to_tab(d, tr("Получить"));
    junk_into(c, tr("Сумма запроса, BTC · необязательно"),
              {{"200 KB of text", "Некорректная сумма BTC"},
               {"21000001", "Сумма превышает общий объём Bitcoin"},
               {"hex", "Некорректная сумма BTC"}});
    need(d.screenshot("receive-after-junk"));
    expect_answers(d, tr("Обзор"), tr("Получить"));

    go_to_tab(d, tr("История"));
    junk_into(c, tr("Поиск по идентификатору транзакции"));
    expect_answers(d, tr("Обзор"), tr("История"));

    go_to_tab(d, tr("Настройки"));
    need(d.click("selectable", tr("Хранилище")));
    std::this_thread::sleep_for(SETTLE);
    for (const ShownItem& item : d.frame().items) {
        if (item.kind == "text-edit") junk_into(c, item.name, {}, false);
    }
    need(d.click("button", tr("Изменить пароль")));
    need(d.screenshot("settings-after-junk"));
    // The check of the junk password runs as a job; the sections wait for it.
    need(d.wait_until(
        [](const ShownFrame& f) {
            auto button = find_item(f, "button", tr("Изменить пароль"));
            return button && button->enabled;
        },
        "the password change to be refused"));
    need(d.click("selectable", tr("Кошелёк")));
    need(d.click("collapsing-header", tr("Расширенное восстановление")));
    std::this_thread::sleep_for(SETTLE);
    junk_into_drag_value(c, 20, 10000);  // the recovery depth
    expect_answers(d, tr("Обзор"), tr("Настройки"));
    close_and_check(c, 0);
}

INSTANTIATE_TEST_SUITE_P(Languages, CarelessUser, ::testing::Values("ru_RU.UTF-8", "en_US.UTF-8"),
                         [](const auto& info) { return english_run(info.param) ? "English" : "Russian"; });

}  // namespace
}  // namespace orvane
