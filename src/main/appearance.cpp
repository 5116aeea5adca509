/*
 * Implements the appearance actions on Prefs and the hook. Setting the language flag through
 * set_ui_language always comes before the title is sent, because tr reads that flag. The picks
 * save at once, while settle_appearance and recheck_appearance take desktop values only for sides
 * not overridden and save nothing.
 */
#include "main/appearance.hpp"

#include "main/desktop_language.hpp"
#include "main/desktop_theme.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

namespace orvane {
namespace {

void apply_language_flag(const Prefs& prefs) {
    set_ui_language(prefs.english ? ui_language_english : ui_language_russian);
}

// tr translates into whichever language is current, so callers set the flag first.
void send_translated_title(AppearanceHook& hook) { hook.send_title(tr(WINDOW_TITLE)); }

}  // namespace

void set_theme(Prefs& prefs, AppearanceHook& hook, bool dark) {
    prefs.dark = dark;
    prefs.theme_override = true;
    hook.restyle(prefs.dark);
    save_prefs(prefs);
}

void follow_system_theme(Prefs& prefs) {
    prefs.theme_override = false;
    save_prefs(prefs);
}

void set_language(Prefs& prefs, AppearanceHook& hook, bool english) {
    prefs.english = english;
    prefs.language_override = true;
    // Must precede the title, or the title would stay in the old language.
    apply_language_flag(prefs);
    send_translated_title(hook);
    save_prefs(prefs);
}

void follow_system_language(Prefs& prefs) {
    prefs.language_override = false;
    save_prefs(prefs);
}

void settle_appearance(Prefs& prefs, AppearanceHook& hook) {
    if (!prefs.theme_override) prefs.dark = detect_dark_theme();
    if (!prefs.language_override) prefs.english = detect_english();
    apply_language_flag(prefs);
    hook.restyle(prefs.dark);
    send_translated_title(hook);
}

DesktopAppearance detect_appearance(bool theme, bool language) {
    DesktopAppearance detected;
    if (theme) detected.dark = detect_dark_theme();
    if (language) detected.english = detect_english();
    return detected;
}

bool recheck_appearance(Prefs& prefs, AppearanceHook& hook, const DesktopAppearance& detected) {
    bool changed = false;
    // An absent value means that side was not asked, and prefs.dark is kept. A detected true
    // against a stored false marks a change.
    if (!prefs.theme_override && detected.dark) {
        changed |= *detected.dark != prefs.dark;
        prefs.dark = *detected.dark;
    }
    if (!prefs.language_override && detected.english) {
        if (*detected.english != prefs.english) {
            prefs.english = *detected.english;
            apply_language_flag(prefs);
            changed = true;
        }
    }
    // One restyle and one title cover a change on either side.
    if (changed) {
        hook.restyle(prefs.dark);
        send_translated_title(hook);
    }
    return changed;
}

}  // namespace orvane
