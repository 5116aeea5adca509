#pragma once

#include "main/wallet_app.hpp"
#include "orvane/gui/context.hpp"

namespace orvane {

// One frame: style, the desktop re-check, the job poll, activity and the
// lock shortcut, the idle lock, the periodic refresh, the repaint request,
// the panels, the screen with its fade, the transaction details, and last
// the pending action. The frame loop stands above the screens: it is the one
// part of the shell that calls them.
void update_frame(WalletApp& app, gui::Context& ctx);

}  // namespace orvane
