#pragma once

#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/gui/context.hpp"
#include "orvane/gui/ui.hpp"
#include "skin/palette.hpp"

namespace orvane {

// The bodies the frame gives its panels and its details window. The frame
// owns the panels themselves (ids, widths, fills, margins, order); these draw
// inside them from the application's state and change only its inputs,
// selectors and pending action, or call the shell operations.

// The side panel "navigation", while a wallet is open.
void draw_sidebar(WalletApp& app, gui::Ui& ui);
// The top panel "topbar", while a wallet is open.
void draw_wallet_topbar(WalletApp& app, gui::Context& ctx, gui::Ui& ui);
// The top panel "entry-header", while no wallet is open.
void draw_entry_topbar(WalletApp& app, gui::Context& ctx, gui::Ui& ui);
// The central panel; `fade` is the opacity of the screen's fade-in.
void central_panel_body(float fade, WalletApp& app, gui::Ui& ui);
// The window "Детали транзакции" for the history row the user selected.
void draw_transaction_details(const Palette& palette, const HistoryRow& row, WalletApp& app, gui::Ui& ui);

}  // namespace orvane
