#pragma once

#include <array>
#include <string>

#include "main/wallet_app.hpp"
#include "model/wallet_view.hpp"
#include "orvane/gui/ui.hpp"
#include "skin/palette.hpp"

// The pieces of the Overview, top to bottom.
namespace orvane {

// Below this width the status tiles stand one under the other.
inline constexpr float TILES_IN_COLUMNS_MIN_WIDTH = 850;
// Below this width of the balance card's content the hatch is left out.
inline constexpr float HATCH_MIN_WIDTH = 760;

// Three texts of a status tile, in Russian (translated when drawn).
struct StatusTile {
    std::string title;
    std::string value;
    std::string caption;
};

// Network, connection and last synchronisation, built from this frame's view.
std::array<StatusTile, 3> status_tiles(const WalletView& view, bool synced);

// The hatch colour: every channel of `muted`, alpha too, times 0.18, plus
// 0.5, truncated. That is `muted` at 18 % opacity with premultiplied alpha.
gui::Color hatch_color(gui::Color muted);
// The same colour in the painter's straight alpha, as the lines are painted:
// straight alpha would otherwise apply the 18 % twice and leave the lines
// all but invisible.
gui::Color hatch_stroke_color(gui::Color muted);

void draw_overview_header(WalletApp& app, gui::Ui& ui);
// Disabled while a job runs; asks for a refresh.
void refresh_balance_button(const Palette& palette, WalletApp& app, gui::Ui& ui);

void draw_balance_card(const Palette& palette, WalletApp& app, gui::Ui& ui, const WalletView& view);
void draw_balance_caption(const Palette& palette, WalletApp& app, gui::Ui& ui);
// Seven V shapes at the right of the content, from the layout cursor; takes no space.
void paint_balance_hatch(const Palette& palette, gui::Ui& ui);
void draw_balance_figure(const Palette& palette, bool amounts_visible, gui::Ui& ui, const WalletView& view);
void draw_balance_amounts(const Palette& palette, bool amounts_visible, gui::Ui& ui, const WalletView& view);
void draw_balance_actions(const Palette& palette, WalletApp& app, gui::Ui& ui);

void draw_status_tiles(const Palette& palette, gui::Ui& ui, const std::array<StatusTile, 3>& tiles);
void draw_status_tile(const Palette& palette, gui::Ui& ui, const StatusTile& tile);

void draw_recent_activity(const Palette& palette, WalletApp& app, gui::Ui& ui);

}  // namespace orvane
