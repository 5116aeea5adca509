#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orvane/gui/ui.hpp"
#include "orvane/secret.hpp"
#include "skin/icon.hpp"
#include "skin/palette.hpp"

namespace orvane {

// The widget kit every screen draws with. Each function passes the texts it
// shows through tr, so callers hand over the Russian source text; widget ids
// come from that source text, so a change of language keeps focus and state.

inline constexpr float CARD_MARGIN = 24;
inline constexpr float CARD_ROUNDING = 16;
inline constexpr float BUTTON_HEIGHT = 46;
inline constexpr float BUTTON_ROUNDING = 10;
inline constexpr float ICON_BUTTON_SIZE = 42;
inline constexpr float FIELD_MARGIN = 14;
inline constexpr float ICON_STROKE = 1.6f;
inline constexpr float LOGO_SIZE = 36;

// A surface-coloured frame with a 1 px border, inner margin 24 and radius 16.
template <class F>
void card(const Palette& palette, gui::Ui& ui, F&& body) {
    gui::FrameStyle style;
    style.fill = palette.surface;
    style.stroke = {1, palette.border};
    style.rounding = CARD_ROUNDING;
    style.inner_margin = gui::Margin::same(CARD_MARGIN);
    ui.frame(style, body);
}

// A framed button in a cell of min_width × 46 px (wider when its text needs
// it), in the accent look when primary, with the animated hover outline.
gui::Response styled_button(const Palette& palette, gui::Ui& ui, std::string_view text, bool primary, float min_width);

// The hover outline's colour at animation value v: every channel of `text`
// times v / 2, plus 0.5, truncated. That is `text` at v / 2 opacity with
// premultiplied alpha.
gui::Color hover_outline_color(gui::Color text, float v);
// The same colour as the painter takes it, in straight alpha.
gui::Color hover_outline_stroke_color(gui::Color text, float v);

// A premultiplied colour in the painter's straight alpha (each colour channel
// divided by the alpha, rounded, at most 255): painted as it is, the alpha
// would apply twice and the colour come out too dark over a dark ground.
gui::Color straight_alpha(gui::Color premultiplied);

// A 42 × 44 px framed button showing an icon; the tooltip is its name.
gui::Response icon_button(gui::Ui& ui, const Palette& palette, Icon icon, std::string_view tooltip);

// A muted 13 px label, then a full-width single-line edit (inner margin 14,
// 15 px text) bound to the buffer, then 2 px of space. A SecretBuffer keeps
// no copy of its text in the toolkit once the field loses focus.
gui::Response text_field(const Palette& palette, gui::Ui& ui, std::string_view label, std::string& text, bool password,
                         std::string_view hint);
gui::Response text_field(const Palette& palette, gui::Ui& ui, std::string_view label, SecretBuffer& text, bool password,
                         std::string_view hint);

// A small badge: 12 px text in success or muted on the field colour.
void chip(const Palette& palette, gui::Ui& ui, std::string_view text, bool success);

// The text at 13 px in the muted colour (a borrowed or an owned text).
void muted_label(const Palette& palette, gui::Ui& ui, std::string_view text);

// A template whose "{}" are replaced by the values in order; the whole text
// is then translated.
std::string fill_template(std::string_view tmpl, const std::vector<std::string>& values);

template <class T>
std::string template_value(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else {
        return std::to_string(value);
    }
}

template <class... Args>
void muted_label_fmt(const Palette& palette, gui::Ui& ui, std::string_view tmpl, const Args&... values) {
    muted_label(palette, ui, fill_template(tmpl, {template_value(values)...}));
}

// The text in the text colour at `size`.
void heading(const Palette& palette, gui::Ui& ui, std::string_view text, float size);

// The icon centred on the rectangle, in 1.6 px strokes; takes no layout space.
void paint_icon(gui::Ui& ui, const gui::Rect& rect, Icon icon, gui::Color color);

// Takes a 36 × 36 px square and paints the brand mark in it.
void paint_logo(const Palette& palette, gui::Ui& ui);

}  // namespace orvane
