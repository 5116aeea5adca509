// The window chrome on the real application: side bar, top bars, the busy
// screen and banner, the status banner.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <string_view>
#include <vector>

#include "chrome_fixture.hpp"
#include "icon_probe.hpp"
#include "main/data_dir.hpp"
#include "main/prefs.hpp"
#include "screens/chrome_parts.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::ChromeTest;

// Set through set_info_message in the status banner tests; once the language is English the toast
// shows it as "Balance and history updated", so the shown text follows the current language.
constexpr std::string_view STATUS = "Баланс и история обновлены";

// An empty subclass that only groups the side bar tests under their own suite name.
class SideBarTest : public ChromeTest {};

// With the wallet open, the four navigation buttons must stand top to bottom in this order, each
// 184×48 with its icon. Only Overview is filled with the accent, because a newly opened wallet
// starts on that tab.
TEST_F(SideBarTest, ItemsIconsAndFooterStandWhereTheyBelong) {
    open_in_app(make_wallet_file());
    h.frame_now();
    const Palette& p = app->palette;
    struct Item {
        std::string_view text;
        Icon icon;
    };
    const Item items[] = {
        {"Обзор", Icon::Overview}, {"История", Icon::History}, {"Получить", Icon::Receive}, {"Отправить", Icon::Send}};
    // Starts at 0 so the first button passes whatever its place. After the loop it holds the
    // bottom of "Отправить", which the footer card must lie below.
    float previous_bottom = 0;
    for (const Item& item : items) {
        SCOPED_TRACE(std::string(item.text));
        const gui::ItemRecord& b = item_in("navigation", gui::ItemKind::Button, item.text);
        EXPECT_EQ(b.rect.size(), (gui::Vec2{184, 48}));
        // The seven leading spaces keep the label clear of the icon, which is drawn as separate
        // shapes rather than as part of the button text.
        EXPECT_EQ(b.text, "       " + std::string(item.text));
        EXPECT_EQ(b.rounding, 10);
        EXPECT_EQ(b.stroke_width, 0);
        EXPECT_EQ(b.font_size, 15);
        bool selected = item.text == "Обзор";
        EXPECT_EQ(b.fill, selected ? p.accent : gui::Color::transparent());
        EXPECT_EQ(b.text_color, selected ? p.on_accent : p.muted);
        // The icon's centre sits 23 px in from the button's left edge and halfway down it. Every
        // shape within 22 px of that point must match exactly the shapes of the item's icon.
        gui::Vec2 centre{b.rect.min.x + 23, b.rect.center().y};
        EXPECT_EQ(testing::shapes_around(h, centre, 22), testing::icon_shapes(item.icon));
        EXPECT_GT(b.rect.min.y, previous_bottom);
        previous_bottom = b.rect.max.y;
    }

    // The footer, read from the top, ends on the panel's inner bottom edge.
    const gui::ItemRecord& file = item_in("navigation", gui::ItemKind::Label, "w.orvane");
    // The card is a Frame whose inner rectangle spans the file label vertically. The loop keeps
    // the last such frame in in_scope's order, so an enclosing frame met earlier does not win.
    const gui::ItemRecord* card = nullptr;
    for (const gui::ItemRecord* r : h.in_scope("navigation")) {
        if (r->kind == gui::ItemKind::Frame && r->inner.min.y <= file.rect.min.y && r->inner.max.y >= file.rect.max.y)
            card = r;
    }
    ASSERT_NE(card, nullptr) << h.describe();
    EXPECT_EQ(card->inner.width(), 134);
    EXPECT_EQ(file.font_size, 14);
    const gui::ItemRecord& settings = item_in("navigation", gui::ItemKind::Button, "Настройки");
    const gui::ItemRecord& lock = item_in("navigation", gui::ItemKind::Button, "Заблокировать");
    const gui::ItemRecord& version = item_in("navigation", gui::ItemKind::Label, "Orvane 0.6.5 · Bitcoin");
    EXPECT_GT(card->rect.min.y, previous_bottom);
    // The footer is spaced by 12 px gaps, with 8 px more above Settings. For example, a card
    // ending at y = 700 puts Settings at 720, and Settings ending at 740 puts Lock at 752.
    EXPECT_EQ(settings.rect.min.y, card->rect.max.y + 12 + 8);
    EXPECT_EQ(lock.rect.min.y, settings.rect.max.y + 12);
    EXPECT_EQ(version.rect.min.y, lock.rect.max.y + 12);
    EXPECT_EQ(settings.rect.width(), 184);
    // The version line closes the footer 24 px above the navigation panel's bottom edge.
    EXPECT_EQ(version.rect.max.y, panel("navigation").rect.max.y - 24);
    EXPECT_TRUE(has_in("navigation", "Bitcoin · основная сеть"));
}

