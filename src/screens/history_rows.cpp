#include "screens/history_rows.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/display_text.hpp"
#include "screens/amount_text.hpp"
#include "skin/icon.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

constexpr float ROW_ICON_SQUARE = 38;
constexpr float ROW_ICON_RADIUS = 19;
constexpr float ROW_KIND_TEXT_SIZE = 15;
constexpr float ROW_AMOUNT_TEXT_SIZE = 17;
constexpr float MUTED_TEXT_SIZE = 13;  // muted_label's
constexpr float EMPTY_HEADING_SIZE = 21;
constexpr float EMPTY_SPACE = 12;
constexpr float EMPTY_BUTTON_WIDTH = 180;
constexpr std::string_view WHITE_SPACE = " \t\n\r\f\v";

std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(WHITE_SPACE);
    return text.substr(first, last - first + 1);
}

void paint_row_icon(const Palette& palette, gui::Ui& ui, bool sent) {
    gui::Rect square = ui.allocate_space({ROW_ICON_SQUARE, ROW_ICON_SQUARE});
    ui.painter().circle_filled(square.center(), ROW_ICON_RADIUS, palette.field);
    paint_icon(ui, square, sent ? Icon::Send : Icon::Receive, palette.text);
}

std::string confirmations_text(std::uint32_t confirmations) {
    if (confirmations == 0) return "Ожидает подтверждения";
    return std::to_string(confirmations) + " подтверждений";
}

// The amount column sits at the right end of its row: a child exactly as
// large as its two labels, so the right-to-left group can place it there
// while the labels stay aligned on their left.
void draw_row_amount_column(const Palette& palette, bool amounts_visible, gui::Ui& group, const HistoryRow& row) {
    gui::Vec2 amount = group.ctx().text_size(signed_btc_text(row.net, amounts_visible), ROW_AMOUNT_TEXT_SIZE);
    gui::Vec2 caption = group.ctx().text_size(tr(confirmations_text(row.confirmations)), MUTED_TEXT_SIZE);
    gui::Vec2 size{std::ceil(std::max(amount.x, caption.x)) + 1, amount.y + group.item_spacing().y + caption.y};
    group.child(size, gui::Layout::top_down(),
                [&](gui::Ui& column) { draw_row_amount(palette, amounts_visible, column, row); });
}

}  // namespace

bool txid_matches_search(std::string_view txid, std::string_view search) {
    return txid.find(trimmed(search)) != std::string_view::npos;
}

void draw_transaction_list(WalletApp& app, gui::Ui& ui, const WalletView& view, std::size_t limit) {
    const Palette palette = app.palette;
    if (view.history.empty()) {
        card(palette, ui, [&](gui::Ui& inner) { draw_empty_history(palette, app, inner); });
        return;
    }
    std::size_t drawn = 0;
    for (const HistoryRow& row : view.history) {
        if (drawn >= limit) break;
        if (!txid_matches_search(row.txid, app.history_search)) continue;
        // Ids follow the transaction, so a row keeps its widgets' state when newer rows arrive.
        ui.with_id(gui::make_id(row.txid), [&](gui::Ui& scoped) {
            card(palette, scoped, [&](gui::Ui& inner) { draw_transaction_row(palette, app, inner, row); });
        });
        ++drawn;
    }
}

void draw_transaction_row(const Palette& palette, WalletApp& app, gui::Ui& ui, const HistoryRow& row) {
    bool sent = row.net < 0;
    ui.row([&](gui::Ui& line) {
        paint_row_icon(palette, line, sent);
        line.column([&](gui::Ui& column) {
            std::string scratch;
            column.label(tr_view(sent ? "Отправка" : "Получение", scratch), {.size = ROW_KIND_TEXT_SIZE});
            muted_label(palette, column, format_time(row.time));
        });
        line.right_to_left([&](gui::Ui& group) { draw_row_amount_column(palette, app.amounts_visible, group, row); });
    });
    draw_row_txid(palette, app, ui, row);
}

void draw_row_amount(const Palette& palette, bool amounts_visible, gui::Ui& ui, const HistoryRow& row) {
    ui.label(signed_btc_text(row.net, amounts_visible),
             {.size = ROW_AMOUNT_TEXT_SIZE, .color = row.net < 0 ? palette.text : palette.success});
    muted_label(palette, ui, confirmations_text(row.confirmations));
}

void draw_row_txid(const Palette& palette, WalletApp& app, gui::Ui& ui, const HistoryRow& row) {
    ui.row([&](gui::Ui& line) {
        muted_label(palette, line, shorten_middle(row.txid));
        if (line.small_button(tr("Подробнее"), "Подробнее").clicked) app.selected_txid = row.txid;
    });
}

void draw_empty_history(const Palette& palette, WalletApp& app, gui::Ui& ui) {
    ui.add_space(EMPTY_SPACE);
    heading(palette, ui, "Пока нет операций", EMPTY_HEADING_SIZE);
    muted_label(palette, ui, "Получите первый перевод или обновите историю восстановленного кошелька.");
    ui.add_space(EMPTY_SPACE);
    if (styled_button(palette, ui, "Получить Bitcoin", false, EMPTY_BUTTON_WIDTH).clicked) app.tab = Tab::Receive;
}

}  // namespace orvane
