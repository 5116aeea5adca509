/*
 * Lays out the transaction cards shared by the History and Overview screens, plus the placeholder
 * card shown when the wallet has no history. draw_transaction_list filters and caps the rows. Each
 * card holds draw_transaction_row, which puts the amount column on the right through
 * draw_row_amount and the id line below through draw_row_txid. The "Подробнее" button and the
 * empty card's button act only by setting app fields that other screens read.
 */
#include "screens/history_rows.hpp"

#include <algorithm>
#include <cmath>

#include "model/display_text.hpp"
#include "orvane/utf8.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

constexpr float ROW_ICON_SQUARE = 38;
constexpr float ROW_ICON_RADIUS = 19;
constexpr float ROW_KIND_SIZE = 15;
constexpr float ROW_AMOUNT_SIZE = 17;
constexpr float MUTED_SIZE = 13;  // the kit's muted label
constexpr float EMPTY_SPACE = 12;
constexpr float EMPTY_HEADING_SIZE = 21;
constexpr float EMPTY_BUTTON_WIDTH = 180;
// Keeps the measured amount column from wrapping on a rounding error.
constexpr float COLUMN_SLACK = 1;

// Zero means the transaction is not yet in a block, so it gets a waiting text instead of a count,
// while 3 yields "3 подтверждений".
std::string confirmations_text(std::uint32_t confirmations) {
    if (confirmations == 0) return "Ожидает подтверждения";
    return std::to_string(confirmations) + " подтверждений";
}

}  // namespace

bool passes_history_search(std::string_view search, std::string_view txid) {
    if (search.empty()) return true;
    // A search made only of white space trims to empty, and find locates an empty string at 0, so
    // such a search passes every row.
    return txid.find(trim_white_space(search)) != std::string_view::npos;
}

void draw_transaction_list(WalletApp& app, gui::Ui& ui, const WalletView& view, unsigned limit) {
    // Tests the unfiltered history: a search that matches nothing draws no cards, not the
    // empty-wallet card.
    if (view.history.empty()) {
        card(app.palette, ui, [&](gui::Ui& inner) { draw_empty_history(app, inner); });
        return;
    }
    // Every card of the list has the same content, so the rows out of view
    // are skipped by the height of the ones drawn.
    ui.uniform_list("history-row-card", [&](gui::UniformList& list) {
        unsigned drawn = 0;
        for (const HistoryRow& row : view.history) {
            // The limit counts only rows that passed the search, so the Overview's cap means that
            // many shown cards.
            if (drawn >= limit) break;
            if (!passes_history_search(app.history_search, row.txid)) continue;
            ++drawn;
            list.item([&](gui::Ui& items) {
                // Scoping by txid gives each card's widgets, such as its "Подробнее" button, ids
                // distinct from those in every other card.
                items.scope(row.txid, [&](gui::Ui& scoped) {
                    card(app.palette, scoped, [&](gui::Ui& inner) { draw_transaction_row(app, inner, row); });
                });
            });
        }
    });
}

void draw_transaction_row(WalletApp& app, gui::Ui& ui, const HistoryRow& row) {
    const Palette& palette = app.palette;
    // A zero net amount is drawn as received.
    const bool sent = row.net < 0;
    ui.row([&](gui::Ui& first) {
        gui::Rect square = first.allocate_space({ROW_ICON_SQUARE, ROW_ICON_SQUARE});
        first.painter().circle_filled(square.center(), ROW_ICON_RADIUS, palette.field);
        paint_icon(first, square, sent ? Icon::Send : Icon::Receive, palette.text);
        first.column([&](gui::Ui& column) {
            std::string scratch;
            column.label(tr_view(sent ? "Отправка" : "Получение", scratch),
                         {.size = ROW_KIND_SIZE, .color = palette.text});
            muted_label(palette, column, format_time(row.time));
        });
        first.right_to_left([&](gui::Ui& group) { draw_row_amount(app, group, row); });
    });
    draw_row_txid(app, ui, row);
}

void draw_row_amount(WalletApp& app, gui::Ui& group, const HistoryRow& row) {
    const Palette& palette = app.palette;
    // With amounts hidden, the text is masked, while the colour below still reveals the direction.
    const std::string amount = signed_amount_text(row.net, !app.amounts_visible);
    const std::string confirmations = confirmations_text(row.confirmations);
    // The column is as wide as its wider text, so that it ends at the right
    // edge while its texts start at its left.
    std::string scratch;
    gui::Vec2 amount_size = group.ctx().text_size(amount, ROW_AMOUNT_SIZE);
    gui::Vec2 confirmations_size = group.ctx().text_size(tr_view(confirmations, scratch), MUTED_SIZE);
    // Widths 84.3 and 120.6 give 121 + 1 = 122 px. The height stacks both lines with one item
    // spacing between them, as the top-down child lays them out.
    gui::Vec2 size{std::ceil(std::max(amount_size.x, confirmations_size.x)) + COLUMN_SLACK,
                   amount_size.y + group.item_spacing().y + confirmations_size.y};
    group.child(size, gui::Layout::top_down(), [&](gui::Ui& column) {
        column.label(amount, {.size = ROW_AMOUNT_SIZE, .color = row.net < 0 ? palette.text : palette.success});
        muted_label(palette, column, confirmations);
    });
}

void draw_row_txid(WalletApp& app, gui::Ui& ui, const HistoryRow& row) {
    ui.row([&](gui::Ui& second) {
        muted_label(app.palette, second, shorten_middle(row.txid));
        std::string scratch;
        if (second.small_button(tr_view("Подробнее", scratch), "Подробнее").clicked) app.selected_txid = row.txid;
    });
}

void draw_empty_history(WalletApp& app, gui::Ui& ui) {
    const Palette& palette = app.palette;
    ui.add_space(EMPTY_SPACE);
    heading(palette, ui, "Пока нет операций", EMPTY_HEADING_SIZE);
    muted_label(palette, ui, "Получите первый перевод или обновите историю восстановленного кошелька.");
    ui.add_space(EMPTY_SPACE);
    // Switching the tab is the whole action; the Receive screen is drawn from the next frame on.
    if (styled_button(palette, ui, "Получить Bitcoin", false, EMPTY_BUTTON_WIDTH).clicked) app.tab = Tab::Receive;
}

}  // namespace orvane
