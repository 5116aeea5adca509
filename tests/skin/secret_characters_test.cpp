// Secret fields keep every character as typed or pasted, byte for byte,
// although the toolkit's text edit holds 16-bit characters; what a field
// cannot keep so is refused, never replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_harness/edit_state_probe.hpp"
#include "gui_harness/gui_harness.hpp"
#include "orvane/utf8.hpp"
#include "skin/kit.hpp"
#include "skin/palette.hpp"
#include "skin/style.hpp"

namespace orvane {
namespace {

using gui::ItemKind;
using gui::Key;
using Refused = gui::Context::Refused;

// Characters the 16-bit edit cannot hold as themselves: emoji, letters of
// other planes, the private use area it drops when typed, and the last of
// the plane.
constexpr std::string_view EMOJI = "🔑🦊🌍🚀";
constexpr std::string_view OTHER_PLANES = "𐌰𐐀𝐀𠀀\U0010FFFD";
constexpr std::string_view PRIVATE_USE = "\uE000\uF8FF\uE123";
constexpr std::string_view EDGES = "\uFFFC\uFFFD\uFFFF";
constexpr std::string_view PLAIN = "Жж abc";

// A password form, a second field to move the focus to, and a multi-line
// secret field (the restore phrase's kind, here unmasked), which records
// what each frame's secret fields refused.
struct SecretForm {
    Palette palette = Palette::for_theme(true);
    SecretBuffer password;
    SecretBuffer phrase;
    std::string path = "/tmp/w.orvane";
    std::vector<Refused> refused;
    test::GuiHarness h{[this](gui::Context& ctx) { frame(ctx); }, options()};

    static test::GuiHarness::Options options() {
        test::GuiHarness::Options o;
        o.font_sizes.assign(std::begin(SKIN_TEXT_SIZES), std::end(SKIN_TEXT_SIZES));
        return o;
    }
    SecretForm() { h.step(2); }

    void frame(gui::Context& ctx) {
        apply_style(palette, ctx);
        ctx.central_panel({.id = "central", .fill = palette.background}, [&](gui::Ui& ui) {
            text_field(palette, ui, "Файл кошелька", path, false, "");
            text_field(palette, ui, "Пароль", password, true, "");
            ui.text_edit(phrase, {.id = "Seed-фраза", .name = "Seed-фраза", .multiline = true, .rows = 3});
        });
        // Once a frame: a frame laid out again draws twice.
        if (ctx.refused_input() != Refused::nothing && refused_at != ctx.now()) {
            refused.push_back(ctx.refused_input());
            refused_at = ctx.now();
        }
    }
    gui::Instant refused_at{};

