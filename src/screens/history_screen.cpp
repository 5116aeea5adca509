#include "screens/chrome.hpp"
#include "screens/screens.hpp"
#include "skin/kit.hpp"

// First form: the page header only.
namespace orvane {

void draw_history_screen(WalletApp& app, gui::Ui& ui, const WalletView&) {
    draw_page_header(app, ui, "История операций", "Все переводы этого кошелька");
}

void draw_transaction_details(const Palette& palette, const HistoryRow& row, WalletApp&, gui::Ui& ui) {
    muted_label(palette, ui, row.txid);
}

}  // namespace orvane
