/*
 * Draws the wallet Overview from one frame's WalletView: a header with a refresh button, the
 * balance card, three status tiles and the most recent transactions. Every piece draws with one
 * palette copied from the app and writes back to WalletApp only on clicks: pending_action for a
 * refresh, amounts_visible for the hide toggle, and tab for navigation. The balance card paints
 * its hatch at the layout cursor before the figure is laid out, so the figure that follows is
 * drawn over it without the hatch taking space. The status tiles stand in a row of three columns
 * or one under the other, by the available width.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "model/display_text.hpp"
#include "screens/amount_text.hpp"
#include "screens/history_rows.hpp"
#include "screens/overview_parts.hpp"
#include "screens/screens.hpp"
#include "skin/icon.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

constexpr float SPACE_AFTER_CAPTION = 16;
constexpr float SPACE_AFTER_FIGURE = 8;
constexpr float SPACE_AFTER_AMOUNTS = 20;
constexpr float SPACE_AFTER_CARD = 16;
constexpr float SPACE_AFTER_STACKED_TILE = 8;
constexpr float SPACE_BEFORE_RECENT = 26;
constexpr float SPACE_BEFORE_LIST = 8;
constexpr float FIGURE_SIZE = 50;
constexpr float FIGURE_UNIT_SIZE = 21;
constexpr float TILE_VALUE_SIZE = 17;
constexpr float RECENT_HEADING_SIZE = 21;
constexpr float RECEIVE_BUTTON_WIDTH = 200;
constexpr float SEND_BUTTON_WIDTH = 164;
constexpr std::size_t RECENT_ROWS = 4;

constexpr float HATCH_RIGHT_OFFSET = 158;
constexpr float HATCH_TOP_OFFSET = 4;
constexpr float HATCH_HEIGHT = 80;
constexpr float HATCH_HALF_WIDTH = 42;
constexpr float HATCH_STEP = 7;
constexpr int HATCH_SHAPES = 7;
constexpr float HATCH_ALPHA = 0.18f;

// Scales one channel by 0.18 and adds 0.5 so that the truncating cast rounds to nearest: 200 gives
// 36.5, then 36; 255 gives 46.4, then 46. The clamp keeps the value inside the uint8 range before
// the cast.
std::uint8_t hatch_channel(std::uint8_t c) {
    float scaled = static_cast<float>(c) * HATCH_ALPHA + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

}  // namespace

// The texts are Russian source strings; a last_sync of zero is shown as never synchronised instead
// of being formatted as a time.
std::array<StatusTile, 3> status_tiles(const WalletView& view, bool synced) {
    return {{
        {"Сеть", "Bitcoin Mainnet", "Высота блока: " + std::to_string(view.tip_height)},
        {"Подключение", "Автоматическое", synced ? "Успешная синхронизация" : "Ожидаем обновления баланса"},
        {"Последняя синхронизация", view.last_sync != 0 ? format_time(view.last_sync) : "Ещё не обновлялся",
         std::to_string(view.utxo_count) + " неизрасходованных выходов"},
    }};
}

gui::Color hatch_color(gui::Color muted) {
    return {hatch_channel(muted.r), hatch_channel(muted.g), hatch_channel(muted.b), hatch_channel(muted.a)};
}

gui::Color hatch_stroke_color(gui::Color muted) { return straight_alpha(hatch_color(muted)); }

void draw_overview_screen(WalletApp& app, gui::Ui& ui, const WalletView& view) {
    // A copy of the palette, taken once here, is what every piece below draws with.
    const Palette palette = app.palette;
    draw_overview_header(app, ui);
    ui.scope("balance-card", [&](gui::Ui& scoped) { draw_balance_card(palette, app, scoped, view); });
    ui.add_space(SPACE_AFTER_CARD);
    ui.scope("status-tiles",
             [&](gui::Ui& scoped) { draw_status_tiles(palette, scoped, status_tiles(view, app.synced)); });
    ui.add_space(SPACE_BEFORE_RECENT);
    ui.scope("recent-activity", [&](gui::Ui& scoped) {
        draw_recent_activity(palette, app, scoped);
        scoped.add_space(SPACE_BEFORE_LIST);
        // Only RECENT_ROWS (four) rows are shown; the full list is on the Activity tab, reached
        // through the button in draw_recent_activity.
        draw_transaction_list(app, scoped, view, RECENT_ROWS);
    });
}

void draw_overview_header(WalletApp& app, gui::Ui& ui) {
    const Palette palette = app.palette;
    ui.row([&](gui::Ui& row) {
        row.column([&](gui::Ui& column) {
            draw_page_header(app, column, "Обзор кошелька", "Все ваши адреса. Один общий баланс.");
        });
        // Lays out from the right edge, top-aligned, so the refresh button sits at the far right
        // of the header row.
        row.right_to_left_top([&](gui::Ui& group) { refresh_balance_button(palette, app, group); });
    });
}

void refresh_balance_button(const Palette& palette, WalletApp& app, gui::Ui& ui) {
    // A layout like the caller's, so that the button stays where the caller
    // puts it and the disabled state ends with it.
    ui.nested(ui.layout(), [&](gui::Ui& holder) {
        holder.set_enabled(!app.running_job);
        if (icon_button(holder, palette, Icon::Refresh, "Обновить баланс").clicked) {
            // Only records the request; nothing in this screen starts the job.
            app.pending_action = JobKind::Refresh;
        }
    });
}

void draw_balance_card(const Palette& palette, WalletApp& app, gui::Ui& ui, const WalletView& view) {
    card(palette, ui, [&](gui::Ui& content) {
        // The content takes the whole available width, so paint_balance_hatch measures the full
        // card width against HATCH_MIN_WIDTH.
        content.set_width(content.available_width());
        draw_balance_caption(palette, app, content);
        content.add_space(SPACE_AFTER_CAPTION);
        // Placed after the caption spacing and before the figure, so the hatch's top offset is
        // measured from the figure row's top.
        paint_balance_hatch(palette, content);
        draw_balance_figure(palette, app.amounts_visible, content, view);
        content.add_space(SPACE_AFTER_FIGURE);
        draw_balance_amounts(palette, app.amounts_visible, content, view);
        content.add_space(SPACE_AFTER_AMOUNTS);
        draw_balance_actions(palette, app, content);
    });
}

void draw_balance_caption(const Palette& palette, WalletApp& app, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        muted_label(palette, row, "ВАШ BITCOIN");
        std::string_view toggle = app.amounts_visible ? "Скрыть" : "Показать";
        // Flipping amounts_visible masks or reveals the figure and amounts here, and the
        // saved-address sums on the Receive screen.
        if (row.small_button(tr(toggle), toggle).clicked) app.amounts_visible = !app.amounts_visible;
        row.right_to_left([&](gui::Ui& group) { chip(palette, group, "BITCOIN", false); });
    });
}

void paint_balance_hatch(const Palette& palette, gui::Ui& ui) {
    float width = ui.available_width();
    // Written as a negated comparison so that a NaN width also skips the hatch, since any
    // comparison with NaN is false.
    if (!(width >= HATCH_MIN_WIDTH)) return;
    gui::Vec2 at = ui.cursor();
    // Example: cursor x 20 and width 900 give x0 = 762; the last shape starts at 804 and its right
    // arm ends at 888, 32 px inside the right edge at 920.
    float x0 = at.x + width - HATCH_RIGHT_OFFSET;
    float top = at.y + HATCH_TOP_OFFSET;
    float bottom = top + HATCH_HEIGHT;
    gui::Stroke stroke{1, hatch_stroke_color(palette.muted)};
    gui::Painter painter = ui.painter();
    // Each shape is two strokes, down from the top to the midpoint at the bottom and back up; with
    // a step of 7 against a width of 84 the shapes overlap.
    for (int i = 0; i < HATCH_SHAPES; ++i) {
        float xi = x0 + HATCH_STEP * static_cast<float>(i);
        painter.line({xi, top}, {xi + HATCH_HALF_WIDTH, bottom}, stroke);
        painter.line({xi + HATCH_HALF_WIDTH, bottom}, {xi + 2 * HATCH_HALF_WIDTH, top}, stroke);
    }
}

void draw_balance_figure(const Palette& palette, bool amounts_visible, gui::Ui& ui, const WalletView& view) {
    ui.row([&](gui::Ui& row) {
        heading(palette, row, amounts_visible ? btc_amount_text(view.total) : std::string(TOTAL_MASK), FIGURE_SIZE);
        row.label("BTC", {.size = FIGURE_UNIT_SIZE, .color = palette.muted});
    });
}

void draw_balance_amounts(const Palette& palette, bool amounts_visible, gui::Ui& ui, const WalletView& view) {
    // Shared by both amounts so that confirmed and pending are masked or shown together.
    auto amount = [&](std::uint64_t sats) { return amounts_visible ? btc_amount_text(sats) : std::string(LINE_MASK); };
    ui.row([&](gui::Ui& row) {
        muted_label(palette, row, "Подтверждено: " + amount(view.confirmed) + " BTC");
        row.separator();
        muted_label(palette, row, "В ожидании: " + amount(view.pending) + " BTC");
    });
}

void draw_balance_actions(const Palette& palette, WalletApp& app, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        // Each button only changes app.tab; neither starts a job.
        if (styled_button(palette, row, "Получить Bitcoin", true, RECEIVE_BUTTON_WIDTH).clicked) app.tab = Tab::Receive;
        if (styled_button(palette, row, "Отправить", false, SEND_BUTTON_WIDTH).clicked) app.tab = Tab::Send;
    });
}

void draw_status_tiles(const Palette& palette, gui::Ui& ui, const std::array<StatusTile, 3>& tiles) {
    auto tile_card = [&](gui::Ui& holder, const StatusTile& tile) {
        card(palette, holder, [&](gui::Ui& content) {
            // A minimum width of all that is available makes each card fill its column or, when
            // stacked, the full width.
            content.set_min_width(content.available_width());
            draw_status_tile(palette, content, tile);
        });
    };
    float width = ui.available_width();
    // Same negated form as the hatch check: a NaN width falls back to stacking.
    if (!(width >= TILES_IN_COLUMNS_MIN_WIDTH)) {
        for (const StatusTile& tile : tiles) {
            tile_card(ui, tile);
            ui.add_space(SPACE_AFTER_STACKED_TILE);
        }
        return;
    }
    // Three columns share two item gaps: width 900 with spacing 8 gives (900 − 16) / 3 ≈ 294.7 per
    // column.
    float column_width = (width - 2 * ui.item_spacing().x) / 3;
    // Top alignment keeps the tiles level even when their texts wrap to different heights.
    ui.row_top([&](gui::Ui& row) {
        for (const StatusTile& tile : tiles) {
            row.column([&](gui::Ui& column) {
                column.set_width(column_width);
                tile_card(column, tile);
            });
        }
    });
}

void draw_status_tile(const Palette& palette, gui::Ui& ui, const StatusTile& tile) {
    muted_label(palette, ui, tile.title);
    heading(palette, ui, tile.value, TILE_VALUE_SIZE);
    muted_label(palette, ui, tile.caption);
}

void draw_recent_activity(const Palette& palette, WalletApp& app, gui::Ui& ui) {
    ui.row([&](gui::Ui& row) {
        heading(palette, row, "Последние операции", RECENT_HEADING_SIZE);
        row.right_to_left([&](gui::Ui& group) {
            // Switches to the Activity tab, which shows the whole history.
            if (group.small_button(tr("Вся история"), "Вся история").clicked) app.tab = Tab::Activity;
        });
    });
}

}  // namespace orvane
