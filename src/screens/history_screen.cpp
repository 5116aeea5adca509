/*
 * Draws the History screen: a txid search field, the full filtered transaction list from
 * history_rows, and a banner for signed transactions still waiting to be published. Draws the
 * details page of one transaction, where the txid can be copied and the raw transaction saved
 * through the desktop save dialog. Rebroadcasting and saving do not run here: they record a
 * pending job kind or start a file dialog for other code to complete.
 */
#include "screens/history_screen.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "main/file_dialog.hpp"
#include "model/display_text.hpp"
#include "screens/chrome.hpp"
#include "screens/history_rows.hpp"
#include "screens/screens.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

constexpr float SEARCH_SPACE_AFTER = 10;
constexpr float BANNER_SPACE_BEFORE = 16;
constexpr float BANNER_HEADING_SIZE = 19;
constexpr float REBROADCAST_BUTTON_WIDTH = 220;
constexpr float DETAILS_HEADING_SIZE = 28;
constexpr float COPY_BUTTON_WIDTH = 180;
constexpr float SAVE_BUTTON_WIDTH = 280;
constexpr std::string_view RAW_TRANSACTION_EXTENSION = ".txn";

// The desktop's save dialog, proposing "<txid>.txn", for the row's raw
// transaction; the shell writes the answer (a cancelled dialog changes
// nothing).
void export_raw_transaction(WalletApp& app, const HistoryRow& row) {
    portal::DialogOptions options;
    options.current_name = row.txid + std::string(RAW_TRANSACTION_EXTENSION);
    // The row's raw_tx is handed along with the dialog, so the contents to write are fixed when
    // the button is pressed.
    start_file_dialog(app, FileDialogPurpose::RawTransaction, portal::DialogKind::save, std::move(options), row.raw_tx);
}

}  // namespace

void draw_history_screen(WalletApp& app, gui::Ui& ui, const WalletView& view) {
    draw_page_header(app, ui, "История операций", "Все переводы этого кошелька");
    text_field(app.palette, ui, "Поиск по идентификатору транзакции", app.history_search, false, "TXID");
    ui.add_space(SEARCH_SPACE_AFTER);
    draw_transaction_list(app, ui, view, NO_ROW_LIMIT);
    // The banner comes after the list, and only while the view reports queued txids.
    if (!view.queued_txids.empty()) {
        ui.add_space(BANNER_SPACE_BEFORE);
        card(app.palette, ui, [&](gui::Ui& inner) { draw_unpublished_banner(app, inner, view); });
    }
}

void draw_unpublished_banner(WalletApp& app, gui::Ui& ui, const WalletView& view) {
    const Palette& palette = app.palette;
    heading(palette, ui, "Публикация не подтверждена", BANNER_HEADING_SIZE);
    muted_label(palette, ui,
                "Подписанные транзакции сохранены. Их можно повторно отправить без создания нового перевода.");
    for (const std::string& txid : view.queued_txids) muted_label(palette, ui, shorten_middle(txid));
    rebroadcast_button(app, ui);
}

void rebroadcast_button(WalletApp& app, gui::Ui& ui) {
    // The scope keeps set_enabled limited to this button instead of the rest of the banner's Ui.
    ui.scope("rebroadcast", [&](gui::Ui& scoped) {
        scoped.set_enabled(!app.running_job);
        if (styled_button(app.palette, scoped, "Повторить публикацию", true, REBROADCAST_BUTTON_WIDTH).clicked) {
            // Only records the request: the job itself is started by whatever reads
            // pending_action, and the disabled state prevents a second request while a job runs.
            app.pending_action = JobKind::Rebroadcast;
        }
    });
}

void draw_transaction_details(const Palette& palette, const HistoryRow& row, WalletApp& app, gui::Ui& ui) {
    // Passing false shows the real amount here even when amounts are hidden in the list.
    heading(palette, ui, signed_amount_text(row.net, false), DETAILS_HEADING_SIZE);
    muted_label(palette, ui, format_time(row.time));
    muted_label(palette, ui, "Идентификатор транзакции");
    ui.label(row.txid, {.wrap = gui::TextOptions::Wrap::Yes});
    if (styled_button(palette, ui, "Копировать TXID", false, COPY_BUTTON_WIDTH).clicked) {
        ui.ctx().copy_text(row.txid);
        app.set_info_message("TXID скопирован");
    }
    // Zero confirmations shows the waiting text rather than "Подтверждений: 0".
    ui.label(tr(row.confirmations > 0 ? "Подтверждений: " + std::to_string(row.confirmations)
                                      : std::string("Ожидает подтверждения в блоке")));
    // The fee line is left out when the row has no fee.
    if (row.fee) ui.label(tr("Комиссия транзакции: " + std::to_string(*row.fee) + " sat"));
    if (styled_button(palette, ui, "Сохранить raw-транзакцию…", false, SAVE_BUTTON_WIDTH).clicked) {
        export_raw_transaction(app, row);
    }
}

}  // namespace orvane
