#pragma once

#include <string>

#include "core/job_kind.hpp"
#include "main/wallet_app.hpp"
#include "orvane/gui/clock.hpp"
#include "orvane/gui/ui.hpp"
#include "skin/palette.hpp"

// The pieces of the chrome the frame's panel bodies are made of.
namespace orvane {

inline constexpr float SIDEBAR_ITEM_WIDTH = 184;
inline constexpr float SIDEBAR_ITEM_HEIGHT = 48;
// Where the navigation icon's centre sits, from the item's left edge.
inline constexpr float SIDEBAR_ICON_OFFSET = 23;
inline constexpr float NAV_ICON_SIZE = 22;
inline constexpr float FILE_CARD_WIDTH = 134;
// A status text shows while at most this many whole seconds have passed.
inline constexpr std::uint64_t TOAST_LAST_WHOLE_SECOND = 11;
inline constexpr float TOAST_FADE_SECS = 0.18f;

void draw_brand(const Palette& palette, gui::Ui& ui);
void draw_sidebar_footer(WalletApp& app, gui::Ui& ui);
void draw_wallet_topbar_controls(WalletApp& app, gui::Context& ctx, gui::Ui& ui);
void draw_entry_topbar_controls(WalletApp& app, gui::Context& ctx, gui::Ui& ui);

// The central dispatcher: the busy screen, or the screen of the tab with the
// busy banner above and the status banner below, or the entry screen.
void draw_central_content(float fade, WalletApp& app, gui::Ui& ui);
void draw_busy_screen(const Palette& palette, JobKind kind, gui::Ui& ui);
void draw_busy_banner(const Palette& palette, JobKind kind, gui::Instant job_started, gui::Ui& ui);

// "<label> · <whole seconds> s" in the shown language; with `russian_unit`
// the Russian form uses " с" (the busy banner) instead of " s".
std::string job_progress_text(JobKind kind, gui::Duration elapsed, bool russian_unit);

// An error to show, or a status toast within its 12 seconds.
bool status_banner_due(const WalletApp& app);
void draw_toast(WalletApp& app, gui::Ui& ui);
void draw_toast_row(WalletApp& app, gui::Ui& ui);
void draw_error_row(WalletApp& app, gui::Ui& ui);

// The last component of a path as text (ill-formed UTF-8 replaced), empty
// when there is none ("/", "..").
std::string file_name_text(std::string_view path);

}  // namespace orvane
