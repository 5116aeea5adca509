#pragma once

#include "orvane/gui/geometry.hpp"

namespace orvane::gui {

// How one state of an interactive widget looks.
struct WidgetVisuals {
    Color bg_fill{};       // fill of framed widgets (buttons, check boxes)
    Color weak_bg_fill{};  // fill of widgets that are only filled when hovered (selectable labels)
    Stroke bg_stroke{};    // outline
    float rounding = 0;    // corner radius
    Stroke fg_stroke{};    // text and icons of the widget
    float expansion = 0;   // how far the painted frame grows beyond the widget's rectangle
    friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct Widgets {
    WidgetVisuals noninteractive{};  // separators, group frames, labels
    WidgetVisuals inactive{};        // interactive, not hovered
    WidgetVisuals hovered{};
    WidgetVisuals active{};  // pressed
    WidgetVisuals open{};    // an open drop-down or header
    friend bool operator==(const Widgets&, const Widgets&) = default;
};

struct Selection {
    Color bg_fill{};
    Stroke stroke{};
    friend bool operator==(const Selection&, const Selection&) = default;
};

struct Visuals {
    bool dark = true;
    // Colour of every text that does not set its own; transparent means the
    // widget's foreground colour.
    Color override_text_color{};
    Color panel_fill{};
    Color window_fill{};
    Stroke window_stroke{};
    float window_rounding = 6;
    Color extreme_bg_color{};  // recessed areas: text-edit interiors, scroll tracks
    Color faint_bg_color{};    // striped rows
    Color hint_text_color{};   // text-edit hints
    Color error_fg_color{};
    Color warn_fg_color{};
    Selection selection{};
    Widgets widgets{};
    float disabled_opacity = 0.5f;  // a disabled widget is drawn at this opacity

    // The toolkit's built-in looks.
    static Visuals dark_default();
    static Visuals light_default();
    // The colour of plain text (override or the inactive foreground).
    Color text_color() const;
    friend bool operator==(const Visuals&, const Visuals&) = default;
};

struct Spacing {
    Vec2 item_spacing{8, 3};
    Vec2 button_padding{4, 1};
    Vec2 interact_size{40, 18};  // minimum size of interactive widgets
    float indent = 18;           // body of a collapsing header
    float icon_width = 14;       // check box square
    float icon_spacing = 4;      // between the check box square and its text
    Margin window_margin = Margin::same(12);
    float scroll_bar_width = 10;
    friend bool operator==(const Spacing&, const Spacing&) = default;
};

// Text sizes of the proportional family, in pixels.
struct TextStyles {
    float small = 9;
    float body = 12.5f;
    float button = 12.5f;
    float heading = 18;
    float monospace = 12;
    friend bool operator==(const TextStyles&, const TextStyles&) = default;
};

struct Style {
    Visuals visuals = Visuals::dark_default();
    Spacing spacing;
    TextStyles text;
    float animation_time = 1.0f / 12.0f;  // seconds
    friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace orvane::gui
