/*
 * Builds one of two fixed colour sets, choosing by the dark flag, which is also stored in the
 * result.
 */
#include "skin/palette.hpp"

namespace orvane {

Palette Palette::for_theme(bool dark) {
    using gui::Color;
    if (dark) {
        // The positional order matches the members: dark, background, surface, field, text, muted,
        // border, accent, on_accent, success, danger.
        return {true,
                Color::hex(0x0F110D),
                Color::hex(0x1A1C17),
                Color::hex(0x20231D),
                Color::hex(0xF1F1EA),
                Color::hex(0x9A9D90),
                Color::hex(0x2B2E27),
                Color::hex(0xD6EE62),
                Color::hex(0x151712),
                Color::hex(0x9AC2A6),
                Color::hex(0xF59D97)};
    }
    // The accent and on_accent values are the same in both themes.
    return {false,
            Color::hex(0xF3F3EE),
            Color::hex(0xFFFFFF),
            Color::hex(0xF6F6F2),
            Color::hex(0x151712),
            Color::hex(0x63685B),
            Color::hex(0xE8E8E5),
            Color::hex(0xD6EE62),
            Color::hex(0x151712),
            Color::hex(0x307048),
            Color::hex(0xA63733)};
}

}  // namespace orvane
