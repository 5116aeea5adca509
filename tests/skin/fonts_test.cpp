/*
 * Checks the font set the skin builds at every skin text size. Every character of both languages
 * in the text pair table, plus a few extra symbols, must have a real glyph. The ImGui atlas must
 * keep no font source data, and its lookup tables must stop at the highest glyph. Characters
 * without a glyph must share one visible replacement glyph, and a missing font family must give an
 * error that names both the family and the package. A last test feeds long, empty, malformed and
 * glyphless texts to the kit widgets and checks that every label stays within the available width.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>

#include "kit_screen.hpp"
#include "orvane/utf8.hpp"
#include "texts/pair_table.hpp"

namespace orvane {
namespace {

TEST(Fonts, EveryCharacterOfTheTextsHasARealGlyphAtEverySize) {
    test::KitScreen screen;
    std::set<char32_t> characters;
    // A set keeps each code point once, so a character shared by many texts is checked once per
    // size.
    for (const TextPair& pair : pair_table()) {
        for (char32_t c : decode_utf8(pair.russian)) characters.insert(c);
        for (char32_t c : decode_utf8(pair.english)) characters.insert(c);
    }
    // These symbols are added to the characters taken from the pair table.
    for (char32_t c : decode_utf8("·…—←№−•●")) characters.insert(c);
    // A newline breaks the line rather than drawing a glyph, so it is left out of the check.
    characters.erase(U'\n');
    gui::FontSet& fonts = screen.h.ctx().fonts();
    for (float size : SKIN_TEXT_SIZES) {
        for (char32_t c : characters) {
            EXPECT_TRUE(fonts.has_glyph(size, c)) << "U+" << std::hex << static_cast<unsigned>(c) << " at " << size;
        }
    }
    // Something without a glyph falls back to the replacement box.
    EXPECT_FALSE(fonts.has_glyph(15, U'\u4E2D'));
    EXPECT_TRUE(fonts.has_glyph(15, U'\uFFFD'));
}

TEST(Fonts, TheTablesEndAtTheHighestDrawnGlyphAndTheFileIsNotKept) {
    test::KitScreen screen;
    gui::FontSet& fonts = screen.h.ctx().fonts();
    ImFontAtlas& atlas = *fonts.atlas();
    // The fonts keep their glyphs only: no copy of the file per size.
    EXPECT_EQ(atlas.ConfigData.Size, 0);
    for (float size : SKIN_TEXT_SIZES) {
        ImFont* font = fonts.font(size);
        // ● (U+25CF) is the highest code point of the ranges that has a glyph of its own.
        EXPECT_LE(font->IndexLookup.Size, 0x25CF + 1) << size;
        // The replacement glyph is what every glyphless character draws,
        // U+FFFD itself included, and it is not a question mark.
        const ImFontGlyph* replacement = font->FindGlyph(0xFFFD);
        ASSERT_NE(replacement, nullptr);
        EXPECT_EQ(font->FindGlyph(0x4E2D), replacement);
        EXPECT_EQ(font->FallbackGlyph, replacement);
        EXPECT_NE(font->FindGlyph('?'), replacement);
        EXPECT_TRUE(replacement->Visible);
        // The replacement glyph must advance more than half the font size, for example more than
        // 7.5 px at size 15, so it shows as a box and not a sliver.
        EXPECT_GT(replacement->AdvanceX, 0.5f * size) << size;
        // has_glyph reports false for a control character even though FindGlyph would return the
        // fallback glyph for it.
        EXPECT_FALSE(fonts.has_glyph(size, 0x0001));
    }
}

TEST(Fonts, AMissingFamilyIsAClearErrorNamingThePackage) {
    // The lookup must fail, and its error text must name both the family that was asked for and
    // the fonts-dejavu-core package.
    auto file = gui::find_font_file("Orvane Missing Font");
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().text().find("fonts-dejavu-core"), std::string::npos) << file.error().text();
    EXPECT_NE(file.error().text().find("Orvane Missing Font"), std::string::npos);
    gui::ContextOptions options;
    options.fonts.family = "Orvane Missing Font";
    options.fonts.sizes = {15};
    // Creating a context with the missing family fails with the same kind of message instead of
    // starting without fonts.
    auto ctx = gui::Context::create(options);
    ASSERT_FALSE(ctx);
    EXPECT_NE(ctx.error().text().find("fonts-dejavu-core"), std::string::npos);
    // This checks that an installed family is found, so the failures above are tied to the missing
    // name.
    ASSERT_TRUE(gui::find_font_file("DejaVu Sans"));
}

TEST(BadInput, LongEmptyInvalidAndGlyphlessTextsDrawWithinTheWidth) {
    test::KitScreen screen;
    std::string words;
    // Each "слово " is 11 bytes (five two-byte letters and a space), so this builds 33000 bytes
    // that must wrap over many lines; the height check below relies on that.
    for (int i = 0; i < 3000; ++i) words += "слово ";
    std::string unbroken(20000, 'x');
    const std::string invalid = "\xff\xfe\xc3 \xe2\x82 \xed\xa0\x80 конец";
    const std::string glyphless = "\xe4\xb8\xad\xf0\x9f\x98\x80 \xef\xbf\xbf";
    // The explicit length keeps the embedded NUL and the 'b' after it; a plain literal would stop
    // at the NUL.
    const std::string with_nul("a\0b", 3);
    float available = 0;
    screen.show([&](gui::Ui& ui) {
        available = ui.available_width();
        muted_label(screen.palette, ui, words);
        muted_label(screen.palette, ui, unbroken);
        heading(screen.palette, ui, "", 28);
        muted_label(screen.palette, ui, invalid);
        muted_label(screen.palette, ui, glyphless);
        muted_label(screen.palette, ui, with_nul);
        chip(screen.palette, ui, invalid, false);
        styled_button(screen.palette, ui, glyphless, true, 0);
        styled_button(screen.palette, ui, "", false, 0);
        icon_button(ui, screen.palette, Icon::Copy, "");
    });
    auto labels = screen.h.items(gui::ItemKind::Label);
    ASSERT_GE(labels.size(), 6u);
    // The 0.01 slack covers float rounding in the layout.
    for (const auto* label : labels) EXPECT_LE(label->rect.width(), available + 0.01f);
    EXPECT_GT(screen.h.item(words).rect.height(), 100);
    bool empty_heading = false;
    for (const auto* label : labels) {
        // Size 28 marks the empty heading, because the muted labels are drawn at a different size.
        if (label->text.empty() && label->font_size == 28) {
            empty_heading = true;
            EXPECT_FLOAT_EQ(label->rect.height(), 28);  // an empty text still takes a line
        }
    }
    EXPECT_TRUE(empty_heading);
}

}  // namespace
}  // namespace orvane
