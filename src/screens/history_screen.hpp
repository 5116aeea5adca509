#pragma once

#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/gui/ui.hpp"

// The pieces of the History screen besides its list (screens/history_rows.hpp).
namespace orvane {

// Inside its card: signed payments that no server has accepted yet, and the
// button that publishes them again.
void draw_unpublished_banner(WalletApp& app, gui::Ui& ui, const WalletView& view);
// Asks for the Rebroadcast job; disabled while any job runs.
void rebroadcast_button(WalletApp& app, gui::Ui& ui);

}  // namespace orvane
