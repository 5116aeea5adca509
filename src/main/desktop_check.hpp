#pragma once

#include "main/appearance.hpp"
#include "main/one_shot.hpp"

namespace orvane {

struct WalletApp;

// A detection of the desktop's theme and language running on a worker: the
// settings programs it waits for (up to their time limit each) never hold
// the window.
struct DesktopCheck {
    OneShotReceiver<DesktopAppearance> receiver;
};

// The frame loop's re-check of the desktop. A detection that has ended is
// applied as the re-check applies one, and the check counts from that frame;
// a new one starts only when none runs and at least SYSTEM_CHECK_SECS whole
// seconds have passed since the last one ended, or at once when the user gave
// a side back to the desktop. Saves nothing.
void run_desktop_check(WalletApp& app);

// The user gave the theme or the language back to the desktop: it is asked at
// once when no detection runs, else as soon as the running one ends, whose
// answer (asked before the choice) is then dropped.
void request_desktop_check(WalletApp& app);

}  // namespace orvane
