// Where the entry page puts its hero and its form card.
#include <cmath>

#include "entry_fixture.hpp"
#include "screens/entry_screen.hpp"

namespace orvane {
namespace {

using gui::ItemKind;
using testing::EntryTest;

// Each row gives the width available and the expected hero flag, indent and form width. Above 1000
// px the hero shows and the indent is (available − 950) / 2, so 1001 gives 25.5 and 1256 gives
// 153. At 1000 px and below the form stands alone and the indent is (available − 480) / 2 but
// never under 16, so 1000 gives 260 and 512 gives 16. Below that the indent stays 16 and the form
// takes available − 32, so 300 gives 268 and 20 gives −12.
TEST(EntryPageLayout, Arithmetic) {
    struct Case {
        float available;
        bool hero;
        float indent;
        float form;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1001, true, 25.5f, 480},
             {1000, false, 260, 480},
             {1256, true, 153, 480},
             {512, false, 16, 480},
             {300, false, 16, 268},
             {20, false, 16, -12},
             // (1001.3 - 950) / 2 = 25.65 lies between 25.625 and 25.65625.
             {1001.3f, true, 25.65625f, 480},
             {1001.29f, true, 25.65625f, 480},
             {1001.27f, true, 25.625f, 480},
         }) {
        // Every row uses the Intro step, so top_space is expected at 42 throughout.
        EntryPageLayout layout = entry_page_layout(c.available, OnboardingStep::Intro);
        EXPECT_EQ(layout.hero, c.hero) << c.available;
        EXPECT_FLOAT_EQ(layout.indent, c.indent) << c.available;
        EXPECT_FLOAT_EQ(layout.form_width, c.form) << c.available;
        EXPECT_EQ(layout.top_space, 42) << c.available;
        // The indent is rounded to 1/32 px. For 1001.27, 25.635 is 820.32 in 32nds and rounds down
        // to 820/32 = 25.625. For 1001.3, 25.65 is 820.8 in 32nds and rounds up to 821/32 =
        // 25.65625.
        EXPECT_EQ(std::fmod(layout.indent * 32, 1.0f), 0.0f) << "a multiple of 1/32 px";
    }
    // Halves go away from zero: 0.5/32 px up.
    EXPECT_FLOAT_EQ(entry_page_layout(700 + 1.0f / 32, OnboardingStep::Intro).indent, 3521.0f / 32);
    // Of the steps checked, only Seed gives 12 px of top space; Intro, Verify and Password all
    // keep 42.
    EXPECT_EQ(entry_page_layout(900, OnboardingStep::Seed).top_space, 12);
    EXPECT_EQ(entry_page_layout(900, OnboardingStep::Verify).top_space, 42);
    EXPECT_EQ(entry_page_layout(900, OnboardingStep::Password).top_space, 42);
}

// At 1001 px the indent is 25.5. The hero title is centred in a 380 px column that starts at the
// indent, and the card follows after the style's item gap plus 50 px more.
TEST_F(EntryTest, WideWindowShowsTheHeroBesideTheForm) {
    make_page_width(1001);
    const gui::Rect page_rect = page().inner;
    const auto& hero_title = h.item(ItemKind::Label, "Ваш Bitcoin.\nПод вашим\nконтролем.");
    EXPECT_FLOAT_EQ(hero_title.rect.center().x, page_rect.min.x + 25.5f + 380 / 2.0f);
    EXPECT_EQ(hero_title.font_size, 48);
    const auto& card = form_card();
    float gap = h.ctx().style().spacing.item_spacing.x;
    EXPECT_FLOAT_EQ(card.rect.min.x, page_rect.min.x + 25.5f + 380 + gap + 50);
    EXPECT_FLOAT_EQ(card.rect.width(), 480);
    // A 480 px card with a 432 px inner area leaves 48 px of its width to the inner margins.
    EXPECT_FLOAT_EQ(card.inner.width(), 432);
    EXPECT_FLOAT_EQ(card.rect.min.y, page_rect.min.y + 42);
    EXPECT_TRUE(h.has("SELF-CUSTODY"));
    EXPECT_TRUE(h.has("Без аккаунта и облака"));
    EXPECT_TRUE(h.has("Зашифрованный файл"));
    EXPECT_TRUE(h.has("Открытые стандарты Bitcoin"));
}

// 1000 px is the widest width without the hero, so the card sits alone at an indent of (1000 −
// 480) / 2 = 260.
TEST_F(EntryTest, ThousandPixelsCentreTheFormAlone) {
    make_page_width(1000);
    const gui::Rect page_rect = page().inner;
    EXPECT_FALSE(h.has("Ваш Bitcoin.\nПод вашим\nконтролем."));
    EXPECT_FALSE(h.has("SELF-CUSTODY"));
    const auto& card = form_card();
    EXPECT_FLOAT_EQ(card.rect.min.x, page_rect.min.x + 260);
    EXPECT_FLOAT_EQ(card.rect.width(), 480);
    EXPECT_FLOAT_EQ(card.inner.width(), 432);
    // Full-width buttons take the form's width.
    EXPECT_FLOAT_EQ(h.item(ItemKind::Button, "Открыть кошелёк").rect.width(), 432);
    EXPECT_FLOAT_EQ(h.item(ItemKind::TextEdit, "Пароль").rect.width(), 432);
}