// Only the last path component is shown. A trailing slash yields the directory name, while "/" and
// a trailing ".." yield nothing. Each invalid UTF-8 byte, here 0xFF and 0xFE, becomes its own
// UTF-8 replacement character.
TEST_F(SideBarTest, FileNameLineShowsOnlyTheLastComponentInBothLanguages) {
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {default_prefs(data_dir()).path, "personal.orvane"},
        {"/home/anna/Кошельки/семья.orvane", "семья.orvane"},
        {"/srv/wallets/", "wallets"},
        {"/", ""},
        {"/srv/wallets/..", ""},
        {"/srv/x\xff\xfe.orvane", "x\xEF\xBF\xBD\xEF\xBF\xBD.orvane"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_name_text(c.path), c.shown) << c.path;

    // The path is changed after opening, so the line must come from prefs.path read on each frame
    // and not from the file that was opened.
    open_in_app(make_wallet_file());
    app->prefs.path = default_prefs(data_dir()).path;
    for (bool to_english : {false, true}) {
        set_language(*app, to_english);
        h.frame_now();
        EXPECT_TRUE(has_in("navigation", "personal.orvane")) << h.describe();
    }
    EXPECT_TRUE(has_in("navigation", "Bitcoin · mainnet"));
}

// Clicking the tab already selected still counts as a click: the tab stays and the error is
// cleared. The History button maps to Tab::Activity.
TEST_F(SideBarTest, ClickingTheSelectedItemKeepsTheTabAndClearsTheError) {
    open_in_app(make_wallet_file());
    app->error_message = "Ошибка";
    h.click(gui::ItemKind::Button, "Обзор");
    EXPECT_EQ(app->tab, Tab::Overview);
    EXPECT_TRUE(app->error_message.empty());
    app->error_message = "Ошибка";
    h.click(gui::ItemKind::Button, "История");
    EXPECT_EQ(app->tab, Tab::Activity);
    EXPECT_TRUE(app->error_message.empty());
    h.click(gui::ItemKind::Button, "Настройки");
    EXPECT_EQ(app->tab, Tab::Settings);
}

class TopBarTest : public ChromeTest {};

// The title only has to stand left of the sync pill. From the pill onward, each control begins
// exactly 12 px after the previous one ends, which is why the loop starts at index 2.
TEST_F(TopBarTest, WalletControlsRunFromTheRightEdgeInTheirOrder) {
    open_in_app(make_wallet_file());
    h.frame_now();
    const gui::ItemRecord& title = item_in("topbar", gui::ItemKind::Label, "Личное пространство");
    const gui::ItemRecord& pill = item_in("topbar", gui::ItemKind::Button, "sync-pill");
    const gui::ItemRecord& lock = item_in("topbar", gui::ItemKind::Button, "Заблокировать кошелёк");
    const gui::ItemRecord& ru = item_in("topbar", gui::ItemKind::Button, "RU");
    const gui::ItemRecord& en = item_in("topbar", gui::ItemKind::Button, "EN");
    const gui::ItemRecord& theme = item_in("topbar", gui::ItemKind::Button, "Переключить тему");
    std::vector<const gui::ItemRecord*> left_to_right{&title, &pill, &lock, &ru, &en, &theme};
    EXPECT_LT(title.rect.max.x, pill.rect.min.x);
    for (std::size_t i = 2; i < left_to_right.size(); ++i) {
        EXPECT_EQ(left_to_right[i]->rect.min.x, left_to_right[i - 1]->rect.max.x + 12) << i;
    }
    // The last control, the theme toggle, ends 32 px inside the top bar's right edge.
    EXPECT_EQ(theme.rect.max.x, panel("topbar").rect.max.x - 32);
    EXPECT_GE(en.rect.width(), 48);
    // The language in use is filled with the accent and the other with the field colour.
    EXPECT_EQ(ru.fill, app->palette.accent) << "Russian is the language shown";
    EXPECT_EQ(en.fill, app->palette.field);
}

