#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "kit_screen.hpp"

namespace orvane {
namespace {

constexpr std::string_view PASSWORD = "correct horse battery staple";

// Whether `needle` (as UTF-8 bytes or as 16-bit characters) appears anywhere
// in the block. A fragment of four characters already counts.
bool holds_fragment(const void* data, std::size_t bytes, std::string_view secret) {
    if (data == nullptr || bytes == 0) return false;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t start = 0; start + 4 <= secret.size(); ++start) {
        std::string_view part = secret.substr(start, 4);
        if (std::search(p, p + bytes, part.begin(), part.end()) != p + bytes) return true;
        std::u16string wide(part.begin(), part.end());
        const auto* w = reinterpret_cast<const unsigned char*>(wide.data());
        if (std::search(p, p + bytes, w, w + wide.size() * 2) != p + bytes) return true;
    }
    return false;
}

// Every buffer the toolkit keeps of a text under edit.
bool edit_state_holds(gui::Context& ctx, std::string_view secret) {
    ImGuiContext& g = *ctx.imgui();
    const ImGuiInputTextState& s = g.InputTextState;
    return holds_fragment(s.TextW.Data, s.TextW.Capacity * sizeof(ImWchar), secret) ||
           holds_fragment(s.TextA.Data, static_cast<std::size_t>(s.TextA.Capacity), secret) ||
           holds_fragment(s.InitialTextA.Data, static_cast<std::size_t>(s.InitialTextA.Capacity), secret) ||
           holds_fragment(&s.Stb, sizeof s.Stb, secret) ||
           holds_fragment(g.IO.InputQueueCharacters.Data, g.IO.InputQueueCharacters.Capacity * sizeof(ImWchar), secret);
}

struct PasswordForm : test::KitScreen {
    SecretBuffer password;
    std::string path = "/tmp/personal.orvane";
    int opened = 0;
    PasswordForm() {
        show([this](gui::Ui& ui) {
            text_field(palette, ui, "Файл кошелька", path, false, "");
            text_field(palette, ui, "Пароль", password, true, "Пароль от файла кошелька");
            if (styled_button(palette, ui, "Открыть кошелёк", true, ui.available_width()).clicked) ++opened;
        });
    }
};

TEST(SecretField, MovingFocusAwayLeavesNoByteOfThePasswordInTheEditState) {
    PasswordForm form;
    auto& h = form.h;
    h.type_into("Пароль", PASSWORD);
    // Some editing, so that deletions would have been recorded for undo.
    h.press(gui::Key::Backspace);
    h.type("e");
    EXPECT_EQ(form.password.view(), PASSWORD);
    EXPECT_TRUE(edit_state_holds(h.ctx(), PASSWORD)) << "the probe must see the text while it is edited";
    EXPECT_TRUE(h.item(gui::ItemKind::TextEdit, "Пароль").text.empty()) << "a secret never goes into the item log";
    h.click("Открыть кошелёк");
    EXPECT_EQ(form.opened, 1);
    EXPECT_FALSE(edit_state_holds(h.ctx(), PASSWORD));
    EXPECT_EQ(form.password.view(), PASSWORD);
}

TEST(SecretField, FocusTakenByAnotherFieldInTheSameFrameLeavesNoTail) {
    PasswordForm form;
    auto& h = form.h;
    h.type_into("Пароль", PASSWORD);
    h.click(gui::ItemKind::TextEdit, "Файл кошелька");
    EXPECT_TRUE(h.item(gui::ItemKind::TextEdit, "Файл кошелька").focused);
    EXPECT_FALSE(edit_state_holds(h.ctx(), PASSWORD));
    // The field that took over still edits normally.
    h.type("!");
    EXPECT_EQ(form.path, "/tmp/personal.orvane!");
}

TEST(SecretField, EnterLosesFocusAndWipes) {
    PasswordForm form;
    auto& h = form.h;
    h.type_into("Пароль", PASSWORD);
    h.press(gui::Key::Enter);
    EXPECT_FALSE(h.item(gui::ItemKind::TextEdit, "Пароль").focused);
    EXPECT_FALSE(edit_state_holds(h.ctx(), PASSWORD));
}

TEST(SecretField, WipeEditStateEndsTheEditAndZerosEverything) {
    PasswordForm form;
    auto& h = form.h;
    h.type_into("Пароль", PASSWORD);
    ASSERT_TRUE(edit_state_holds(h.ctx(), PASSWORD));
    h.ctx().wipe_edit_state();
    EXPECT_FALSE(edit_state_holds(h.ctx(), PASSWORD));
    form.password.wipe();
    h.step(2);
    EXPECT_FALSE(h.item(gui::ItemKind::TextEdit, "Пароль").focused);
    // Typing now goes nowhere: no field is under edit.
    h.type("zz");
    EXPECT_TRUE(form.password.empty());
}

TEST(SecretField, EscapeDoesNotRevertWhatWasTyped) {
    PasswordForm form;
    auto& h = form.h;
    h.type_into("Файл кошелька", "-copy");
    h.press(gui::Key::Escape);
    EXPECT_EQ(form.path, "/tmp/personal.orvane-copy");
    EXPECT_TRUE(h.item(gui::ItemKind::TextEdit, "Файл кошелька").focused);
}

}  // namespace
}  // namespace orvane
