#pragma once

#include "orvane/gui/geometry.hpp"

namespace orvane {

// The ten colours of a theme. Every widget of the screens takes its colours
// from the Palette it is given.
struct Palette {
    bool dark = true;
    gui::Color background;  // panel backgrounds, text-edit interiors
    gui::Color surface;     // cards, floating windows, icon buttons, side bar
    gui::Color field;       // widget fill, chips, toasts, error box
    gui::Color text;        // normal text, icons, hover outline
    gui::Color muted;       // secondary text, hovered widget outline
    gui::Color border;      // outlines of cards and widgets
    gui::Color accent;      // primary buttons, selected navigation, pressed outline, brand mark
    gui::Color on_accent;   // text on the accent colour
    gui::Color success;
    gui::Color danger;

    static Palette for_theme(bool dark);
    friend bool operator==(const Palette&, const Palette&) = default;
};

}  // namespace orvane
