#pragma once

#include "main/wallet_app.hpp"
#include "orvane/gui/ui.hpp"
#include "skin/icon.hpp"

// The pieces of the entry screen (open, create and restore forms).
namespace orvane {

inline constexpr float ENTRY_WIDE_PAGE_FROM = 1000;  // wider than this: the welcome hero is shown
inline constexpr float ENTRY_WIDE_CONTENT = 950;
inline constexpr float ENTRY_FORM_MAX_WIDTH = 480;
inline constexpr float ENTRY_PAGE_MARGIN = 32;
inline constexpr float ENTRY_FORM_HEIGHT = 600;
inline constexpr float ENTRY_HERO_WIDTH = 380;
inline constexpr float ENTRY_HERO_HEIGHT = 520;
inline constexpr float ENTRY_HERO_GAP = 50;
inline constexpr float HARDWARE_COLUMN_MAX_WIDTH = 600;
inline constexpr float HARDWARE_COLUMN_HEIGHT = 620;

// Where the page puts its columns for an available width.
struct EntryPageLayout {
    float top_space = 0;  // above the row
    float indent = 0;     // the spacer before the first column, a multiple of 1/32 px
    bool hero = false;
    float form_width = 0;  // the form card's area; the form itself is 48 px narrower
};

EntryPageLayout entry_page_layout(float available_width, OnboardingStep step);

void draw_entry_columns(WalletApp& app, gui::Ui& ui, const EntryPageLayout& layout);
void draw_welcome_hero(WalletApp& app, gui::Ui& ui);
void draw_feature_bullet(WalletApp& app, gui::Ui& ui, Icon icon, std::string_view text);
void draw_entry_form_card(WalletApp& app, gui::Ui& ui, float width);
void draw_entry_form(WalletApp& app, gui::Ui& ui);

void draw_mode_selector(WalletApp& app, gui::Ui& ui);
void draw_back_button(WalletApp& app, gui::Ui& ui);
void draw_step_indicator(WalletApp& app, gui::Ui& ui);
void draw_seed_word_grid(WalletApp& app, gui::Ui& ui);
void draw_hidden_seed_notice(WalletApp& app, gui::Ui& ui);

}  // namespace orvane
