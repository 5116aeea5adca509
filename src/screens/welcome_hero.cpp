/*
 * Draws the welcome column of the entry screen: a chip, a three-line heading, a short muted
 * paragraph and three icon bullets, separated by fixed gaps.
 */
#include <string_view>

#include "screens/entry_screen.hpp"
#include "skin/kit.hpp"

namespace orvane {
namespace {

constexpr float HERO_HEADING_SIZE = 48;
constexpr float HERO_TEXT_MAX_WIDTH = 310;
constexpr float BULLET_ICON_SIZE = 28;
constexpr float SPACE_ABOVE_CHIP = 35;
constexpr float SPACE_AFTER_CHIP = 22;
constexpr float SPACE_AFTER_HEADING = 20;
constexpr float SPACE_BEFORE_BULLETS = 52;

}  // namespace

void draw_welcome_hero(WalletApp& app, gui::Ui& ui) {
    ui.add_space(SPACE_ABOVE_CHIP);
    // No entry in the text table: the same in both languages.
    chip(app.palette, ui, "SELF-CUSTODY", false);
    ui.add_space(SPACE_AFTER_CHIP);
    // The explicit line breaks set the heading's three lines.
    heading(app.palette, ui, "Ваш Bitcoin.\nПод вашим\nконтролем.", HERO_HEADING_SIZE);
    ui.add_space(SPACE_AFTER_HEADING);
    // The limit is set after the heading, so only the paragraph and bullets below are wrapped to
    // 310, not the heading.
    ui.set_max_width(HERO_TEXT_MAX_WIDTH);
    muted_label(app.palette, ui, "Ключи хранятся на устройстве. Доступ к средствам остаётся только у вас.");
    ui.add_space(SPACE_BEFORE_BULLETS);
    draw_feature_bullet(app, ui, Icon::Device, "Без аккаунта и облака");
    draw_feature_bullet(app, ui, Icon::Lock, "Зашифрованный файл");
    draw_feature_bullet(app, ui, Icon::Check, "Открытые стандарты Bitcoin");
}

void draw_feature_bullet(WalletApp& app, gui::Ui& ui, Icon icon, std::string_view text) {
    ui.row([&](gui::Ui& row) {
        // A square of fixed size is reserved for the icon, and the text follows it in the same
        // row.
        gui::Rect area = row.allocate_space({BULLET_ICON_SIZE, BULLET_ICON_SIZE});
        paint_icon(row, area, icon, app.palette.muted);
        muted_label(app.palette, row, text);
    });
}

}  // namespace orvane
