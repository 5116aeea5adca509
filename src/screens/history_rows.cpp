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

// Every card of the list has the same content, so one measured height stands
// for all of them; kept across frames so that rows above the visible part can
// be skipped before any card of this frame was measured.
const std::uint32_t ROW_CARD_HEIGHT_KEY = gui::ui_key("history-row-card");

std::string confirmations_text(std::uint32_t confirmations) {
    if (confirmations == 0) return "Ожидает подтверждения";
    return std::to_string(confirmations) + " подтверждений";
}

// Rows that lie outside the visible part of the page, waiting to take their
// space in one piece.
class SkippedRows {
public:
    SkippedRows(gui::Ui& ui, float card_height) : ui_(ui), card_height_(card_height) {}
    ~SkippedRows() { flush(); }
    SkippedRows(const SkippedRows&) = delete;
    SkippedRows& operator=(const SkippedRows&) = delete;

    float card_height() const { return card_height_; }
    void set_card_height(float height) { card_height_ = height; }

    // Whether the next card would lie wholly outside `visible`; such a card
    // is counted instead of drawn. Nothing is skipped before a card was measured.
    bool skip_next(const gui::Rect& visible) {
        if (!(card_height_ > 0)) return false;
        float step = card_height_ + ui_.item_spacing().y;
        float top = ui_.cursor().y + static_cast<float>(count_) * step;
        if (top < visible.max.y && top + card_height_ > visible.min.y) return false;
        ++count_;
        return true;
    }

    void flush() {
        if (count_ == 0) return;
        float rows = static_cast<float>(count_);
        float height = rows * card_height_ + (rows - 1) * ui_.item_spacing().y;
        ui_.allocate_space({ui_.available_width(), height});
        count_ = 0;
    }

private:
    gui::Ui& ui_;
    float card_height_;
    std::size_t count_ = 0;
};

}  // namespace

bool passes_history_search(std::string_view search, std::string_view txid) {
    if (search.empty()) return true;
    return txid.find(trim_white_space(search)) != std::string_view::npos;
}

void draw_transaction_list(WalletApp& app, gui::Ui& ui, const WalletView& view, unsigned limit) {
    if (view.history.empty()) {
        card(app.palette, ui, [&](gui::Ui& inner) { draw_empty_history(app, inner); });
        return;
    }
    const gui::Rect visible = ui.clip_rect();
    SkippedRows skipped(ui, ui.ctx().remembered_size(ROW_CARD_HEIGHT_KEY).y);
    unsigned drawn = 0;
    for (const HistoryRow& row : view.history) {
        if (drawn >= limit) break;
        if (!passes_history_search(app.history_search, row.txid)) continue;
        ++drawn;
        if (skipped.skip_next(visible)) continue;
        skipped.flush();
        const float top = ui.cursor().y;
        ui.scope(row.txid, [&](gui::Ui& scoped) {
            card(app.palette, scoped, [&](gui::Ui& inner) { draw_transaction_row(app, inner, row); });
        });
        const float height = ui.cursor().y - top - ui.item_spacing().y;
        if (height != skipped.card_height()) {
            skipped.set_card_height(height);
            ui.ctx().remember_size(ROW_CARD_HEIGHT_KEY, {0, height});
            ui.ctx().request_repaint();
        }
    }
}

void draw_transaction_row(WalletApp& app, gui::Ui& ui, const HistoryRow& row) {
    const Palette& palette = app.palette;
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
    const std::string amount = signed_amount_text(row.net, !app.amounts_visible);
    const std::string confirmations = confirmations_text(row.confirmations);
    // The column is as wide as its wider text, so that it ends at the right
    // edge while its texts start at its left.
    std::string scratch;
    gui::Vec2 amount_size = group.ctx().text_size(amount, ROW_AMOUNT_SIZE);
    gui::Vec2 confirmations_size = group.ctx().text_size(tr_view(confirmations, scratch), MUTED_SIZE);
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
    if (styled_button(palette, ui, "Получить Bitcoin", false, EMPTY_BUTTON_WIDTH).clicked) app.tab = Tab::Receive;
}

}  // namespace orvane