// No wallet is opened here, so the app is still on its entry screen with the entry header.
TEST_F(TopBarTest, EntryBarShowsLogoNameAndCaptionBeforeTheLanguages) {
    const gui::ItemRecord& name = item_in("entry-header", gui::ItemKind::Label, "Orvane");
    EXPECT_EQ(name.font_size, 25);
    const gui::ItemRecord& caption = item_in("entry-header", gui::ItemKind::Label, "Bitcoin · локальный кошелёк");
    const gui::ItemRecord& ru = item_in("entry-header", gui::ItemKind::Button, "RU");
    const gui::ItemRecord& en = item_in("entry-header", gui::ItemKind::Button, "EN");
    const gui::ItemRecord& theme = item_in("entry-header", gui::ItemKind::Button, "Переключить тему");
    EXPECT_LT(name.rect.max.x, caption.rect.min.x);
    EXPECT_EQ(ru.rect.min.x, caption.rect.max.x + 12);
    EXPECT_EQ(en.rect.min.x, ru.rect.max.x + 12);
    EXPECT_EQ(theme.rect.min.x, en.rect.max.x + 12);
    EXPECT_EQ(theme.rect.max.x, panel("entry-header").rect.max.x - 32);
}

TEST_F(TopBarTest, ThemeToggleShowsTheSunInDarkAndTheMoonInLight) {
    ASSERT_TRUE(app->palette.dark);
    h.step(2);  // the top panel has its height
    // The button is looked up again on each call because every frame produces new item records,
    // and the icon is read around its centre.
    auto toggle_icon = [&] {
        const gui::ItemRecord& b = item_in("entry-header", gui::ItemKind::Button, "Переключить тему");
        return testing::shapes_around(h, b.rect.center(), 22);
    };
    EXPECT_EQ(toggle_icon(), testing::icon_shapes(Icon::Sun));
    h.click("Переключить тему");
    // One click updates both the saved preference and the live palette. The same frame is then
    // drawn in the light theme's background.
    EXPECT_FALSE(app->prefs.dark);
    EXPECT_FALSE(app->palette.dark);
    EXPECT_EQ(panel("entry-header").fill, Palette::for_theme(false).background) << "drawn in the new colours";
    EXPECT_EQ(toggle_icon(), testing::icon_shapes(Icon::Moon));
    h.click("Переключить тему");
    EXPECT_TRUE(app->palette.dark);
    EXPECT_EQ(toggle_icon(), testing::icon_shapes(Icon::Sun));
}

// A synced wallet shows a green "Синхронизирован" pill. Clicking it opens Settings at the Wallet
// section, whatever section was chosen before.
TEST_F(TopBarTest, SyncPillTellsTheStateAndLeadsToTheWalletSettings) {
    open_in_app(make_wallet_file());
    ASSERT_TRUE(app->synced);
    h.frame_now();
    const gui::ItemRecord* pill = &item_in("topbar", gui::ItemKind::Button, "sync-pill");
    EXPECT_EQ(pill->text, "●  Синхронизирован");
    EXPECT_EQ(pill->text_color, app->palette.success);
    EXPECT_EQ(pill->font_size, 13);
    app->settings_section = SettingsSection::Storage;
    h.click("sync-pill");
    EXPECT_EQ(app->tab, Tab::Settings);
    EXPECT_EQ(app->settings_section, SettingsSection::Wallet);

    english();
    EXPECT_EQ(item_in("topbar", gui::ItemKind::Button, "sync-pill").text, "●  Synced");
    unreachable_servers();
    // A pending action is started by the next frame. Once finish_all_jobs has applied the failed
    // reply, one more frame is needed to draw the unsynced pill.
    app->pending_action = JobKind::Refresh;
    h.frame_now();
    finish_all_jobs();
    ASSERT_FALSE(app->synced);
    h.frame_now();
    pill = &item_in("topbar", gui::ItemKind::Button, "sync-pill");
    EXPECT_EQ(pill->text, "●  Waiting for network");
    EXPECT_EQ(pill->text_color, app->palette.muted);
    // Switching back to Russian must translate the waiting state as well, not only the synced one.
    set_language(*app, false);
    h.frame_now();
    EXPECT_EQ(item_in("topbar", gui::ItemKind::Button, "sync-pill").text, "●  Ожидание сети");
}

