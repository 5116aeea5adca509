/*
 * Implements the widget kit. Each function translates its texts with tr, fills the toolkit's
 * option struct from the Palette and named constants, and calls the toolkit widget. Widget ids
 * take the untranslated source text, while shown names take the translation. styled_button adds an
 * animated outline whose colour is built by hover_outline_color and then converted by
 * straight_alpha.
 */
#include "skin/kit.hpp"

#include <algorithm>
#include <cmath>

#include "orvane/gui/context.hpp"
#include "texts/tr.hpp"

namespace orvane {

namespace {

constexpr float HOVER_OUTLINE_WIDTH = 1.5f;
constexpr float HOVER_OUTLINE_INSET = 0.5f;
constexpr float HOVER_VISIBLE = 0.001f;
constexpr float LABEL_SIZE = 13;
constexpr float FIELD_TEXT_SIZE = 15;
constexpr float FIELD_SPACE_AFTER = 2;
constexpr float CHIP_TEXT_SIZE = 12;
constexpr float CHIP_ROUNDING = 6;
constexpr gui::Margin CHIP_MARGIN{9, 9, 5, 5};
constexpr float BUTTON_TEXT_SIZE = 15;

void paint_hover_outline(const Palette& palette, gui::Ui& ui, const gui::Response& response) {
    // The fade is keyed by a fixed tag combined with the widget's id. It runs toward lit while the
    // widget is hovered or focused.
    std::uint32_t key = gui::make_id(std::string_view("hover-stroke"), response.id);
    bool lit = response.hovered || response.has_focus;
    float v = ui.ctx().animate_bool(key, lit);
    // Written as !(v > ...) so that a NaN value also skips painting, as do values up to 0.001.
    if (!(v > HOVER_VISIBLE)) return;
    ui.painter().rect_stroke(response.rect.shrink(HOVER_OUTLINE_INSET), BUTTON_ROUNDING,
                             {HOVER_OUTLINE_WIDTH, hover_outline_stroke_color(palette.text, v)},
                             gui::StrokeKind::Inside);
}

gui::Response field(const Palette& palette, gui::Ui& ui, std::string_view label, auto& text, bool password,
                    std::string_view hint) {
    std::string shown = tr(label);
    ui.label(shown, {.size = LABEL_SIZE, .color = palette.muted});
    std::string shown_hint = hint.empty() ? std::string() : tr(hint);
    gui::TextEditOptions options;
    options.id = label;
    options.name = shown;
    options.hint = shown_hint;
    options.password = password;
    options.text_size = FIELD_TEXT_SIZE;
    options.margin = gui::Margin::same(FIELD_MARGIN);
    options.text_color = palette.text;
    options.background = palette.background;
    gui::Response response = ui.text_edit(text, options);
    ui.add_space(FIELD_SPACE_AFTER);
    return response;
}

}  // namespace

gui::Color hover_outline_color(gui::Color c, float v) {
    auto channel = [v](std::uint8_t x) {
        // Worked example: channel 241 at v = 1 gives 241 · 0.5 + 0.5 = 121. Alpha 255 gives 128.0,
        // so 128.
        float scaled = static_cast<float>(x) * (v / 2.0f) + 0.5f;
        // NaN or non-positive results clamp to 0, and results of 255 or more clamp to 255, so a v
        // above 2 cannot wrap the byte.
        if (!(scaled > 0)) return std::uint8_t(0);
        if (scaled >= 255) return std::uint8_t(255);
        return static_cast<std::uint8_t>(scaled);
    };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

gui::Color hover_outline_stroke_color(gui::Color text, float v) { return straight_alpha(hover_outline_color(text, v)); }

gui::Color straight_alpha(gui::Color c) {
    // Zero alpha is returned as it is, which also keeps the division below from dividing by zero.
    if (c.a == 0) return c;
    auto straight = [a = c.a](std::uint8_t x) {
        // Adding a / 2 rounds to nearest. Continuing the example above: (121 · 255 + 64) / 128 =
        // 241, which restores the text channel at alpha 128.
        return static_cast<std::uint8_t>(std::min(255, (x * 255 + a / 2) / a));
    };
    return {straight(c.r), straight(c.g), straight(c.b), c.a};
}

gui::Response styled_button(const Palette& palette, gui::Ui& ui, std::string_view text, bool primary, float min_width) {
    std::string shown = tr(text);
    gui::ButtonOptions options;
    options.id = text;
    options.text_size = BUTTON_TEXT_SIZE;
    options.text_color = primary ? palette.on_accent : palette.text;
    options.fill = primary ? palette.accent : palette.field;
    options.stroke = gui::Stroke{1, primary ? palette.accent : palette.border};
    options.rounding = BUTTON_ROUNDING;
    // A NaN or infinite width falls back to 0, and negative widths clamp to 0.
    options.min_size = {std::isfinite(min_width) ? std::max(min_width, 0.0f) : 0.0f, BUTTON_HEIGHT};
    // The hover outline below is also this button's focus outline.
    options.own_focus_outline = true;
    gui::Response response = ui.button(shown, options);
    paint_hover_outline(palette, ui, response);
    return response;
}

gui::Response icon_button(gui::Ui& ui, const Palette& palette, Icon icon, std::string_view tooltip) {
    std::string name = tr(tooltip);
    gui::ButtonOptions options;
    options.id = tooltip;
    options.name = name;
    options.fill = palette.surface;
    options.stroke = gui::Stroke{1, palette.border};
    options.rounding = BUTTON_ROUNDING;
    options.min_size = {ICON_BUTTON_SIZE, ICON_BUTTON_SIZE};
    // The button carries no text of its own. options.name holds the translated tooltip, and the
    // icon is painted over the returned rect afterwards.
    gui::Response response = ui.button("", options);
    paint_icon(ui, response.rect, icon, palette.text);
    ui.tooltip(response, name);
    return response;
}

gui::Response text_field(const Palette& palette, gui::Ui& ui, std::string_view label, std::string& text, bool password,
                         std::string_view hint) {
    return field(palette, ui, label, text, password, hint);
}

gui::Response text_field(const Palette& palette, gui::Ui& ui, std::string_view label, SecretBuffer& text, bool password,
                         std::string_view hint) {
    return field(palette, ui, label, text, password, hint);
}

void chip(const Palette& palette, gui::Ui& ui, std::string_view text, bool success) {
    gui::FrameStyle style;
    style.fill = palette.field;
    style.rounding = CHIP_ROUNDING;
    style.inner_margin = CHIP_MARGIN;
    std::string shown = tr(text);
    ui.frame(style, [&](gui::Ui& inner) {
        inner.label(shown, {.size = CHIP_TEXT_SIZE,
                            .color = success ? palette.success : palette.muted,
                            .wrap = gui::TextOptions::Wrap::No});
    });
}

void muted_label(const Palette& palette, gui::Ui& ui, std::string_view text) {
    // scratch is declared before the call so that any view tr_view returns from it stays valid
    // through ui.label.
    std::string scratch;
    ui.label(tr_view(text, scratch), {.size = LABEL_SIZE, .color = palette.muted});
}

std::string fill_template(std::string_view tmpl, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    std::size_t pos = 0;
    // Each round copies the text up to the next "{}" and then one value. Once the values run out,
    // the rest is copied verbatim, including any remaining "{}". Example: "{} / {}" with the
    // single value "2" gives "2 / {}". Extra values are ignored.
    while (pos < tmpl.size()) {
        std::size_t found = tmpl.find("{}", pos);
        if (found == std::string_view::npos || next == values.size()) {
            out.append(tmpl.substr(pos));
            break;
        }
        out.append(tmpl.substr(pos, found - pos));
        out.append(values[next++]);
        pos = found + 2;
    }
    return out;
}

void heading(const Palette& palette, gui::Ui& ui, std::string_view text, float size) {
    std::string scratch;
    ui.label(tr_view(text, scratch), {.size = size, .color = palette.text});
}

}  // namespace orvane
