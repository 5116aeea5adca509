#pragma once

#include "main/wallet_app.hpp"

namespace orvane {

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

// The appearance actions that give a side back to the desktop: the pick is
// dropped and saved, and the desktop asked on the worker at once; its answer
// is applied by the frame loop when it arrives.
void follow_system_theme(WalletApp& app);
void follow_system_language(WalletApp& app);

}  // namespace orvane