// At 300 px the indent stays at its 16 px floor and the card shrinks to 300 − 32 = 268, which
// makes its inner area 268 − 48 = 220.
TEST_F(EntryTest, NarrowWindowShrinksTheCard) {
    make_page_width(300);
    const gui::Rect page_rect = page().inner;
    const auto& card = form_card();
    EXPECT_FLOAT_EQ(card.rect.min.x, page_rect.min.x + 16);
    EXPECT_FLOAT_EQ(card.rect.width(), 268);
    EXPECT_FLOAT_EQ(card.inner.width(), 220);
    EXPECT_FLOAT_EQ(h.item(ItemKind::Button, "Открыть кошелёк").rect.width(), 220);
}

// Create starts on the intro form at 42 px. After each click, two frames run before the new step's
// card position is checked.
TEST_F(EntryTest, TheSeedStepMovesThePageUp) {
    make_page_width(1000);
    choose_mode("Создать");
    EXPECT_FLOAT_EQ(form_card().rect.min.y, page().inner.min.y + 42);
    h.click("Продолжить");
    h.step(2);
    ASSERT_EQ(app->step, OnboardingStep::Seed);
    EXPECT_FLOAT_EQ(form_card().rect.min.y, page().inner.min.y + 12);
    h.click("Я записал все слова");
    h.step(2);
    ASSERT_EQ(app->step, OnboardingStep::Verify);
    EXPECT_FLOAT_EQ(form_card().rect.min.y, page().inner.min.y + 42);
}

// Font sizes are checked on the open form first, then on the create intro, then on its seed step.
TEST_F(EntryTest, TheFormSizesItsTexts) {
    make_page_width(1000);
    EXPECT_EQ(h.item(ItemKind::Label, "С возвращением").font_size, 27);
    EXPECT_EQ(h.item(ItemKind::Selectable, "Открыть").font_size, 14);
    EXPECT_TRUE(h.item(ItemKind::Selectable, "Открыть").selected);
    EXPECT_FALSE(h.item(ItemKind::Selectable, "Создать").selected);
    // The mode selector's entries stand in one row, in order.
    float x = -1;
    // x starts at −1, so the first entry only needs a left edge above −1. Each later entry must
    // start strictly to the right of the one before it.
    for (const char* entry : {"Открыть", "Создать", "Восстановить", "Ledger / Trezor"}) {
        const auto& item = h.item(ItemKind::Selectable, entry);
        EXPECT_GT(item.rect.min.x, x) << entry;
        x = item.rect.min.x;
    }
    choose_mode("Создать");
    EXPECT_EQ(h.item(ItemKind::Label, "01   Сохраните seed-фразу").font_size, 16);
    EXPECT_EQ(h.item(ItemKind::Label, "Сеть подключается автоматически после открытия кошелька.").font_size, 13);
    h.click("Продолжить");
    EXPECT_EQ(h.item(ItemKind::Label, "Сохраните seed-фразу").font_size, 26);
    h.click(ItemKind::Checkbox, "Показать seed-фразу");
    // Two frames run after the checkbox click before the cells in the seed-words scope are
    // checked.
    h.step(2);
    for (const auto* cell : h.in_scope("seed-words")) EXPECT_EQ(cell->font_size, 14);
    // The step indicator sits at the right end of the back button's row.
    const auto& back = h.item(ItemKind::Button, "← Назад");
    const auto& indicator = h.item(ItemKind::Label, "Шаг 1 из 3");
    // The indicator's right edge meets the card's inner right edge, and centres within 1 px of
    // each other put it on the back button's row.
    EXPECT_FLOAT_EQ(indicator.rect.max.x, form_card().inner.max.x);
    EXPECT_LT(back.rect.max.x, indicator.rect.min.x);
    EXPECT_LT(std::abs(back.rect.center().y - indicator.rect.center().y), 1.0f);
}

// In hardware mode the open form and the hero are gone. The checks gather the bounds of the items
// in the central scope.
TEST_F(EntryTest, HardwareModeHandsTheColumnItsArea) {
    make_page_width(1000);
    choose_mode("Ledger / Trezor");
    h.step(2);
    EXPECT_EQ(app->mode, OnboardingMode::Hardware);
    EXPECT_FALSE(h.has("С возвращением"));
    EXPECT_FALSE(h.has("Ваш Bitcoin.\nПод вашим\nконтролем.")) << "no hero beside the hardware column";
    // The column's first item starts 36 px down the page, inside a 600 px column.
    const gui::Rect page_rect = page().inner;
    float top = 1e9f;
    float left = 1e9f;
    float right = -1e9f;
    for (const auto* item : h.in_scope("central")) {
        // The scroll area itself is skipped so that its own rect does not set the bounds; only the
        // items laid out inside it count.
        if (item->kind == gui::ItemKind::ScrollArea) continue;
        top = std::min(top, item->rect.min.y);
        left = std::min(left, item->rect.min.x);
        right = std::max(right, item->rect.max.x);
    }
    // The ±1e9 starting values are replaced by the first item's edges. The top must be exactly 36
    // px below the page, and the sides must lie within the page's first 600 px.
    EXPECT_FLOAT_EQ(top, page_rect.min.y + 36);
    EXPECT_GE(left, page_rect.min.x);
    EXPECT_LE(right, page_rect.min.x + 600);
}

}  // namespace
}  // namespace orvane
