#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/gui/ui.hpp"
#include "skin/palette.hpp"

// The transaction list of the History tab and of the Overview's recent
// activity, drawn from the view's rows.
namespace orvane {

// The History tab draws every matching row.
inline constexpr std::size_t NO_ROW_LIMIT = std::numeric_limits<std::size_t>::max();

// Whether a row with this id passes the search typed on the History tab: the
// search without surrounding white space is a case-sensitive part of the id.
bool txid_matches_search(std::string_view txid, std::string_view search);

// The rows of the view that pass `history_search`, newest first, one card
// each, until `limit` cards are drawn; the empty-history card when the
// history itself is empty, whatever the limit; nothing when no row passes.
void draw_transaction_list(WalletApp& app, gui::Ui& ui, const WalletView& view, std::size_t limit);

// The pieces of one row card and of the empty history.
void draw_transaction_row(const Palette& palette, WalletApp& app, gui::Ui& ui, const HistoryRow& row);
void draw_row_amount(const Palette& palette, bool amounts_visible, gui::Ui& ui, const HistoryRow& row);
void draw_row_txid(const Palette& palette, WalletApp& app, gui::Ui& ui, const HistoryRow& row);
void draw_empty_history(const Palette& palette, WalletApp& app, gui::Ui& ui);

}  // namespace orvane
