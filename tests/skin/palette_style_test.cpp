/*
 * Checks that Palette::for_theme yields fixed colours for the dark and light themes, and that the
 * style a KitScreen applies from its palette carries those colours into the toolkit's Style, along
 * with strokes, rounding, spacing and text sizes. Each Row pairs a pointer to a Color member with
 * its expected dark and light hex values, so one loop covers all ten colours. The last test swaps
 * the screen's palette between frames and expects a single step to repaint both a styled button
 * and the text colour.
 */
#include <gtest/gtest.h>

#include "kit_screen.hpp"

namespace orvane {
namespace {

using gui::Color;

TEST(Palette, BothThemesHoldTheirTenColours) {
    struct Row {
        // A pointer to a Color member, so one table can name any of the palette's colours; the
        // loop reads it with .*.
        Color Palette::*field;
        std::uint32_t dark;
        std::uint32_t light;
    };
    const Row rows[] = {
        {&Palette::background, 0x0F110D, 0xF3F3EE}, {&Palette::surface, 0x1A1C17, 0xFFFFFF},
        {&Palette::field, 0x20231D, 0xF6F6F2},      {&Palette::text, 0xF1F1EA, 0x151712},
        {&Palette::muted, 0x9A9D90, 0x63685B},      {&Palette::border, 0x2B2E27, 0xE8E8E5},
        {&Palette::accent, 0xD6EE62, 0xD6EE62},     {&Palette::on_accent, 0x151712, 0x151712},
        {&Palette::success, 0x9AC2A6, 0x307048},    {&Palette::danger, 0xF59D97, 0xA63733},
    };
    Palette dark = Palette::for_theme(true);
    Palette light = Palette::for_theme(false);
    EXPECT_TRUE(dark.dark);
    EXPECT_FALSE(light.dark);
    for (const Row& row : rows) {
        EXPECT_EQ(dark.*row.field, Color::hex(row.dark));
        EXPECT_EQ(light.*row.field, Color::hex(row.light));
        // Every dark colour must be fully opaque, so the 24-bit hex values carry no alpha of their
        // own.
        EXPECT_EQ((dark.*row.field).a, 255);
    }
}

TEST(Style, AppliedValuesFollowThePalette) {
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Palette p = Palette::for_theme(dark);
        test::KitScreen screen;
        screen.palette = p;
        // One step runs a frame, so the style read next is the one that frame set from this
        // palette.
        screen.h.step();
        const gui::Style& s = screen.h.ctx().style();
        EXPECT_EQ(s.visuals.dark, dark);
        EXPECT_EQ(s.visuals.override_text_color, p.text);
        EXPECT_EQ(s.visuals.panel_fill, p.background);
        EXPECT_EQ(s.visuals.window_fill, p.surface);
        EXPECT_EQ(s.visuals.extreme_bg_color, p.background);
        EXPECT_EQ(s.visuals.faint_bg_color, p.field);
        EXPECT_EQ(s.visuals.selection.bg_fill, p.field);
        EXPECT_EQ(s.visuals.selection.stroke, (gui::Stroke{1, p.text}));
        EXPECT_EQ(s.visuals.widgets.noninteractive.bg_stroke, (gui::Stroke{1, p.border}));
        // The four interactive states share fill, text stroke and a rounding of 10; they differ
        // only in bg_stroke, which is checked below (border, muted, and a 2-wide accent when
        // active).
        const gui::WidgetVisuals* states[] = {&s.visuals.widgets.inactive, &s.visuals.widgets.hovered,
                                              &s.visuals.widgets.active, &s.visuals.widgets.open};
        for (const auto* w : states) {
            EXPECT_EQ(w->bg_fill, p.field);
            EXPECT_EQ(w->weak_bg_fill, p.field);
            EXPECT_EQ(w->fg_stroke, (gui::Stroke{1, p.text}));
            EXPECT_EQ(w->rounding, 10);
        }
        EXPECT_EQ(s.visuals.widgets.inactive.bg_stroke, (gui::Stroke{1, p.border}));
        EXPECT_EQ(s.visuals.widgets.open.bg_stroke, (gui::Stroke{1, p.border}));
        EXPECT_EQ(s.visuals.widgets.hovered.bg_stroke, (gui::Stroke{1, p.muted}));
        EXPECT_EQ(s.visuals.widgets.active.bg_stroke, (gui::Stroke{2, p.accent}));
        // The growth of hovered and pressed widgets stays the base look's.
        gui::Visuals base = dark ? gui::Visuals::dark_default() : gui::Visuals::light_default();
        EXPECT_EQ(s.visuals.widgets.hovered.expansion, base.widgets.hovered.expansion);
        EXPECT_EQ(s.visuals.widgets.active.expansion, base.widgets.active.expansion);
        EXPECT_EQ(s.spacing.item_spacing, (gui::Vec2{12, 12}));
        EXPECT_EQ(s.spacing.button_padding, (gui::Vec2{16, 12}));
        EXPECT_EQ(s.spacing.interact_size, (gui::Vec2{48, 44}));
        EXPECT_EQ(s.text.small, 12);
        EXPECT_EQ(s.text.body, 15);
        EXPECT_EQ(s.text.button, 15);
        // Read from skin_style itself rather than from the context's style.
        EXPECT_EQ(skin_style(p).animation_time, 0);
    }
}

TEST(Style, ThemeSwitchTakesEffectInTheSameFrame) {
    test::KitScreen screen;
    // A new KitScreen starts on the dark palette, which the next check relies on.
    screen.show([&](gui::Ui& ui) { styled_button(screen.palette, ui, "Отправить", false, 0); });
    EXPECT_EQ(screen.h.item("Отправить").fill, Palette::for_theme(true).field);
    screen.palette = Palette::for_theme(false);
    // A single step is enough: the frame applies the light palette before it draws the button, so
    // no stale dark fill survives it.
    screen.h.step();
    EXPECT_EQ(screen.h.item("Отправить").fill, Palette::for_theme(false).field);
    EXPECT_EQ(screen.h.ctx().style().visuals.override_text_color, Palette::for_theme(false).text);
}

}  // namespace
}  // namespace orvane
