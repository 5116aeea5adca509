/*
 * Builds the two stock colour schemes and picks the text colour. dark_default and light_default
 * set the fills, strokes and accent colours, then the five widget states through widget(). Hovered
 * and active states get expansion 1 and thicker foreground strokes than the idle states.
 * text_color falls back to the non-interactive foreground.
 */
#include "orvane/gui/style.hpp"

namespace orvane::gui {

namespace {

// The arguments follow the field order of WidgetVisuals: bg fill, weak bg fill, bg stroke,
// rounding, fg stroke, expansion.
WidgetVisuals widget(Color bg, Color weak, Stroke stroke, float rounding, Stroke fg, float expansion) {
    return {bg, weak, stroke, rounding, fg, expansion};
}

}  // namespace

Visuals Visuals::dark_default() {
    Visuals v;
    v.dark = true;
    v.panel_fill = Color::gray(27);
    v.window_fill = Color::gray(27);
    v.window_stroke = {1, Color::gray(60)};
    v.extreme_bg_color = Color::gray(10);
    v.faint_bg_color = Color::gray(32);
    v.hint_text_color = Color::gray(110);
    v.error_fg_color = Color::hex(0xFF0000);
    v.warn_fg_color = Color::hex(0xFF8F00);
    v.selection = {Color::hex(0x005C80), {1, Color::hex(0xC0DEFF)}};
    v.widgets.noninteractive =
        widget(Color::gray(27), Color::gray(27), {1, Color::gray(60)}, 2, {1, Color::gray(140)}, 0);
    // An inactive widget has no outline: its stroke is 0 wide and transparent.
    v.widgets.inactive =
        widget(Color::gray(60), Color::gray(60), {0, Color::transparent()}, 2, {1, Color::gray(180)}, 0);
    // When hovered, a widget grows by 1 and gets rounding 3, against 2 in every other state.
    v.widgets.hovered = widget(Color::gray(70), Color::gray(70), {1, Color::gray(150)}, 3, {1.5f, Color::gray(240)}, 1);
    v.widgets.active = widget(Color::gray(55), Color::gray(55), {1, Color::gray(255)}, 2, {2, Color::gray(255)}, 1);
    // An open widget keeps the panel's fill, but its weak fill is lighter (45 against 27).
    v.widgets.open = widget(Color::gray(27), Color::gray(45), {1, Color::gray(60)}, 2, {1, Color::gray(210)}, 0);
    return v;
}

Visuals Visuals::light_default() {
    Visuals v;
    v.dark = false;
    v.panel_fill = Color::gray(248);
    v.window_fill = Color::gray(248);
    v.window_stroke = {1, Color::gray(190)};
    v.extreme_bg_color = Color::gray(255);
    v.faint_bg_color = Color::gray(242);
    v.hint_text_color = Color::gray(150);
    v.error_fg_color = Color::hex(0xFF0000);
    v.warn_fg_color = Color::hex(0xFF6400);
    // The light scheme puts dark selection stroke on light selection fill, the reverse of the dark
    // scheme.
    v.selection = {Color::hex(0x90D1FF), {1, Color::hex(0x00537D)}};
    v.widgets.noninteractive =
        widget(Color::gray(248), Color::gray(248), {1, Color::gray(190)}, 2, {1, Color::gray(80)}, 0);
    v.widgets.inactive =
        widget(Color::gray(230), Color::gray(230), {0, Color::transparent()}, 2, {1, Color::gray(60)}, 0);
    v.widgets.hovered = widget(Color::gray(220), Color::gray(220), {1, Color::gray(105)}, 3, {1.5f, Color::gray(0)}, 1);
    v.widgets.active = widget(Color::gray(165), Color::gray(165), {1, Color::gray(0)}, 2, {2, Color::gray(0)}, 1);
    v.widgets.open = widget(Color::gray(220), Color::gray(220), {1, Color::gray(160)}, 2, {1, Color::gray(0)}, 0);
    return v;
}

Color Visuals::text_color() const {
    // An alpha of 0 means "no override", so a fully transparent override cannot be chosen.
    return override_text_color.a != 0 ? override_text_color : widgets.noninteractive.fg_stroke.color;
}

}  // namespace orvane::gui
