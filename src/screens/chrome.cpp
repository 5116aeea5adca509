/*
 * Draws the side bar and the two top bars from WalletApp state. The side bar stacks the brand, one
 * navigation button per NAV_ITEMS entry, and a footer on the panel's bottom edge with the wallet
 * file card and the settings and lock buttons. The wallet top bar holds theme, language and lock
 * controls, followed by either the running job's progress or the sync pill. The entry top bar
 * shows the logo, theme and language controls and a caption. Clicks change app.tab, the settings
 * section, the theme or the language, or call lock_wallet.
 */
#include "screens/chrome.hpp"

#include <array>
#include <filesystem>
#include <string>

#include "main/entry_actions.hpp"
#include "orvane/utf8.hpp"
#include "screens/chrome_parts.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

// The side bar and the two top bars.
namespace orvane {
namespace {

constexpr float BRAND_SIDEBAR_SIZE = 23;
constexpr float BRAND_ENTRY_SIZE = 25;
constexpr float SPACE_BEFORE_NAV_CAPTION = 30;
constexpr float SPACE_AFTER_NAV_CAPTION = 6;
constexpr float NAV_ROUNDING = 10;
constexpr float NAV_TEXT_SIZE = 15;
// Leaves room on the left of the centred text for the icon.
constexpr std::string_view NAV_TEXT_PAD = "       ";
constexpr float FOOTER_BUTTON_WIDTH = 184;
constexpr float SPACE_ABOVE_FOOTER_BUTTONS = 8;
constexpr float FILE_NAME_SIZE = 14;
constexpr float LANGUAGE_BUTTON_WIDTH = 48;
constexpr float SYNC_PILL_TEXT_SIZE = 13;
constexpr std::string_view VERSION_LINE_PREFIX = "Orvane 0.6.5 · ";

struct NavItem {
    Tab tab;
    Icon icon;
    std::string_view text;
};

constexpr std::array<NavItem, 4> NAV_ITEMS{{
    {Tab::Overview, Icon::Overview, "Обзор"},
    {Tab::Activity, Icon::History, "История"},
    {Tab::Receive, Icon::Receive, "Получить"},
    {Tab::Send, Icon::Send, "Отправить"},
}};

// Lays the button out first, then paints the icon over its left part at SIDEBAR_ICON_OFFSET from
// the button's left edge. NAV_TEXT_PAD keeps the centred text clear of that icon.
void draw_nav_item(WalletApp& app, gui::Ui& ui, const NavItem& item) {
    const Palette& palette = app.palette;
    bool selected = app.tab == item.tab;
    gui::Color color = selected ? palette.on_accent : palette.muted;
    std::string shown = tr(item.text);
    gui::ButtonOptions options;
    // The untranslated Russian text is the id, so the button keeps its identity when the language
    // changes.
    options.id = item.text;
    options.name = shown;
    options.text_size = NAV_TEXT_SIZE;
    options.text_color = color;
    options.fill = selected ? palette.accent : gui::Color::transparent();
    options.stroke = gui::Stroke{0, gui::Color::transparent()};
    options.rounding = NAV_ROUNDING;
    options.min_size = {SIDEBAR_ITEM_WIDTH, SIDEBAR_ITEM_HEIGHT};
    options.selected = selected;
    gui::Response response = ui.button(std::string(NAV_TEXT_PAD) + shown, options);
    gui::Vec2 icon_centre{response.rect.min.x + SIDEBAR_ICON_OFFSET, response.rect.center().y};
    paint_icon(ui, gui::Rect::from_center_size(icon_centre, {NAV_ICON_SIZE, NAV_ICON_SIZE}), item.icon, color);
    if (response.clicked) {
        app.tab = item.tab;
        // Switching tabs drops any error left from the previous screen.
        app.error_message.clear();
    }
}

void draw_theme_toggle(WalletApp& app, gui::Ui& ui) {
    // Shows the sun while the palette is dark and the moon otherwise; a click asks set_theme for
    // the opposite of the stored preference.
    Icon icon = app.palette.dark ? Icon::Sun : Icon::Moon;
    if (icon_button(ui, app.palette, icon, "Переключить тему").clicked) set_theme(app, !app.prefs.dark);
}

void draw_language_buttons(WalletApp& app, gui::Ui& ui) {
    // The button of the current language is drawn selected. Clicking it calls set_language again
    // with the same value.
    if (styled_button(app.palette, ui, "EN", app.prefs.english, LANGUAGE_BUTTON_WIDTH).clicked) set_language(app, true);
    if (styled_button(app.palette, ui, "RU", !app.prefs.english, LANGUAGE_BUTTON_WIDTH).clicked) {
        set_language(app, false);
    }
}

void draw_sync_pill(WalletApp& app, gui::Ui& ui) {
    std::string_view state = app.synced ? "Синхронизирован" : "Ожидание сети";
    gui::ButtonOptions options;
    options.id = "sync-pill";
    options.text_size = SYNC_PILL_TEXT_SIZE;
    options.text_color = app.synced ? app.palette.success : app.palette.muted;
    // The pill doubles as a shortcut to the wallet section of the settings.
    if (ui.button("●  " + tr(state), options).clicked) {
        app.tab = Tab::Settings;
        app.settings_section = SettingsSection::Wallet;
    }
}

}  // namespace

std::string file_name_text(std::string_view path) {
    std::string last;
    // relative_path drops any root, so "/" yields no parts and the result stays empty.
    for (const std::filesystem::path& part : std::filesystem::path(path).relative_path()) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        // Empty parts (from a trailing separator) and "." are skipped, and ".." clears the name.
        // Example: "wallets/main.orvane/" gives "main.orvane", while "a/.." gives "".
        last = name == ".." ? std::string() : std::move(name);
    }
    return utf8_lossy(last);
}