    void paste_into(std::string_view field, std::string text) {
        h.set_clipboard(std::move(text));
        if (!h.item(ItemKind::TextEdit, field).focused) h.click(ItemKind::TextEdit, field);
        h.press(Key::V, {.ctrl = true});
    }
    void focus_away() { h.click(ItemKind::TextEdit, "Файл кошелька"); }
};

std::string all_kinds() {
    return std::string(PLAIN) + std::string(EMOJI) + std::string(OTHER_PLANES) + std::string(PRIVATE_USE) +
           std::string(EDGES);
}

TEST(SecretCharacters, TypedCharactersOfEveryPlaneAreKeptByteForByte) {
    SecretForm form;
    auto& h = form.h;
    const std::string typed = all_kinds();
    h.type_into("Пароль", typed);
    EXPECT_EQ(form.password.view(), typed);
    EXPECT_EQ(count_code_points(form.password.view()), count_code_points(typed));

    // Editing works on whole characters: the last one goes, one goes in
    // between two emoji.
    h.press(Key::Backspace);
    std::string expected = typed.substr(0, typed.size() - std::string_view("\uFFFF").size());
    EXPECT_EQ(form.password.view(), expected);
    h.press(Key::Home);
    for (int i = 0; i < 8; ++i) h.press(Key::Right);
    h.type("🐙");
    expected.insert(std::string(PLAIN).size() + std::string_view("🔑🦊").size(), "🐙");
    EXPECT_EQ(form.password.view(), expected);

    // The field taken up again: what it holds is what the toolkit edits.
    form.focus_away();
    EXPECT_EQ(form.password.view(), expected);
    h.click(ItemKind::TextEdit, "Пароль");
    EXPECT_EQ(form.password.view(), expected) << "taking the field up again changes nothing";
    h.press(Key::End);
    h.type("😀\uE000");
    expected += "😀\uE000";
    EXPECT_EQ(form.password.view(), expected);
    h.press(Key::A, {.ctrl = true});
    h.type("𝐁");
    EXPECT_EQ(form.password.view(), "𝐁");
    EXPECT_TRUE(form.refused.empty());
    form.focus_away();
    EXPECT_FALSE(test::edit_state_holds(h.ctx(), "abc🔑🦊"));
}

TEST(SecretCharacters, PastedCharactersOfEveryPlaneAreKeptByteForByte) {
    SecretForm form;
    auto& h = form.h;
    const std::string pasted = all_kinds();
    form.paste_into("Пароль", pasted);
    EXPECT_EQ(form.password.view(), pasted);
    // Typed after a paste, and a paste over a selection.
    h.type("🐙");
    EXPECT_EQ(form.password.view(), pasted + "🐙");
    h.press(Key::A, {.ctrl = true});
    form.paste_into("Пароль", "𐌰\uE000𐌰");
    EXPECT_EQ(form.password.view(), "𐌰\uE000𐌰");
    // The line break a line-oriented program ends its text with is not part of it.
    h.press(Key::A, {.ctrl = true});
    form.paste_into("Пароль", std::string(EMOJI) + "\r\n");
    EXPECT_EQ(form.password.view(), EMOJI);
    EXPECT_TRUE(form.refused.empty());
}

TEST(SecretCharacters, APasteTheFieldCannotKeepAsGivenIsRefusedWhole) {
    const std::vector<std::string> refused = {
        "abc\xFF"
        "def",  // not UTF-8
        "abc\xED\xA0\x80"
        "def",                      // a surrogate's encoding
        "abc\xF0\x9F\x94",          // cut short
        "🔑\x80",                    // a stray continuation byte
        "pass\tword",               // a tab the single line would drop
        "first line\nsecond line",  // a break inside
        std::string("nul\0inside", 10),
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        SecretForm form;
        auto& h = form.h;
        h.type_into("Пароль", "🦊kept");
        form.paste_into("Пароль", text);
        EXPECT_EQ(form.password.view(), "🦊kept") << "nothing of it goes in, nothing is replaced";
        ASSERT_EQ(form.refused, std::vector<Refused>{Refused::paste});
        // The field goes on taking what it can keep.
        h.type("!");
        EXPECT_EQ(form.password.view(), "🦊kept!");
    }
}

TEST(SecretCharacters, TypedSurrogatesAreDroppedAndNothingElseChanges) {
    SecretForm form;
    auto& h = form.h;
    h.click(ItemKind::TextEdit, "Пароль");
    h.deliver({gui::InputEvent::text_input(0xD83D), gui::InputEvent::text_input(U'a'),
               gui::InputEvent::text_input(0xDE00), gui::InputEvent::text_input(U'😀'),
               gui::InputEvent::text_input(0xDFFF), gui::InputEvent::text_input(0x110000)});
    EXPECT_EQ(form.password.view(), "a😀");
    EXPECT_TRUE(is_valid_utf8(form.password.view()));
}

// Each kind of character that needs a stand-in takes one of 6400 while the
// field holds it. Past that, a new kind is refused, typed or pasted; one
// that was deleted gives its stand-in back.
TEST(SecretCharacters, WhenEveryStandInIsTakenANewKindIsRefused) {
    SecretForm form;
    auto& h = form.h;
    std::string many;
    for (char32_t c = 0x10000; c < 0x10000 + 6400; ++c) append_utf8(many, c);
    form.paste_into("Пароль", many);
    ASSERT_EQ(form.password.view(), many);
    h.type("𠀀");
    EXPECT_EQ(form.password.view(), many) << "no room for a new kind";
    EXPECT_EQ(form.refused, std::vector<Refused>{Refused::typed_character});
    form.paste_into("Пароль", "x𠀀");
    EXPECT_EQ(form.password.view(), many);
    EXPECT_EQ(form.refused, (std::vector<Refused>{Refused::typed_character, Refused::paste}));
    // Kinds it already holds, and plain characters, still go in.
    h.type("\U00010000a");
    std::string expected = many + "\U00010000a";
    EXPECT_EQ(form.password.view(), expected);
    // Two gone, one of them the last of its kind: its stand-in is free again.
    h.press(Key::Backspace);
    h.press(Key::Backspace);
    h.press(Key::Backspace);
    expected.resize(expected.size() - 1 - 4 - 4);
    ASSERT_EQ(form.password.view(), expected);
    h.type("𠀀");
    EXPECT_EQ(form.password.view(), expected + "𠀀");
    EXPECT_EQ(form.refused.size(), 2u);
}

// The multi-line field of a phrase keeps its lines and characters, and what
// is copied out of it, while it is shown, is the text as the user has it.
TEST(SecretCharacters, AMultiLineFieldKeepsItsLinesAndCopiesTheRealText) {
    SecretForm form;
    auto& h = form.h;
    h.type_into("Seed-фраза", "abandon 🦊");
    h.press(Key::Enter);
    h.type("\uE000 zoo");
    const std::string expected = "abandon 🦊\n\uE000 zoo";
    EXPECT_EQ(form.phrase.view(), expected);
    form.paste_into("Seed-фраза", "\n𐌰\r\nend");
    EXPECT_EQ(form.phrase.view(), expected + "\n𐌰\nend") << "the single-line rules are not the phrase's";
    h.press(Key::A, {.ctrl = true});
    h.press(Key::C, {.ctrl = true});
    EXPECT_EQ(h.clipboard(), expected + "\n𐌰\nend");
    EXPECT_TRUE(form.refused.empty());
}

}  // namespace
}  // namespace orvane
