#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/gui/ui.hpp"
#include "screens/amount_text.hpp"

// The transaction list of the History screen, also the recent activity that
// closes the Overview: one card per transaction, newest first.
namespace orvane {

// The History screen shows every row.
inline constexpr unsigned NO_ROW_LIMIT = std::numeric_limits<unsigned>::max();

// Whether a row with this id passes the search text: an empty search passes
// everything; otherwise the search without its surrounding white space must
// occur in the id, letter case significant.
bool passes_history_search(std::string_view search, std::string_view txid);

// The rows of the view that pass app.history_search, at most `limit` of them;
// a card saying there is nothing yet when the wallet has no transaction at all.
// Cards that lie outside the visible part of the page only take their space.
void draw_transaction_list(WalletApp& app, gui::Ui& ui, const WalletView& view, unsigned limit);

// The card content of one transaction: direction, time, amount and
// confirmations, then the shortened id with its "Подробнее" button.
void draw_transaction_row(WalletApp& app, gui::Ui& ui, const HistoryRow& row);
// The amount column at the right end of a row (`group` lays out right to left).
void draw_row_amount(WalletApp& app, gui::Ui& group, const HistoryRow& row);
void draw_row_txid(WalletApp& app, gui::Ui& ui, const HistoryRow& row);
void draw_empty_history(WalletApp& app, gui::Ui& ui);

}  // namespace orvane