void draw_brand(const Palette& palette, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        paint_logo(palette, row);
        heading(palette, row, "Orvane", BRAND_SIDEBAR_SIZE);
    });
}

void draw_sidebar(WalletApp& app, gui::Ui& ui) {
    // The footer stands on the panel's bottom edge, below the navigation.
    ui.column_with_footer(
        {.id = "sidebar-footer", .on_bottom_edge = true},
        [&](gui::Ui& top) {
            draw_brand(app.palette, top);
            top.add_space(SPACE_BEFORE_NAV_CAPTION);
            muted_label(app.palette, top, "КОШЕЛЁК");
            top.add_space(SPACE_AFTER_NAV_CAPTION);
            for (const NavItem& item : NAV_ITEMS) draw_nav_item(app, top, item);
        },
        [&](gui::Ui& footer) { draw_sidebar_footer(app, footer); });
}

void draw_sidebar_footer(WalletApp& app, gui::Ui& ui) {
    card(app.palette, ui, [&](gui::Ui& body) {
        body.set_width(FILE_CARD_WIDTH);
        body.label(file_name_text(app.prefs.path), {.size = FILE_NAME_SIZE});
        muted_label(app.palette, body, "Bitcoin · основная сеть");
    });
    ui.add_space(SPACE_ABOVE_FOOTER_BUTTONS);
    // Only the tab changes here; the settings section keeps whatever it was last set to.
    if (styled_button(app.palette, ui, "Настройки", false, FOOTER_BUTTON_WIDTH).clicked) app.tab = Tab::Settings;
    if (styled_button(app.palette, ui, "Заблокировать", false, FOOTER_BUTTON_WIDTH).clicked) lock_wallet(app);
    muted_label(app.palette, ui, std::string(VERSION_LINE_PREFIX) + tr("Bitcoin"));
}

void draw_wallet_topbar(WalletApp& app, gui::Context& ctx, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        muted_label(app.palette, row, "Личное пространство");
        row.right_to_left([&](gui::Ui& group) { draw_wallet_topbar_controls(app, ctx, group); });
    });
}

void draw_wallet_topbar_controls(WalletApp& app, gui::Context&, gui::Ui& ui) {
    draw_theme_toggle(app, ui);
    draw_language_buttons(app, ui);
    // Each action may close the wallet or restyle the window; what follows
    // reads the state as it is now.
    if (icon_button(ui, app.palette, Icon::Lock, "Заблокировать кошелёк").clicked) lock_wallet(app);
    if (app.running_job) {
        ui.spinner();
        // Passes false, so this text uses " s" even in Russian, unlike the busy banner in the
        // central panel.
        muted_label(app.palette, ui, job_progress_text(*app.running_job, app.now().since(app.job_started), false));
    } else {
        draw_sync_pill(app, ui);
    }
}

void draw_entry_topbar(WalletApp& app, gui::Context& ctx, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        paint_logo(app.palette, row);
        heading(app.palette, row, "Orvane", BRAND_ENTRY_SIZE);
        row.right_to_left([&](gui::Ui& group) { draw_entry_topbar_controls(app, ctx, group); });
    });
}

void draw_entry_topbar_controls(WalletApp& app, gui::Context&, gui::Ui& ui) {
    draw_theme_toggle(app, ui);
    draw_language_buttons(app, ui);
    muted_label(app.palette, ui, "Bitcoin · локальный кошелёк");
}

}  // namespace orvane
