#include "skin/style.hpp"

namespace orvane {

namespace {

constexpr float WIDGET_ROUNDING = 10;

}  // namespace

gui::Style skin_style(const Palette& p) {
    gui::Style style;
    // 1. Base visuals.
    gui::Visuals& v = style.visuals;
    v = p.dark ? gui::Visuals::dark_default() : gui::Visuals::light_default();
    // 2. Text that sets no colour of its own.
    v.override_text_color = p.text;
    // 3. Backgrounds.
    v.panel_fill = p.background;
    v.window_fill = p.surface;
    v.extreme_bg_color = p.background;
    v.faint_bg_color = p.field;
    // 4. Selection.
    v.selection.bg_fill = p.field;
    v.selection.stroke = {1, p.text};
    // 5. Outlines of what does not react to input.
    v.widgets.noninteractive.bg_stroke = {1, p.border};
    // 6. The four interactive states, then the hovered and pressed outlines.
    for (gui::WidgetVisuals* w : {&v.widgets.inactive, &v.widgets.hovered, &v.widgets.active, &v.widgets.open}) {
        w->bg_fill = p.field;
        w->weak_bg_fill = p.field;
        w->bg_stroke = {1, p.border};
        w->fg_stroke = {1, p.text};
        w->rounding = WIDGET_ROUNDING;
    }
    v.widgets.hovered.bg_stroke = {1, p.muted};
    v.widgets.active.bg_stroke = {2, p.accent};
    // 7. Spacing.
    style.spacing.item_spacing = {12, 12};
    style.spacing.button_padding = {16, 12};
    style.spacing.interact_size = {48, 44};
    // 8. Text sizes.
    style.text.small = 12;
    style.text.body = 15;
    style.text.button = 15;
    // 9. Animation time.
    style.animation_time = 0;
    return style;
}

void apply_style(const Palette& palette, gui::Context& ctx) {
    // 10. Install.
    ctx.set_style(skin_style(palette));
}

}  // namespace orvane
