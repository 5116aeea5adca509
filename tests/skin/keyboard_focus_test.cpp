// Keyboard focus in the toolkit the screens draw with: Tab and Shift+Tab
// move it across panels in drawing order, past what is hidden or disabled,
// scroll a scroll area to it, and Space and Enter press what holds it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gui_harness/edit_state_probe.hpp"
#include "gui_harness/gui_harness.hpp"
#include "skin/kit.hpp"
#include "skin/palette.hpp"
#include "skin/style.hpp"

namespace orvane {
namespace {

using gui::ItemKind;
using gui::Key;

constexpr std::string_view SECRET = "correct horse battery staple";

// A side panel with a button, a side panel button drawn outside its panel,
// and a central scroll area with a secret field, a disabled button and a
// button far below the fold.
struct TwoPanels {
    Palette palette = Palette::for_theme(true);
    SecretBuffer password;
    int side_clicks = 0;
    int far_clicks = 0;
    bool ticked = false;
    test::GuiHarness h{[this](gui::Context& ctx) { frame(ctx); }, options()};

    static test::GuiHarness::Options options() {
        test::GuiHarness::Options o;
        o.screen = {900, 650};
        o.font_sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
        return o;
    }

    void frame(gui::Context& ctx) {
        apply_style(palette, ctx);
        ctx.side_panel({.id = "side", .width = 220, .fill = palette.surface}, [&](gui::Ui& ui) {
            if (styled_button(palette, ui, "Настройки", false, 184).clicked) ++side_clicks;
            ui.add_space(2000);  // what follows lies below the window
            styled_button(palette, ui, "Скрытая", false, 184);
        });
        ctx.central_panel({.id = "central", .fill = palette.background}, [&](gui::Ui& ui) {
            ui.scroll_area({.id = "page"}, [&](gui::Ui& page) {
                text_field(palette, page, "Пароль", password, true, "");
                page.checkbox(ticked, "Проверено");
                page.nested(page.layout(), [&](gui::Ui& off) {
                    off.set_enabled(false);
                    styled_button(palette, off, "Выключенная", false, 0);
                });
                page.add_space(1500);
                if (page.button("Далеко внизу").clicked) ++far_clicks;
            });
        });
    }

    std::string focused() const {
        for (const auto& r : h.log().items()) {
            if (r.focused) return std::string(r.name.empty() ? r.text : r.name);
        }
        return "";
    }
};

TEST(KeyboardFocus, TabMovesAcrossPanelsPastHiddenAndDisabledWidgetsAndBack) {
    TwoPanels s;
    s.h.step(2);
    EXPECT_EQ(s.focused(), "") << "nothing has the focus before the keyboard is used";
    const std::string forward[] = {"Настройки", "Пароль", "Проверено", "Далеко внизу", "Настройки"};
    for (const std::string& expected : forward) {
        s.h.press(Key::Tab);
        EXPECT_EQ(s.focused(), expected);
    }
    s.h.press(Key::Tab, {.shift = true});
    EXPECT_EQ(s.focused(), "Далеко внизу") << "Shift+Tab goes back, around the end";
    s.h.press(Key::Tab, {.shift = true});
    EXPECT_EQ(s.focused(), "Проверено");
}

TEST(KeyboardFocus, AWidgetBelowTheFoldIsScrolledIntoViewAndEnterOrSpacePressIt) {
    TwoPanels s;
    s.h.step(2);
    for (int i = 0; i < 4; ++i) s.h.press(Key::Tab);
    s.h.step(1);
    ASSERT_EQ(s.focused(), "Далеко внизу");
    const gui::Rect far = s.h.item("Далеко внизу").rect;
    const gui::Rect page = s.h.item(ItemKind::ScrollArea, "page").rect;
    EXPECT_GE(far.min.y, page.min.y);
    EXPECT_LE(far.max.y, page.max.y) << "scrolled into view";
    // The toolkit's focus outline: the selection stroke on the button.
    bool outlined = false;
    for (const auto& shape : s.h.log().shapes()) {
        outlined = outlined || (shape.kind == gui::ShapeKind::Rect && shape.rect == far &&
                                shape.stroke == s.palette.text && shape.stroke_width == 1);
    }
    EXPECT_TRUE(outlined);
    s.h.press(Key::Enter);
    EXPECT_EQ(s.far_clicks, 1);
    s.h.press(Key::Space);
    EXPECT_EQ(s.far_clicks, 2);
    // A mouse click hides the keyboard focus: Enter then presses nothing.
    s.h.click("Настройки");
    EXPECT_EQ(s.side_clicks, 1);
    s.h.press(Key::Enter);
    EXPECT_EQ(s.side_clicks, 1);
    EXPECT_EQ(s.far_clicks, 2);
}

TEST(KeyboardFocus, TabIntoASecretFieldTypesThereAndTabOutWipesTheEditState) {
    TwoPanels s;
    s.h.step(2);
    s.h.press(Key::Tab);
    s.h.press(Key::Tab);
    ASSERT_EQ(s.focused(), "Пароль");
    s.h.type(SECRET);
    EXPECT_EQ(s.password.view(), SECRET);
    EXPECT_TRUE(test::edit_state_holds(s.h.ctx(), SECRET));
    s.h.press(Key::Tab);
    EXPECT_EQ(s.focused(), "Проверено");
    EXPECT_FALSE(test::edit_state_holds(s.h.ctx(), SECRET)) << "the toolkit's copy of the secret is wiped";
    EXPECT_EQ(s.password.view(), SECRET) << "what was typed stays in the field";
    s.h.press(Key::Space);
    EXPECT_TRUE(s.ticked);
}

TEST(KeyboardFocus, AHeldTabMovesTheFocusOncePerPressTheWindowSystemSends) {
    using namespace std::chrono_literals;
    TwoPanels s;
    s.h.step(2);
    auto tab_down = [&] {
        s.h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(Key::Tab), true, {}));
        s.h.step();
    };
    tab_down();
    EXPECT_EQ(s.focused(), "Настройки");
    // Held without repeats (repeat switched off on the desktop): it stays.
    s.h.run_for(1500ms);
    EXPECT_EQ(s.focused(), "Настройки");
    // The desktop's repeats, each one step.
    tab_down();
    EXPECT_EQ(s.focused(), "Пароль");
    tab_down();
    EXPECT_EQ(s.focused(), "Проверено");
    s.h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(Key::Tab), false, {}));
    s.h.run_for(500ms);
    EXPECT_EQ(s.focused(), "Проверено");
}

TEST(KeyboardFocus, TypingThenTabKeepsEveryCharacterInTheFieldItWasTypedIn) {
    TwoPanels s;
    s.h.step(2);
    s.h.press(Key::Tab);
    s.h.press(Key::Tab);
    ASSERT_EQ(s.focused(), "Пароль");
    // Characters and Tab queued together, as a fast typist's come.
    for (char c : std::string_view("abc")) s.h.ctx().push_event(gui::InputEvent::text_input(static_cast<char32_t>(c)));
    s.h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(Key::Tab), true, {}));
    s.h.ctx().push_event(gui::InputEvent::key_event(static_cast<int>(Key::Tab), false, {}));
    s.h.step(3);
    EXPECT_EQ(s.password.view(), "abc");
    EXPECT_EQ(s.focused(), "Проверено");
}

}  // namespace
}  // namespace orvane
