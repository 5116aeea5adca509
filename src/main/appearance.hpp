#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "main/prefs.hpp"

namespace orvane {

// The window title in Russian; it is always passed through `tr` before it is sent.
inline constexpr std::string_view WINDOW_TITLE = "Orvane · Bitcoin-кошелёк";

// What the window does when the theme or the language changes. The shell
// fills it with its GUI context; the actions below decide when it is called.
class AppearanceHook {
public:
    virtual ~AppearanceHook() = default;
    // Rebuild the palette for this theme and install the style built from it.
    virtual void restyle(bool dark) = 0;
    // Send this (already translated) text as the window title.
    virtual void send_title(const std::string& title) = 0;
};

// The four appearance actions of the top bars and the settings. Each runs all
// of its steps, the save included, even when nothing changed. The theme
// actions never touch the language flag or the title; the language actions
// never restyle (texts are translated as they are drawn). The two that give
// the choice back to the desktop change nothing on screen by themselves.

// The user picks a theme: it is kept across runs and never re-detected.
void set_theme(Prefs& prefs, AppearanceHook& hook, bool dark);
// The theme follows the desktop again: the pick is dropped and saved at once.
// Detecting waits for the settings programs, so the caller has the desktop
// asked on a worker and applies the answer as the re-check does.
void follow_system_theme(Prefs& prefs);
// The user picks a language: flag and title follow, kept across runs.
void set_language(Prefs& prefs, AppearanceHook& hook, bool english);
// The language follows the locale again: the pick is dropped and saved at
// once; the detection is the caller's, as for the theme.
void follow_system_language(Prefs& prefs);

// After load_prefs: each side the user did not pick is detected, the language
// flag set from `english`, then the window restyled and titled. Saves nothing.
void settle_appearance(Prefs& prefs, AppearanceHook& hook);

// What one detection of the desktop found; a side that was not asked is absent.
struct DesktopAppearance {
    std::optional<bool> dark;
    std::optional<bool> english;
};

// Asks the desktop for each side the user did not pick. Waits for the
// settings programs, so the frame loop runs it on a worker.
DesktopAppearance detect_appearance(bool theme, bool language);

// The periodic re-check, given what the desktop said: each side still not
// picked (the user may have picked one while the desktop was asked) takes a
// changed detected value (the language also the flag), and when either
// changed the window is restyled and titled again. Saves nothing. Answers
// whether anything changed.
bool recheck_appearance(Prefs& prefs, AppearanceHook& hook, const DesktopAppearance& detected);

}  // namespace orvane
