/*
 * Tests the skin widgets as drawn in KitScreen's central panel: the hover outline's colour maths
 * and fade, styled_button sizes and colours, icon_button size, tooltip and translated name,
 * text_field layout and outlines, card and chip frames, translated labels, and fill_template. Each
 * test draws through KitScreen::show, drives the pointer or keys through the harness, and reads
 * item records, the shape log, draw vertices or ImGui's draw data. Several tests set the interface
 * language with LanguageScope so that the drawn text differs from the Russian source strings used
 * as ids.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>

#include "kit_screen.hpp"
#include "language_scope.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using gui::ItemKind;

// The hover outline of the last frame: the 1.5 px rectangle outline on the button.
const gui::ShapeRecord* hover_outline(const test::GuiHarness& h, const gui::Rect& button) {
    // Returns the first rectangle stroked 1.5 wide on the button's rectangle shrunk by half a
    // pixel, or null, which the tests read as "no outline drawn".
    for (const auto& s : h.log().shapes()) {
        if (s.kind == gui::ShapeKind::Rect && s.stroke_width == 1.5f && s.rect == button.shrink(0.5f)) return &s;
    }
    return nullptr;
}

TEST(HoverOutline, ColourIsTheTextColourScaledByHalfTheValueTruncated) {
    gui::Color text = Palette::for_theme(true).text;  // F1 F1 EA FF
    // Alpha is half the value on a 0–255 scale (128 at value 1, 64 at value 0.5), and the channels
    // are multiplied by it: white at value 1 gives 128 in every channel.
    EXPECT_EQ(hover_outline_color(text, 1), (gui::Color{121, 121, 117, 128}));
    EXPECT_EQ(hover_outline_color(text, 0.5f), (gui::Color{60, 60, 59, 64}));
    EXPECT_EQ(hover_outline_color(text, 0), (gui::Color{0, 0, 0, 0}));
    EXPECT_EQ(hover_outline_color({255, 255, 255, 255}, 1), (gui::Color{128, 128, 128, 128}));
}

TEST(HoverOutline, WithoutAnimationAppearsAtOnceAtHalfStrengthAndVanishesAtOnce) {
    test::KitScreen screen;
    screen.show([&](gui::Ui& ui) {
        styled_button(screen.palette, ui, "Открыть кошелёк", true, 0);
        styled_button(screen.palette, ui, "Отправить", false, 0);
    });
    auto& h = screen.h;
    gui::Rect primary = h.item("Открыть кошелёк").rect;
    gui::Rect plain = h.item("Отправить").rect;
    // Before the pointer reaches the button, no outline is drawn.
    EXPECT_EQ(hover_outline(h, primary), nullptr);
    h.move_to("Открыть кошелёк");
    const auto* outline = hover_outline(h, primary);
    ASSERT_NE(outline, nullptr);
    gui::Color primary_colour = outline->stroke;
    EXPECT_EQ(primary_colour, hover_outline_stroke_color(screen.palette.text, 1));
    EXPECT_EQ(outline->stroke_kind, gui::StrokeKind::Inside);
    // The outline's rounding of 10 matches the button's own rounding, checked in the StyledButton
    // test.
    EXPECT_EQ(outline->rounding, 10);
    // Primary and plain buttons share the outline colour (from the text colour).
    h.move_to("Отправить");
    EXPECT_EQ(hover_outline(h, primary), nullptr);
    ASSERT_NE(hover_outline(h, plain), nullptr);
    EXPECT_EQ(hover_outline(h, plain)->stroke, primary_colour);
    h.move_away();
    EXPECT_EQ(hover_outline(h, plain), nullptr);
}

// One channel of straight-alpha `over` painted on an opaque ground.
int blend(std::uint8_t over, std::uint8_t alpha, std::uint8_t ground) {
    // This is the straight-alpha "over" formula with rounding. For example, over 200 at alpha 128
    // on ground 0 gives 200·128/255 ≈ 100.4, which rounds to 100.
    return static_cast<int>(std::lround((over * alpha + ground * (255 - alpha)) / 255.0));
}

// What the screen shows must be the text colour at half strength in the
// premultiplied sense: text × ½ + ground × ½. Painting the premultiplied
// value as straight alpha halves the text twice (in the dark theme the
// outline came out at about a third of its brightness).
TEST(HoverOutline, TheDrawnOutlineShowsTheTextColourAtHalfStrengthInBothThemes) {
    for (bool dark : {true, false}) {
        test::KitScreen screen;
        screen.palette = Palette::for_theme(dark);
        screen.show([&](gui::Ui& ui) {
            styled_button(screen.palette, ui, "Открыть кошелёк", true, 0);
            styled_button(screen.palette, ui, "Отправить", false, 0);
        });
        auto& h = screen.h;
        for (std::string_view text : {"Открыть кошелёк", "Отправить"}) {
            h.move_to(text);
            const gui::ItemRecord& button = h.item(text);
            const auto* outline = hover_outline(h, button.rect);
            ASSERT_NE(outline, nullptr) << text;
            // This premultiplied colour is the reference; the expected on-screen value is pre +
            // ground·(255 − a)/255.
            const gui::Color premultiplied = hover_outline_color(screen.palette.text, 1);
            // The vertices the renderer gets carry the painted colour.
            bool drawn = false;
            for (const test::DrawVertex& v : h.draw_vertices()) {
                // Vertices of the stroke colour inside the button show that the outline actually
                // reached the renderer, not just the shape log.
                if (v.color == outline->stroke && button.rect.contains(v.pos)) drawn = true;
            }
            EXPECT_TRUE(drawn) << text << " dark=" << dark;
            const gui::Color c = outline->stroke;
            const gui::Color ground = button.fill;
            auto expected = [&](std::uint8_t pre, std::uint8_t g) {
                // Adding 0.5 before the cast rounds to the nearest integer, since every term here
                // is non-negative.
                return static_cast<int>(pre + g * (255 - premultiplied.a) / 255.0 + 0.5);
            };
            // The tolerance of one level covers rounding in both the stroke's channels and the
            // reference.
            EXPECT_NEAR(blend(c.r, c.a, ground.r), expected(premultiplied.r, ground.r), 1) << text << " dark=" << dark;
            EXPECT_NEAR(blend(c.g, c.a, ground.g), expected(premultiplied.g, ground.g), 1) << text << " dark=" << dark;
            EXPECT_NEAR(blend(c.b, c.a, ground.b), expected(premultiplied.b, ground.b), 1) << text << " dark=" << dark;
            EXPECT_EQ(c.a, premultiplied.a);
        }
    }
}

TEST(HoverOutline, WithAnimationFadesInLinearlyOverTheAnimationTime) {
    test::KitScreen screen;
    // With a 0.15 s animation, the outline should be at half strength after 75 ms and at full
    // strength after 150 ms.
    screen.animation_time = 0.15f;
    screen.show([&](gui::Ui& ui) { styled_button(screen.palette, ui, "Продолжить", true, 200); });
    auto& h = screen.h;
    gui::Rect button = h.item("Продолжить").rect;
    // The hover begins in this frame: v is 0, nothing is drawn.
    h.ctx().push_event(gui::InputEvent::pointer_moved(button.center()));
    h.frame_now();
    EXPECT_EQ(hover_outline(h, button), nullptr);
    // A pending repaint time keeps frames coming while the fade is in progress.
    EXPECT_TRUE(h.last_output().repaint_at.has_value());  // repaints while it moves
    h.advance(75ms);
    h.frame_now();
    const auto* half = hover_outline(h, button);
    ASSERT_NE(half, nullptr);
    // 75 ms of the 150 ms gives value 0.5.
    EXPECT_EQ(half->stroke, hover_outline_stroke_color(screen.palette.text, 0.5f));
    h.advance(75ms);
    h.frame_now();
    ASSERT_NE(hover_outline(h, button), nullptr);
    EXPECT_EQ(hover_outline(h, button)->stroke, hover_outline_stroke_color(screen.palette.text, 1));
    // Fading out: below 0.001 nothing is drawn.
    h.ctx().push_event(gui::InputEvent::pointer_left());
    // The first frame after the pointer leaves starts the fade-out, and 150 ms later the value is
    // under the drawing threshold.
    h.frame_now();
    h.advance(150ms);
    h.frame_now();
    EXPECT_EQ(hover_outline(h, button), nullptr);
}

TEST(StyledButton, MinimumWidthZeroFitsTheTextAndAWiderCellIsExact) {
    test::KitScreen screen;
    screen.show([&](gui::Ui& ui) {
        styled_button(screen.palette, ui, "RU", false, 0);
        styled_button(screen.palette, ui, "Заблокировать", false, 184);
        styled_button(screen.palette, ui, "Получить Bitcoin", true, 200);
    });
    auto& h = screen.h;
    // Buttons are measured at 15 px. A zero minimum width gives the text width plus 16 px on each
    // side, and the height is always 46.
    float ru = h.ctx().text_size("RU", 15).x;
    EXPECT_FLOAT_EQ(h.item("RU").rect.width(), ru + 32);
    EXPECT_FLOAT_EQ(h.item("RU").rect.height(), 46);
    const auto& lock = h.item("Заблокировать");
    // A minimum of 184, wider than the text plus padding, gives exactly 184.
    EXPECT_FLOAT_EQ(lock.rect.width(), 184);
    EXPECT_FLOAT_EQ(lock.rect.height(), 46);
    EXPECT_EQ(lock.fill, screen.palette.field);
    EXPECT_EQ(lock.stroke, screen.palette.border);
    EXPECT_EQ(lock.stroke_width, 1);
    EXPECT_EQ(lock.rounding, 10);
    EXPECT_EQ(lock.text_color, screen.palette.text);
    EXPECT_EQ(lock.font_size, 15);
    // Its text is centred in the cell.
    const gui::ShapeRecord* text = nullptr;
    for (const auto& s : h.log().shapes()) {
        if (s.kind == gui::ShapeKind::Text && s.text == "Заблокировать") text = &s;
    }
    ASSERT_NE(text, nullptr);
    float text_width = h.ctx().text_size("Заблокировать", 15).x;
    // Half the text width added to its left edge must land on the cell's centre, within 0.01.
    EXPECT_NEAR(text->rect.min.x + text_width / 2, lock.rect.center().x, 0.01);
    const auto& primary = h.item("Получить Bitcoin");
    // A primary button uses the accent colour for both fill and stroke and the on_accent colour
    // for its text.
    EXPECT_EQ(primary.fill, screen.palette.accent);
    EXPECT_EQ(primary.stroke, screen.palette.accent);
    EXPECT_EQ(primary.text_color, screen.palette.on_accent);
}

TEST(StyledButton, ALongTextMakesTheButtonWider) {
    test::KitScreen screen;
    screen.show(
        [&](gui::Ui& ui) { styled_button(screen.palette, ui, "Подтвердить на устройстве и отправить", true, 48); });
    // The width is measured from tr() of the text because the translated string is what gets
    // drawn; the minimum of 48 is smaller, so the text sets the width.
    float text = screen.h.ctx().text_size(tr("Подтвердить на устройстве и отправить"), 15).x;
    EXPECT_FLOAT_EQ(screen.h.item("Подтвердить на устройстве и отправить").rect.width(), text + 32);
}

TEST(StyledButton, ClicksAreReported) {
    test::KitScreen screen;
    int clicks = 0;
    screen.show([&](gui::Ui& ui) {
        if (styled_button(screen.palette, ui, "Продолжить", true, 0).clicked) ++clicks;
    });
    screen.h.click("Продолжить");
    EXPECT_EQ(clicks, 1);
}

TEST(IconButton, Is42By44WithTheIconCentredAndTheTooltipAsName) {
    test::KitScreen screen;
    screen.show([&](gui::Ui& ui) { icon_button(ui, screen.palette, Icon::Lock, "Заблокировать кошелёк"); });
    auto& h = screen.h;
    const auto& b = h.item("Заблокировать кошелёк");
    EXPECT_EQ(b.kind, ItemKind::Button);
    EXPECT_FLOAT_EQ(b.rect.width(), 42);
    // The icon button is 42 × 44 and carries no text.
    EXPECT_FLOAT_EQ(b.rect.height(), 44);
    EXPECT_EQ(b.fill, screen.palette.surface);
    EXPECT_EQ(b.stroke, screen.palette.border);
    EXPECT_EQ(b.rounding, 10);
    EXPECT_TRUE(b.text.empty());
    // The lock's circle sits 4 px above the button's centre.
    bool circle = false;
    for (const auto& s : h.log().shapes()) {
        if (s.kind == gui::ShapeKind::Circle && s.radius == 5) {
            circle = true;
            // This is the Lock icon's circle of radius 5 at offset (0, −4), as in the icon table;
            // the circle's centre is stored in rect.min.
            EXPECT_EQ(s.rect.min, (b.rect.center() + gui::Vec2{0, -4}));
            EXPECT_EQ(s.stroke, screen.palette.text);
        }
    }
    EXPECT_TRUE(circle);
    // The tooltip shows once the pointer rests on the button.
    h.move_to("Заблокировать кошелёк");
    // Right after the pointer arrives there is no tooltip; one appears once the pointer has rested
    // for 600 ms.
    EXPECT_EQ(h.find(ItemKind::Tooltip, "Заблокировать кошелёк"), nullptr);
    h.run_for(600ms);
    EXPECT_NE(h.find(ItemKind::Tooltip, "Заблокировать кошелёк"), nullptr);
}

TEST(IconButton, TooltipsAndNamesAreTranslated) {
    const char* russian[] = {"Переключить тему", "Заблокировать кошелёк", "Создать новый адрес", "Обновить баланс",
                             "Копировать сохранённый адрес"};
    const char* english[] = {"Switch theme", "Lock wallet", "Create new address", "Refresh balance",
                             "Copy saved address"};
    test::LanguageScope language(ui_language_english);
    test::KitScreen screen;
    screen.show([&](gui::Ui& ui) {
        for (const char* tip : russian) icon_button(ui, screen.palette, Icon::Refresh, tip);
    });
    auto& h = screen.h;
    for (std::size_t i = 0; i < 5; ++i) {
        // The name follows the active language, while id_source keeps the Russian string, so the
        // widget's identity does not change when the language does.
        const auto& b = h.item(russian[i]);
        EXPECT_EQ(b.name, english[i]);
        EXPECT_EQ(b.id_source, russian[i]);
    }
    h.hover("Обновить баланс", 600ms);
    EXPECT_NE(h.find(ItemKind::Tooltip, "Refresh balance"), nullptr);
}

TEST(IconButton, RussianTooltipsStayRussian) {
    test::LanguageScope language(ui_language_russian);
    test::KitScreen screen;
    screen.show([&](gui::Ui& ui) { icon_button(ui, screen.palette, Icon::Sun, "Переключить тему"); });
    // Under Russian, the name is the source string itself.
    EXPECT_EQ(screen.h.item("Переключить тему").name, "Переключить тему");
}

TEST(TextField, LabelThenAnEditAsWideAsTheAvailableWidth) {
    test::KitScreen screen;
    std::string path = "/home/user/personal.orvane";
    float available = 0;
    screen.show([&](gui::Ui& ui) {
        available = ui.available_width();
        text_field(screen.palette, ui, "Файл кошелька", path, false, "Выберите файл .orvane или старый .murl");
        styled_button(screen.palette, ui, "Выбрать файл…", false, 0);
    });
    auto& h = screen.h;
    const auto& label = h.item(ItemKind::Label, "Файл кошелька");
    EXPECT_EQ(label.font_size, 13);
    EXPECT_EQ(label.text_color, screen.palette.muted);
    const auto& edit = h.item(ItemKind::TextEdit, "Файл кошелька");
    // The edit spans the width available in the same frame, is 44 px tall and starts 12 px below
    // its label.
    EXPECT_FLOAT_EQ(edit.rect.width(), available);
    EXPECT_FLOAT_EQ(edit.rect.height(), 44);
    EXPECT_FLOAT_EQ(edit.rect.min.y, label.rect.max.y + 12);
    EXPECT_EQ(edit.fill, screen.palette.background);
    EXPECT_EQ(edit.stroke, screen.palette.border);
    EXPECT_EQ(edit.text_color, screen.palette.text);
    EXPECT_EQ(edit.font_size, 15);
    EXPECT_EQ(edit.text, path);
    // 2 px of space after the edit, then the item spacing.
    EXPECT_FLOAT_EQ(h.item("Выбрать файл…").rect.min.y, edit.rect.max.y + 12 + 2);
    // Hovered: the muted outline; focused: the selection outline.
    h.move_to(edit.rect.center());
    // A hovered edit takes the muted stroke; a focused edit takes the text colour, checked below.
    EXPECT_EQ(h.item(ItemKind::TextEdit, "Файл кошелька").stroke, screen.palette.muted);
    h.type_into("Файл кошелька", "x");
    // type_into appends after the existing text, so the path ends in "orvanex".
    EXPECT_EQ(path, "/home/user/personal.orvanex");
    EXPECT_TRUE(h.item(ItemKind::TextEdit, "Файл кошелька").focused);
    EXPECT_EQ(h.item(ItemKind::TextEdit, "Файл кошелька").stroke, screen.palette.text);
}

TEST(TextField, EnglishLabelStillFindsTheSameField) {
    test::LanguageScope language(ui_language_english);
    test::KitScreen screen;
    std::string amount;
    screen.show([&](gui::Ui& ui) {
        text_field(screen.palette, ui, "Сумма запроса, BTC · необязательно", amount, false, "0.00000000");
    });
    const auto& edit = screen.h.item(ItemKind::TextEdit, "Request amount, BTC · optional");
    // The field is found by its English label, but its id stays the Russian string.
    EXPECT_EQ(edit.id_source, "Сумма запроса, BTC · необязательно");
    screen.h.type_into("Request amount, BTC · optional", "0.0015");
    EXPECT_EQ(amount, "0.0015");
}

TEST(Card, InnerMargin24Radius16SurfaceAndBorder) {
    test::KitScreen screen;
    screen.show([&](gui::Ui& ui) {
        card(screen.palette, ui, [&](gui::Ui& inner) { muted_label(screen.palette, inner, "Seed-фраза скрыта"); });
    });
    auto& h = screen.h;
    const auto* frame = h.items(ItemKind::Frame).at(0);
    EXPECT_EQ(frame->fill, screen.palette.surface);
    EXPECT_EQ(frame->stroke, screen.palette.border);
    EXPECT_EQ(frame->stroke_width, 1);
    EXPECT_EQ(frame->rounding, 16);
    // The margin is 24 px on all four sides between the frame and its content.
    EXPECT_FLOAT_EQ(frame->inner.min.x - frame->rect.min.x, 24);
    EXPECT_FLOAT_EQ(frame->inner.min.y - frame->rect.min.y, 24);
    EXPECT_FLOAT_EQ(frame->rect.max.x - frame->inner.max.x, 24);
    EXPECT_FLOAT_EQ(frame->rect.max.y - frame->inner.max.y, 24);
    const auto& label = h.item("Seed-фраза скрыта");
    // The content starts exactly at the inner rectangle's corner.
    EXPECT_EQ(label.rect.min, frame->inner.min);
    // The background is painted behind the content.
    std::size_t fill_at = 0;
    std::size_t text_at = 0;
    auto shapes = h.log().shapes();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i].kind == gui::ShapeKind::Rect && shapes[i].fill == screen.palette.surface) fill_at = i;
        if (shapes[i].kind == gui::ShapeKind::Text && shapes[i].text == "Seed-фраза скрыта") text_at = i;
    }
    // In the shape log the card's fill is recorded after its text.
    EXPECT_GT(fill_at, text_at);  // painted once the content is measured ...
    // ... yet drawn first: in the draw list's index order the card comes before its text.
    ImGui::SetCurrentContext(h.ctx().imgui());
    const ImDrawData* data = ImGui::GetDrawData();
    long surface_at = -1;
    long muted_at = -1;
    long position = 0;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            for (unsigned i = 0; i < cmd.ElemCount; ++i, ++position) {
                // Indices are walked in draw order, each one resolved through the command's index
                // and vertex offsets, and position counts indices across all lists.
                const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]];
                // The packed 32-bit colour is unpacked with red in the lowest byte.
                gui::Color c{std::uint8_t(v.col), std::uint8_t(v.col >> 8), std::uint8_t(v.col >> 16),
                             std::uint8_t(v.col >> 24)};
                // Only the first index of each colour is kept, because the guard skips later ones.
                if (c == screen.palette.surface && surface_at < 0) surface_at = position;
                if (c == screen.palette.muted && muted_at < 0) muted_at = position;
            }
        }
    }
    ASSERT_GE(surface_at, 0);
    ASSERT_GE(muted_at, 0);
    // The surface colour coming first in index order means the card is rendered beneath its text.
    EXPECT_LT(surface_at, muted_at);
}

TEST(Chip, MarginsAndColours) {
    test::KitScreen screen;
    screen.show([&](gui::Ui& ui) {
        chip(screen.palette, ui, "ПУБЛИЧНЫЙ КЛЮЧ ПОЛУЧЕН", true);
        chip(screen.palette, ui, "SELF-CUSTODY", false);
    });
    auto& h = screen.h;
    auto frames = h.items(ItemKind::Frame);
    // Each chip makes exactly one frame, in drawing order.
    ASSERT_EQ(frames.size(), 2u);
    for (const auto* f : frames) {
        EXPECT_EQ(f->fill, screen.palette.field);
        EXPECT_EQ(f->stroke_width, 0);
        EXPECT_EQ(f->rounding, 6);
        // Chips have 9 px of horizontal and 5 px of vertical padding, no stroke and a rounding of
        // 6.
        EXPECT_FLOAT_EQ(f->inner.min.x - f->rect.min.x, 9);
        EXPECT_FLOAT_EQ(f->rect.max.x - f->inner.max.x, 9);
        EXPECT_FLOAT_EQ(f->inner.min.y - f->rect.min.y, 5);
        EXPECT_FLOAT_EQ(f->rect.max.y - f->inner.max.y, 5);
    }
    const auto& success = h.item("ПУБЛИЧНЫЙ КЛЮЧ ПОЛУЧЕН");
    EXPECT_EQ(success.text_color, screen.palette.success);
    EXPECT_EQ(success.font_size, 12);
    // The label fills the chip's inner rectangle exactly; the flag picks the success colour when
    // true and the muted colour when false.
    EXPECT_EQ(success.rect, frames[0]->inner);
    EXPECT_EQ(h.item("SELF-CUSTODY").text_color, screen.palette.muted);
}

TEST(Labels, MutedHeadingAndFormattedFormsAreTranslated) {
    test::LanguageScope language(ui_language_english);
    test::KitScreen screen;
    screen.show([&](gui::Ui& ui) {
        muted_label(screen.palette, ui, "КОШЕЛЁК");
        muted_label(screen.palette, ui, std::string("Bitcoin · основная сеть"));
        // The Russian format text is translated first, and then the {} is filled with 7.
        muted_label_fmt(screen.palette, ui, "{} неизрасходованных выходов", 7);
        heading(screen.palette, ui, "Обзор кошелька", 32);
    });
    auto& h = screen.h;
    EXPECT_EQ(h.item("WALLET").text_color, screen.palette.muted);
    EXPECT_EQ(h.item("WALLET").font_size, 13);
    EXPECT_TRUE(h.has("Bitcoin · mainnet"));
    EXPECT_TRUE(h.has("7 unspent outputs"));
    EXPECT_EQ(h.item("Wallet overview").font_size, 32);
    EXPECT_EQ(h.item("Wallet overview").text_color, screen.palette.text);
}

TEST(Labels, FillTemplateReplacesPlaceholdersInOrder) {
    EXPECT_EQ(fill_template("Баланс: {} BTC · {}", {"0.1", "x"}), "Баланс: 0.1 BTC · x");
    // A placeholder with no value left stays literal as "{}".
    EXPECT_EQ(fill_template("{}{}", {"a"}), "a{}");
    // Values without a placeholder to fill are ignored.
    EXPECT_EQ(fill_template("нет", {"a"}), "нет");
}

}  // namespace
}  // namespace orvane
