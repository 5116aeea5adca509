#include "screens/entry_screen.hpp"

#include <algorithm>
#include <cmath>

#include "screens/screens.hpp"
#include "skin/kit.hpp"

namespace orvane {
namespace {

constexpr float HARDWARE_TOP_SPACE = 36;
constexpr float PAGE_TOP_SPACE = 42;
constexpr float SEED_STEP_TOP_SPACE = 12;  // the word grid needs the height
constexpr float INDENT_STEPS_PER_PX = 32;

}  // namespace

EntryPageLayout entry_page_layout(float available_width, OnboardingStep step) {
    EntryPageLayout layout;
    layout.top_space = step == OnboardingStep::Seed ? SEED_STEP_TOP_SPACE : PAGE_TOP_SPACE;
    layout.form_width = std::min(available_width - ENTRY_PAGE_MARGIN, ENTRY_FORM_MAX_WIDTH);
    layout.hero = available_width > ENTRY_WIDE_PAGE_FROM;
    float content = layout.hero ? ENTRY_WIDE_CONTENT : layout.form_width;
    float indent = std::max((available_width - content) / 2, 0.0f);
    // std::round takes halves away from zero.
    layout.indent = std::round(indent * INDENT_STEPS_PER_PX) / INDENT_STEPS_PER_PX;
    return layout;
}

void draw_entry_screen(WalletApp& app, gui::Ui& ui) {
    if (app.mode == OnboardingMode::Hardware) {
        ui.add_space(HARDWARE_TOP_SPACE);
        float width = std::min(ui.available_width(), HARDWARE_COLUMN_MAX_WIDTH);
        // The card with its confirmed section is taller than its area: the
        // page grows by the rest, so that it scrolls to the create button.
        ui.child({width, HARDWARE_COLUMN_HEIGHT}, gui::Layout::top_down(gui::Align::Center),
                 [&](gui::Ui& column) { draw_hardware_column(app.palette, width, app, column); });
    } else {
        EntryPageLayout layout = entry_page_layout(ui.available_width(), app.step);
        ui.add_space(layout.top_space);
        draw_entry_columns(app, ui, layout);
    }
    // The page reaches down to where a next item would start (an item
    // spacing below the columns), so that a page that scrolls keeps that
    // margin under the card.
    ui.add_space(0);
}

void draw_entry_columns(WalletApp& app, gui::Ui& ui, const EntryPageLayout& layout) {
    // A form taller than its area (the shown seed words in a low window)
    // lengthens the page, so that the page scrolls to the form's end.
    ui.row([&](gui::Ui& row) {
        row.add_space(layout.indent);
        if (layout.hero) {
            row.child({ENTRY_HERO_WIDTH, ENTRY_HERO_HEIGHT}, gui::Layout::top_down(gui::Align::Center),
                      [&](gui::Ui& hero) { draw_welcome_hero(app, hero); });
            row.add_space(ENTRY_HERO_GAP);
        }
        row.child({layout.form_width, ENTRY_FORM_HEIGHT}, gui::Layout::top_down(gui::Align::Center),
                  [&](gui::Ui& column) { draw_entry_form_card(app, column, layout.form_width); });
    });
}

void draw_entry_form_card(WalletApp& app, gui::Ui& ui, float width) {
    ui.set_max_width(width);
    card(app.palette, ui, [&](gui::Ui& inner) {
        inner.set_width(width - 2 * CARD_MARGIN);
        draw_entry_form(app, inner);
    });
}

}  // namespace orvane