class BusyTest : public ChromeTest {};

// A held Open job replaces the entry content with a busy screen while the entry header stays. The
// spinner, heading and note must share one centre line, in that order from the top, and only the
// English case may show no Cyrillic text.
TEST_F(BusyTest, OpeningWithoutAWalletReplacesTheEntryScreenInBothLanguages) {
    struct Case {
        bool english;
        std::string_view heading;
        std::string_view note;
    };
    const Case cases[] = {{false, "Открытие кошелька", "Это займёт несколько секунд"},
                          {true, "Opening wallet", "This will take a few seconds"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        set_language(*app, c.english);
        // Each case makes a new latch, so the previous case's job has already been released and
        // finished before the next job starts.
        std::latch release(1);
        start_held_job(JobKind::Open, release);
        h.frame_now();
        EXPECT_EQ(h.find(gui::ItemKind::Panel, "navigation"), nullptr);
        EXPECT_NE(h.find(gui::ItemKind::Panel, "entry-header"), nullptr) << "the entry top bar stays";
        const gui::ItemRecord& central = panel("central");
        const gui::ItemRecord& spinner = item_in("central", gui::ItemKind::Spinner, "");
        const gui::ItemRecord& heading = item_in("central", gui::ItemKind::Label, c.heading);
        const gui::ItemRecord& note = item_in("central", gui::ItemKind::Label, c.note);
        EXPECT_EQ(heading.font_size, 28);
        EXPECT_EQ(spinner.rect.size(), (gui::Vec2{44, 44}));
        EXPECT_GE(spinner.rect.min.y, central.inner.min.y + 150);
        for (const gui::ItemRecord* r : {&heading, &note}) EXPECT_EQ(r->rect.center().x, spinner.rect.center().x);
        EXPECT_NEAR(spinner.rect.center().x, central.inner.center().x, 10) << "centred (the scroll bar aside)";
        EXPECT_LT(spinner.rect.max.y, heading.rect.min.y);
        EXPECT_LT(heading.rect.max.y, note.rect.min.y);
        EXPECT_EQ(cyrillic_texts().empty(), c.english) << cyrillic_texts();
        // Releasing the latch lets the job return its "stopped" failure, and finish applies that
        // reply.
        release.count_down();
        finish(JobKind::Open);
        EXPECT_FALSE(h.has(c.heading)) << "gone in the frame that applies the reply";
    }
}

// hold_servers keeps the Refresh job running. After 3.5 s the label shows "3", so the seconds
// shown are whole seconds rounded down.
TEST_F(BusyTest, AJobWithAWalletShowsTheBannerAndTheTopBarLabelWithSeconds) {
    open_in_app(make_wallet_file());
    testing::Gate& servers = hold_servers();
    app->pending_action = JobKind::Refresh;
    h.frame_now();
    ASSERT_EQ(app->running_job, JobKind::Refresh);
    h.advance(3500ms);
    struct Case {
        bool english;
        std::string_view banner;
        std::string_view topbar;
    };
    const Case cases[] = {{false, "Обновление баланса · 3 с", "Обновление баланса · 3 s"},
                          {true, "Refreshing balance · 3 s", "Refreshing balance · 3 s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.banner);
        set_language(*app, c.english);
        h.frame_now();
        const gui::ItemRecord& top_label = item_in("topbar", gui::ItemKind::Label, c.topbar);
        const gui::ItemRecord& top_spinner = item_in("topbar", gui::ItemKind::Spinner, "");
        const gui::ItemRecord& lock = item_in("topbar", gui::ItemKind::Button, "Заблокировать кошелёк");
        // In the top bar the label, then its spinner, then the lock button follow each other at 12
        // px gaps, in the space the sync pill used to take.
        EXPECT_EQ(top_spinner.rect.min.x, top_label.rect.max.x + 12);
        EXPECT_EQ(lock.rect.min.x, top_spinner.rect.max.x + 12);
        EXPECT_FALSE(has_in("topbar", "sync-pill")) << "the label takes the pill's place";
        const gui::ItemRecord& banner = item_in("central", gui::ItemKind::Label, c.banner);
        const gui::ItemRecord& banner_spinner = item_in("central", gui::ItemKind::Spinner, "");
        EXPECT_EQ(banner.rect.min.x, banner_spinner.rect.max.x + 12);
        EXPECT_EQ(banner.text_color, app->palette.muted);
    }
    // One more second brings the count from 3 to 4. Opening the gate lets the job end, and its
    // reply removes the banner.
    h.advance(1s);
    h.frame_now();
    EXPECT_TRUE(has_in("central", "Refreshing balance · 4 s"));
    servers.open();
    finish_all_jobs();
    EXPECT_FALSE(has_in("central", "Refreshing balance · 4 s"));
}

// Language, theme and tab changes happen alongside the running Refresh without stopping it.
// Locking ends the view and drops the job at once, returning to the entry screen.
TEST_F(BusyTest, LockThemeAndLanguageActWhileAJobRuns) {
    open_in_app(make_wallet_file());
    testing::Gate& servers = hold_servers();
    app->pending_action = JobKind::Refresh;
    h.frame_now();
    ASSERT_EQ(app->running_job, JobKind::Refresh);
    h.click("EN");
    EXPECT_TRUE(app->prefs.english);
    EXPECT_TRUE(has_in("topbar", "Refreshing balance · 0 s")) << h.describe();
    h.click("Переключить тему");
    EXPECT_FALSE(app->palette.dark);
    EXPECT_EQ(panel("topbar").fill, app->palette.background);
    h.click(gui::ItemKind::Button, "Настройки");
    EXPECT_EQ(app->tab, Tab::Settings);
    EXPECT_EQ(app->running_job, JobKind::Refresh);
    h.click("Заблокировать кошелёк");
    EXPECT_FALSE(app->view.has_value());
    EXPECT_FALSE(app->running_job.has_value()) << "the lock does not wait for the job";
    EXPECT_NE(h.find(gui::ItemKind::Panel, "entry-header"), nullptr);
    // Opening the gate releases the held server request, so the dropped job can end before the
    // test tears down.
    servers.open();
}

class StatusBannerTest : public ChromeTest {
protected:
    // Returns the first label in the toast scope, or null when no toast was drawn in the last
    // frame.
    const gui::ItemRecord* toast_label() {
        for (const gui::ItemRecord* r : h.in_scope("toast")) {
            if (r->kind == gui::ItemKind::Label) return r;
        }
        return nullptr;
    }
    void open_settled() {
        // Tall enough that the banner below the Overview lies on screen.
        h.set_screen({1320, 2400});
        open_in_app(make_wallet_file());
        h.run_for(500ms);  // the screen's own fade is over
    }
};

// With animations off, the toast is a framed box holding a check icon and the text. It is still
// drawn at 11.9 s, gone at exactly 12.0 s, and the info message itself is kept.
TEST_F(StatusBannerTest, TheToastShowsForTwelveWholeSeconds) {
    open_settled();
    app->prefs.animations = false;
    app->set_info_message(STATUS);
    h.frame_now();
    const gui::ItemRecord* label = toast_label();
    ASSERT_NE(label, nullptr) << h.describe();
    EXPECT_EQ(label->text, STATUS);
    EXPECT_EQ(label->font_size, 14);
    EXPECT_EQ(label->text_color, app->palette.success);
    const gui::ItemRecord& frame = *h.in_scope("toast").back();
    ASSERT_EQ(frame.kind, gui::ItemKind::Frame);
    EXPECT_EQ(frame.stroke, app->palette.border);
    EXPECT_EQ(frame.fill, app->palette.field);
    EXPECT_EQ(frame.rounding, 12);
    // The frame has 14 px of padding, then a 22 px icon square, then a 12 px gap before the text.
    // The icon's centre is therefore at 14 + 11 from the frame's left edge.
    EXPECT_EQ(frame.rect.min.x + 14 + 22 + 12, label->rect.min.x) << "the check icon's square, then the text";
    EXPECT_EQ(testing::shapes_around(h, {frame.rect.min.x + 14 + 11, label->rect.center().y}, 22),
              testing::icon_shapes(Icon::Check));

    h.advance(11900ms);
    h.frame_now();
    EXPECT_NE(toast_label(), nullptr) << "11.9 s: still shown";
    h.advance(100ms);
    h.frame_now();
    EXPECT_EQ(toast_label(), nullptr) << "12.0 s: gone";
    EXPECT_EQ(app->info_message, STATUS) << "the text stays";
}

TEST_F(StatusBannerTest, TheToastFadesInOnlyWithAnimations) {
    open_settled();
    struct Case {
        bool animations;
        std::chrono::milliseconds elapsed;
        float opacity;
        bool animates;  // asks for the next frame of the fade
    };
    // The fade is linear over 180 ms: 0 at the start, 0.5 at 90 ms, and full from 180 ms on. Each
    // case calls set_info_message again, which restarts the fade.
    const Case cases[] = {{true, 0ms, 0, true},
                          {true, 90ms, 0.5f, true},
                          {true, 180ms, 1, false},
                          {true, 5s, 1, false},
                          {false, 0ms, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed.count()) + " ms, animations " + std::to_string(c.animations));
        app->prefs.animations = c.animations;
        app->set_info_message(STATUS);
        h.advance(c.elapsed);
        h.frame_now();
        const gui::ItemRecord* label = toast_label();
        ASSERT_NE(label, nullptr);
        EXPECT_NEAR(label->opacity, c.opacity, 0.01);
        EXPECT_NEAR(h.in_scope("toast").back()->opacity, c.opacity, 0.01) << "the frame fades with it";
        // The fade's frames come about 60 a second; nothing else of the
        // settled screen asks for a frame that soon.
        const auto& due = h.last_output().repaint_at;
        // A repaint requested within 16 ms, about one frame at 60 per second, counts as the fade
        // still running.
        bool animates = due && *due <= h.ctx().now() + std::chrono::milliseconds(16);
        EXPECT_EQ(animates, c.animates);
        EXPECT_EQ(item_in("central", gui::ItemKind::Label, "Обзор кошелька").opacity, 1) << "only the toast";
    }
}

// An error box takes the toast's place. It has a 1 px danger outline, 14 px of inner padding and
// danger-coloured text, and the error text is translated when the language changes.
TEST_F(StatusBannerTest, AnErrorHidesTheToastAndClosingItBringsTheToastBack) {
    open_settled();
    app->prefs.animations = false;
    app->set_info_message(STATUS);
    h.frame_now();
    ASSERT_NE(toast_label(), nullptr);
    app->error_message = "Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.";
    h.frame_now();
    EXPECT_EQ(toast_label(), nullptr);
    const gui::ItemRecord& box = *h.in_scope("error-box").back();
    ASSERT_EQ(box.kind, gui::ItemKind::Frame);
    EXPECT_EQ(box.stroke, app->palette.danger);
    EXPECT_EQ(box.stroke_width, 1);
    EXPECT_EQ(box.fill, app->palette.field);
    EXPECT_EQ(box.rounding, 10);
    EXPECT_EQ(box.inner.min.x - box.rect.min.x, 14);
    const gui::ItemRecord& text = item_in("error-box", gui::ItemKind::Label, app->error_message);
    EXPECT_EQ(text.text_color, app->palette.danger);
    EXPECT_EQ(text.font_size, 14);

    english();
    EXPECT_EQ(h.text_of("error-box"),
              "Could not reach the Bitcoin network. Check your connection; the wallet will retry automatically.");
    EXPECT_TRUE(has_in("error-box", "Close"));
    // The toast was set 3 s ago, so closing the error shows it again, now in English.
    h.advance(3s);
    h.click("Close");
    EXPECT_TRUE(app->error_message.empty());
    ASSERT_NE(toast_label(), nullptr) << "still within its twelve seconds";
    EXPECT_EQ(toast_label()->text, "Balance and history updated");

    // Ten more seconds put the toast at 13 s, past its 12 s limit, so closing this error brings
    // nothing back.
    app->error_message = "Ошибка";
    h.advance(10s);
    h.frame_now();
    h.click("Close");
    EXPECT_EQ(toast_label(), nullptr) << "past its twelve seconds";
}

// In English, no item in the navigation, top bar or toast holds a Cyrillic letter. The History
// button becomes "Activity" with the same seven-space indent.
TEST_F(StatusBannerTest, EnglishChromeShowsNoCyrillic) {
    open_settled();
    english();
    app->set_info_message(STATUS);
    app->error_message.clear();
    h.frame_now();
    for (std::string_view scope : {"navigation", "topbar", "toast"}) {
        for (const gui::ItemRecord* r : h.in_scope(scope)) EXPECT_FALSE(has_cyrillic(r->text)) << r->text;
    }
    EXPECT_TRUE(has_in("navigation", "       Activity"));
    EXPECT_TRUE(has_in("navigation", "WALLET"));
    EXPECT_TRUE(has_in("topbar", "Personal space"));
}

}  // namespace
}  // namespace orvane

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// A new error or status must be seen when it appears, whatever the window's
// size: below a tall screen the banner used to lie past the panel's bottom,
// so a failed action looked like a button that did nothing.
class BannerInViewTest : public ChromeTest {
protected:
    // The rectangle of the banner's text, and whether it lies wholly inside
    // what the central panel shows (inside the scrolling page's visible part
    // when it stands in the page).
    void expect_in_view(std::string_view scope, std::string_view what) {
        // The last label in the scope is taken as the banner's text.
        const gui::ItemRecord* text = nullptr;
        for (const gui::ItemRecord* r : h.in_scope(scope)) {
            if (r->kind == gui::ItemKind::Label) text = r;
        }
        ASSERT_NE(text, nullptr) << what << "\n" << h.describe();
        const gui::Rect panel = h.item(gui::ItemKind::Panel, "central").rect;
        gui::Rect visible = panel;
        // A banner inside the status-banner scope only has to lie within the central panel. Any
        // other banner stands in the scrolling page and must lie within the scroll area's visible
        // rectangle.
        if (text->scope.find("status-banner") == std::string_view::npos) {
            visible = item_in("central", gui::ItemKind::ScrollArea, "central-scroll").rect;
        }
        EXPECT_GE(text->rect.min.y, visible.min.y) << what;
        EXPECT_LE(text->rect.max.y, visible.max.y) << what << ": the text ends below what is shown";
        EXPECT_GE(text->rect.min.x, visible.min.x) << what;
        EXPECT_LE(text->rect.max.x, visible.max.x) << what;
    }
};

