#pragma once

#include <string_view>

#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/gui/ui.hpp"
#include "skin/palette.hpp"

// The screens the central panel shows, and the pieces they share.
namespace orvane {

// Shared by every screen: the title block and the error box or toast.
void draw_page_header(WalletApp& app, gui::Ui& ui, std::string_view title, std::string_view subtitle);
void draw_status_banner(WalletApp& app, gui::Ui& ui);

// While no wallet is open.
void draw_entry_screen(WalletApp& app, gui::Ui& ui);
void draw_hardware_column(const Palette& palette, float column_width, WalletApp& app, gui::Ui& ui);

// While a wallet is open, one per tab; each draws from the copy of the view
// the central panel took this frame.
void draw_overview_screen(WalletApp& app, gui::Ui& ui, const WalletView& view);
void draw_history_screen(WalletApp& app, gui::Ui& ui, const WalletView& view);
void draw_receive_screen(WalletApp& app, gui::Ui& ui, const WalletView& view);
void draw_send_screen(WalletApp& app, gui::Ui& ui, const WalletView& view);
void draw_settings_screen(WalletApp& app, gui::Ui& ui, const WalletView& view);

}  // namespace orvane