// Each case sets a window size and a tab, then raises a new error and afterwards a new toast, and
// checks that each lies fully in view.
TEST_F(BannerInViewTest, ANewErrorAndANewToastAreInViewOnTheWalletScreens) {
    const auto file = make_wallet_file();
    open_in_app(file);
    app->prefs.animations = false;
    struct Case {
        gui::Vec2 screen;
        Tab tab;
        const char* name;
    };
    const Case cases[] = {{{1320, 900}, Tab::Overview, "Overview 1320×900"},
                          {{1320, 900}, Tab::Send, "Send 1320×900"},
                          {{900, 650}, Tab::Overview, "Overview 900×650"},
                          {{900, 650}, Tab::Send, "Send 900×650"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.set_screen(c.screen);
        app->tab = c.tab;
        app->error_message.clear();
        // Half a second lets the new size and tab settle, including the screen's own fade.
        h.run_for(500ms);
        // A failed Prepare: the amount does not parse.
        if (c.tab == Tab::Send) {
            app->amount_text = "abc";
            app->pending_action = JobKind::Prepare;
        } else {
            app->error_message = "Нет доступа к сети. Проверьте интернет — подключение повторится автоматически.";
        }
        // Two frames: one to apply the change and one to draw the banner at its final layout.
        h.step(2);
        ASSERT_FALSE(app->error_message.empty());
        expect_in_view("error-box", "the error");
        app->error_message.clear();
        app->set_info_message("Баланс и история обновлены");
        h.step(2);
        expect_in_view("toast", "the toast");
        // Advancing 12 s lets the toast expire, so the next case starts with no toast.
        h.advance(12s);
        h.step(2);
    }
}

// A wrong password makes the Open job fail. Its error must stay visible on the entry form in a
// 900×650 window.
TEST_F(BannerInViewTest, AFailedOpenShowsItsErrorInViewInALowWindow) {
    const auto file = make_wallet_file();
    h.set_screen({900, 650});
    h.run_for(500ms);
    app->prefs.path = file.string();
    app->password = SecretBuffer::from("not the password");
    h.click("Открыть кошелёк");
    finish(JobKind::Open);
    h.step(2);
    ASSERT_FALSE(app->error_message.empty());
    expect_in_view("error-box", "the open form's error");
    // A lock's toast on the entry form, too.
    lock_wallet(*app);
    h.step(2);
    expect_in_view("toast", "the lock's toast");
}

}  // namespace
}  // namespace orvane::testing
