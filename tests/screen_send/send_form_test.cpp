// The send form as the user types, clicks and pastes into it.
#include <gtest/gtest.h>

#include "screens/amount_text.hpp"
#include "send_fixture.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace testing;

const std::string ADDRESS(FOREIGN_ADDRESS);

// Worked numbers: 150,000 satoshi ÷ 100,000,000 is 0.0015 BTC, always written with eight decimals;
// even UINT64_MAX is written without overflow, and the satoshi text is the plain integer.
TEST(AmountText, BtcTextHasEightDigitsAndSatTextIsPlain) {
    struct Case {
        std::uint64_t sats;
        std::string_view btc;
    };
    for (const Case& c :
         {Case{0, "0.00000000"}, Case{1, "0.00000001"}, Case{150'000, "0.00150000"}, Case{100'000'000, "1.00000000"},
          Case{2'100'000'000'000'000, "21000000.00000000"}, Case{UINT64_MAX, "184467440737.09551615"}}) {
        EXPECT_EQ(btc_amount_text(c.sats), c.btc);
        EXPECT_EQ(sat_amount_text(c.sats), std::to_string(c.sats));
    }
}

// When the first argument is true the hint is the whole available balance in both units; when it
// is false the second argument picks "0.00000000" or "0".
TEST(AmountText, TheHintFollowsSendAllAndTheUnit) {
    EXPECT_EQ(amount_hint(false, true), "0.00000000");
    EXPECT_EQ(amount_hint(false, false), "0");
    EXPECT_EQ(amount_hint(true, true), "Весь доступный остаток");
    EXPECT_EQ(amount_hint(true, false), "Весь доступный остаток");
}

class SendFormTest : public SendTest {};

TEST_F(SendFormTest, SwitchingTheUnitRewritesAnAmountThatReads) {
    struct Case {
        std::string_view typed;
        bool typed_in_btc;
        std::string_view switched;  // after one click on the other unit
        std::string_view switched_back;
    };
    // A text that reads is rewritten in the other unit: "0,5" BTC becomes 50,000,000 sat and then
    // "0.50000000". A text that does not read stays as typed: nine decimals, letters, "1.5" as
    // satoshi, and 2^64 satoshi. "1.5" left as it was reads as BTC on the way back, giving
    // 150,000,000 sat. UINT64_MAX satoshi becomes BTC text, but above the total supply that text
    // no longer reads as BTC and stays.
    const Case cases[] = {
        {"0,5", true, "50000000", "0.50000000"},
        {"abc", true, "abc", "abc"},
        {" 0.00000001 ", true, "1", "0.00000001"},
        {"1.", true, "100000000", "1.00000000"},
        {"21000000", true, "2100000000000000", "21000000.00000000"},
        {"0.000000001", true, "0.000000001", "0.000000001"},  // nine decimals do not read
        {"150000", false, "0.00150000", "150000"},
        // Left as it is in BTC, then read in BTC on the way back.
        {"1.5", false, "1.5", "150000000"},
        // Beyond the total supply once in BTC: that text stays.
        {"18446744073709551615", false, "184467440737.09551615", "184467440737.09551615"},
        {"18446744073709551616", false, "18446744073709551616", "18446744073709551616"},
    };
    show_form();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed));
        // The state is set directly and one frame drawn, so that the field shows the text before
        // the unit is clicked.
        app->amount_in_btc = c.typed_in_btc;
        app->amount_text = std::string(c.typed);
        h.step();
        // Clicks the unit that is not chosen yet.
        click_unit(c.typed_in_btc ? "sat" : "BTC");
        EXPECT_EQ(app->amount_in_btc, !c.typed_in_btc);
        EXPECT_EQ(app->amount_text, c.switched);
        EXPECT_EQ(amount_edit().text, c.switched);
        click_unit(c.typed_in_btc ? "BTC" : "sat");
        EXPECT_EQ(app->amount_text, c.switched_back);
    }
    // No case should raise the error banner, even the ones whose text does not read.
    EXPECT_TRUE(app->error_message.empty()) << "a text that does not read is left alone silently";

    // Clicking the unit already chosen changes nothing; an empty field stays empty.
    app->amount_in_btc = true;
    // The unit already chosen is clicked below, which must leave even "0,5" unnormalized.
    app->amount_text = "0,5";
    h.step();
    click_unit("BTC");
    EXPECT_EQ(app->amount_text, "0,5");
    app->amount_text.clear();
    click_unit("sat");
    EXPECT_TRUE(app->amount_text.empty());
}

TEST_F(SendFormTest, TheUnitSelectorShowsTheUnitAndItsNote) {
    show_form();
    EXPECT_TRUE(unit("BTC").selected);
    EXPECT_FALSE(unit("sat").selected);
    EXPECT_LT(unit("BTC").rect.min.x, unit("sat").rect.min.x) << "BTC stands left of sat";
    const auto& caption = h.item(gui::ItemKind::Label, "Сумма");
    // The sat selector ends the caption row, more than 300 px past the caption, and its right edge
    // lines up with the amount field's.
    EXPECT_GT(unit("sat").rect.min.x, caption.rect.max.x + 300) << "at the right end of the caption row";
    EXPECT_NEAR(unit("sat").rect.max.x, amount_edit().rect.max.x, 1);
    EXPECT_NEAR(unit("sat").rect.center().y, caption.rect.center().y, 1);
    EXPECT_TRUE(h.has("Сумма в BTC"));
    EXPECT_EQ(h.item("Сумма в BTC").font_size, 12);
    EXPECT_EQ(caption.font_size, 13);
    click_unit("sat");
    EXPECT_TRUE(unit("sat").selected);
    EXPECT_FALSE(unit("BTC").selected);
    EXPECT_TRUE(h.has("Сумма в satoshi"));
    EXPECT_FALSE(h.has("Сумма в BTC"));
}

TEST_F(SendFormTest, ApplyingAPaymentLink) {
    struct Case {
        std::string name;
        std::string recipient;
        bool in_btc;
        bool shows_button;
        std::string recipient_after;
        std::string amount_after;  // the field held "0.7" (or "70000000" in sat) before
        std::string error;
    };
    const std::string link = "bitcoin:" + ADDRESS + "?amount=0.001";
    // Applying a link sets the recipient and turns the amount into the unit in use, or keeps the
    // field's text when the link has no amount. The button shows only for a text starting with
    // "bitcoin:" in lower case once outer spaces are trimmed; capitals, spaces or a bare address
    // show none. A req- field, a second amount or an amount that does not read are refused with an
    // error and change nothing.
    const Case cases[] = {
        {"in BTC", link, true, true, ADDRESS, "0.00100000", ""},
        {"in sat", link, false, true, ADDRESS, "100000", ""},
        {"with a label", link + "&label=Shop", true, true, ADDRESS, "0.00100000", ""},
        {"without an amount", "bitcoin:" + ADDRESS, true, true, ADDRESS, "0.7", ""},
        {"without an amount in sat", "bitcoin:" + ADDRESS + "?label=x", false, true, ADDRESS, "70000000", ""},
        {"spaces around it", "  " + link + "  ", true, true, ADDRESS, "0.00100000", ""},
        {"nothing after the scheme", "bitcoin:", true, true, "", "0.7", ""},
        {"scheme in capitals", "BITCOIN:" + ADDRESS + "?amount=0.001", true, false, "", "", ""},
        {"scheme with a capital", "Bitcoin:" + ADDRESS, true, false, "", "", ""},
        {"space in the scheme", "bit coin:" + ADDRESS + "?amount=0.001", true, false, "", "", ""},
        {"space before the colon", "bitcoin :" + ADDRESS, true, false, "", "", ""},
        {"a bare address", ADDRESS, true, false, "", "", ""},
        {"too short", "bitcoin", true, false, "", "", ""},
        {"a required field", "bitcoin:" + ADDRESS + "?req-pay=1", true, true, "", "",
         "Неподдерживаемое обязательное поле: req-pay"},
        {"the amount twice", link + "&amount=0.001", true, true, "", "", "Сумма указана дважды"},
        {"an amount that does not read", "bitcoin:" + ADDRESS + "?amount=1e3", true, true, "", "",
         "Некорректная сумма BTC"},
    };
    show_form();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the error cleared, send_all on and the recipient empty, so that it
        // can be seen whether applying turns send_all off.
        app->error_message.clear();
        app->amount_in_btc = c.in_btc;
        app->amount_text = c.in_btc ? "0.7" : "70000000";
        app->send_all = true;
        app->recipient.clear();
        h.step();
        type_recipient(c.recipient);
        EXPECT_EQ(app->recipient, c.recipient);
        ASSERT_EQ(h.has(LINK_BUTTON), c.shows_button);
        // Without the button there is nothing to apply.
        if (!c.shows_button) continue;
        h.click(LINK_BUTTON);
        h.step();
        EXPECT_EQ(app->error_message, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(app->recipient, c.recipient_after);
            EXPECT_EQ(app->amount_text, c.amount_after);
            EXPECT_FALSE(app->send_all);
            EXPECT_EQ(h.item(gui::ItemKind::TextEdit, RECIPIENT_FIELD).text, c.recipient_after);
            EXPECT_EQ(amount_edit().text, c.amount_after);
        } else {
            EXPECT_EQ(app->recipient, c.recipient) << "a refused link changes nothing";
            EXPECT_EQ(app->amount_text, c.in_btc ? "0.7" : "70000000");
            EXPECT_TRUE(app->send_all);
        }
    }
}

// Applying a good link does not clear an error left from before; that error stays shown.
TEST_F(SendFormTest, AnAppliedLinkLeavesAnEarlierErrorShown) {
    show_form();
    app->error_message = "Сумма указана дважды";
    type_recipient("bitcoin:" + ADDRESS + "?amount=0.5");
    h.click(LINK_BUTTON);
    h.step();
    EXPECT_EQ(app->recipient, ADDRESS);
    EXPECT_EQ(app->amount_text, "0.50000000");
    EXPECT_EQ(app->error_message, "Сумма указана дважды");
    EXPECT_FALSE(h.has(LINK_BUTTON)) << "the bare address is no link";
}

TEST_F(SendFormTest, SendAllDisablesTheAmountAndShowsItsNoteAboveTheBalance) {
    show_form(150'000);
    app->amount_text = "0.25";
    h.step();
    EXPECT_TRUE(amount_edit().enabled);
    EXPECT_FALSE(h.has(SEND_ALL_NOTE));
    h.click(SEND_ALL);
    h.step();
    EXPECT_TRUE(app->send_all);
    EXPECT_TRUE(h.item(SEND_ALL).selected);
    EXPECT_FALSE(amount_edit().enabled);
    EXPECT_EQ(amount_edit().text, "0.25") << "the text stays";
    // The balance line is built from the 150,000 satoshi view, 0.00150000 BTC.
    std::string balance = "Баланс: 0.00150000 BTC · комиссия будет рассчитана перед подтверждением";
    ASSERT_TRUE(h.has(SEND_ALL_NOTE));
    EXPECT_LT(h.item(SEND_ALL_NOTE).rect.min.y, h.item(balance).rect.min.y);
    EXPECT_LT(h.item(SEND_ALL).rect.min.y, h.item(SEND_ALL_NOTE).rect.min.y);

    // A click on the disabled field does not focus it.
    h.click_at(amount_edit().rect.center());
    // Had the click focused the field, the typed digit would have joined the text.
    h.type("9");
    h.step();
    EXPECT_EQ(app->amount_text, "0.25");

    // A second click turns send_all off again; the amount field is enabled once more and the note
    // is gone.
    h.click(SEND_ALL);
    h.step();
    EXPECT_FALSE(app->send_all);
    EXPECT_TRUE(amount_edit().enabled);
    EXPECT_FALSE(h.has(SEND_ALL_NOTE));
    EXPECT_TRUE(h.has(balance));
}

TEST_F(SendFormTest, TheAmountFieldIsLargeAndFullWidth) {
    show_form();
    const auto& edit = amount_edit();
    EXPECT_EQ(edit.font_size, 27);
    const auto& recipient = h.item(gui::ItemKind::TextEdit, RECIPIENT_FIELD);
    EXPECT_FLOAT_EQ(edit.rect.width(), recipient.rect.width());
    EXPECT_LE(edit.rect.width(), 700) << "the content is at most 700 px wide";
    // At least the 27 px font plus 14 px of padding above and below.
    EXPECT_GE(edit.rect.height(), 27 + 2 * 14);
    // The amount field is found by its id, "amount", not by a label.
    h.type_into("amount", "0,001");
    click_off_fields();
    EXPECT_EQ(app->amount_text, "0,001");
}

TEST_F(SendFormTest, FeePresetsAppearWithSuggestionsAndEqualRatesAreAllSelected) {
    show_form();
    EXPECT_EQ(h.find(gui::ItemKind::Selectable, "Экономно · 3 sat/vB"), nullptr);
    for (const auto& item : h.log().items()) {
        EXPECT_FALSE(item.text.starts_with(SERVER_ESTIMATE)) << item.text;
        EXPECT_FALSE(item.text.starts_with("Экономно")) << item.text;
    }
    EXPECT_EQ(h.item(gui::ItemKind::DragValue, "fee-rate").text, "2") << "the default rate";

    // Economy and normal share the rate 3, so a rate of 3 selects both. 86,400 + 3,600 + 120
    // seconds is one day, one hour and two minutes past the Unix epoch, which is why the label
    // reads 01:02 UTC.
    app->fee_suggestions = FeeSuggestions{3, 3, 8};
    app->fees_fetched_at = 86'400 + 3600 + 120;
    app->fee_rate = 3;
    h.step();
    const auto& economy = h.item(gui::ItemKind::Selectable, "Экономно · 3 sat/vB");
    const auto& normal = h.item(gui::ItemKind::Selectable, "Обычно · 3 sat/vB");
    const auto& fast = h.item(gui::ItemKind::Selectable, "Быстро · 8 sat/vB");
    EXPECT_TRUE(economy.selected);
    EXPECT_TRUE(normal.selected);
    EXPECT_FALSE(fast.selected);
    EXPECT_LT(economy.rect.max.x, normal.rect.min.x);
    EXPECT_LT(normal.rect.max.x, fast.rect.min.x);
    EXPECT_FLOAT_EQ(economy.rect.center().y, fast.rect.center().y) << "one row";
    EXPECT_TRUE(h.has("Оценка сервера · 02.01.1970 · 01:02 UTC"));
    EXPECT_GT(h.item("Оценка сервера · 02.01.1970 · 01:02 UTC").rect.min.y, fast.rect.max.y);

    // Clicking a preset sets fee_rate, and the rate field shows the same number.
    h.click(gui::ItemKind::Selectable, "Быстро · 8 sat/vB");
    h.step();
    EXPECT_EQ(app->fee_rate, 8u);
    EXPECT_TRUE(h.item(gui::ItemKind::Selectable, "Быстро · 8 sat/vB").selected);
    EXPECT_FALSE(h.item(gui::ItemKind::Selectable, "Экономно · 3 sat/vB").selected);
    EXPECT_EQ(h.item(gui::ItemKind::DragValue, "fee-rate").text, "8");

    // A rate no preset has selects none.
    app->fee_rate = 4;
    h.step();
    // Only the preset chips end in " sat/vB".
    for (const auto* item : h.items(gui::ItemKind::Selectable)) {
        if (item->text.ends_with(" sat/vB")) {
            EXPECT_FALSE(item->selected) << item->text;
        }
    }
}

// Types into the rate field as a user does: a click with Ctrl held turns it
// into a text edit with its text selected, then the digits and Enter.
class CustomRateTest : public SendFormTest {
protected:
    // Ctrl is pressed before the click and released after it, so the click itself sees Ctrl held;
    // two frames then let the field become a text edit before the digits and Enter go in.
    void type_rate(std::string_view digits) {
        gui::Vec2 at = h.item(gui::ItemKind::DragValue, "fee-rate").rect.center();
        auto ctrl = static_cast<int>(gui::Key::LeftControl);
        h.ctx().push_event(gui::InputEvent::key_event(ctrl, true, {.ctrl = true}));
        h.click_at(at);
        h.ctx().push_event(gui::InputEvent::key_event(ctrl, false, {}));
        h.step(2);
        h.type(digits);
        h.press(gui::Key::Enter);
        h.step(2);
    }
};

TEST_F(CustomRateTest, ATypedRateIsClampedToOneToAThousand) {
    struct Case {
        std::string_view typed;
        std::uint64_t rate;
    };
    show_form();
    // Typed rates are clamped to 1 to 1000: 5000 becomes 1000, 0 becomes 1, and a number too long
    // for 64 bits also becomes 1000 rather than being refused.
    for (const Case& c : {Case{"5000", 1000}, Case{"0", 1}, Case{"17", 17}, Case{"1000", 1000}, Case{"1", 1},
                          Case{"99999999999999999999999", 1000}}) {
        SCOPED_TRACE(std::string(c.typed));
        app->fee_rate = 2;
        h.step();
        type_rate(c.typed);
        EXPECT_EQ(app->fee_rate, c.rate);
        EXPECT_EQ(h.item(gui::ItemKind::DragValue, "fee-rate").text, std::to_string(c.rate));
    }
    // A rate from outside the range (a stored or suggested one) is clamped when drawn.
    app->fee_rate = 0;
    h.step();
    EXPECT_EQ(app->fee_rate, 1u);
    app->fee_suggestions = FeeSuggestions{2000, 3000, 4000};
    app->fee_rate = 4000;
    h.step();
    EXPECT_EQ(app->fee_rate, 1000u);
    EXPECT_TRUE(h.has("sat/vB"));
    EXPECT_TRUE(h.has("Ставка комиссии"));
}

TEST_F(SendFormTest, TheMainButtonFollowsTheLastRefresh) {
    show_form();
    app->synced = false;
    h.step();
    EXPECT_FALSE(h.has(CONTINUE));
    const auto& refresh = h.item(REFRESH_FIRST);
    EXPECT_FLOAT_EQ(refresh.rect.width(), amount_edit().rect.width()) << "as wide as the content";
    h.click(REFRESH_FIRST);
    // With no wallet session, the refresh request starts no job and shows no error.
    EXPECT_FALSE(app->running_job) << "no session here: the request is refused silently";
    app->synced = true;
    h.step();
    EXPECT_FALSE(h.has(REFRESH_FIRST));
    EXPECT_TRUE(h.has(CONTINUE));
    // No job starts from the form itself: the frame's dispatch parses the amount.
    app->amount_text = "0.1.2";
    h.step();
    h.click(CONTINUE);
    EXPECT_EQ(app->error_message, "Некорректная сумма BTC");
    EXPECT_FALSE(app->prepared.has_value());
}

TEST_F(SendFormTest, TheBalanceHintIsOneSentenceInEitherLanguage) {
    show_form(150'000);
    EXPECT_TRUE(h.has("Баланс: 0.00150000 BTC · комиссия будет рассчитана перед подтверждением"));
    set_language(*app, true);
    h.step();
    EXPECT_TRUE(h.has("Balance: 0.00150000 BTC · fee is calculated before confirmation"));
    // The total supply in satoshi, 2,100,000,000,000,000, shows in full as 21000000.00000000 BTC.
    app->view->total = 2'100'000'000'000'000;
    h.step();
    EXPECT_TRUE(h.has("Balance: 21000000.00000000 BTC · fee is calculated before confirmation"));
}

TEST_F(SendFormTest, InEnglishOnlyTheUsersOwnTextIsCyrillic) {
    set_language(*app, true);
    show_form();
    std::string typed = "Пётр, bitcoin:адрес";
    app->recipient = typed;
    app->amount_text = "сто";
    app->fee_suggestions = FeeSuggestions{3, 5, 9};
    // In English the estimate's date is written year first with hyphens, not in the Russian
    // day.month.year form.
    app->fees_fetched_at = 1'700'000'000;
    app->send_all = true;
    app->error_message = "Сумма указана дважды";
    h.step(2);
    // Only the user's own recipient and amount may hold Cyrillic; the Russian error message set
    // above must show in English.
    EXPECT_EQ(cyrillic_on_screen({typed, "сто"}), std::vector<std::string>{});
    EXPECT_TRUE(h.has("Send bitcoin"));
    EXPECT_TRUE(h.has("Send all · fee is deducted"));
    EXPECT_TRUE(h.has("Economy · 3 sat/vB"));
    EXPECT_TRUE(h.has("Normal · 5 sat/vB"));
    EXPECT_TRUE(h.has("Fast · 9 sat/vB"));
    EXPECT_TRUE(h.has("Server estimate · 2023-11-14 · 22:13 UTC"));
    EXPECT_TRUE(h.has("Amount in BTC"));
    EXPECT_TRUE(h.has("The amount was specified twice"));
    EXPECT_EQ(tr(amount_hint(true, true)), "All available funds");
    app->send_all = false;
    app->synced = false;
    app->amount_in_btc = false;
    h.step();
    // The second pass covers the refresh button and the satoshi caption, which the first frame did
    // not draw.
    EXPECT_EQ(cyrillic_on_screen({typed, "сто"}), std::vector<std::string>{});
    EXPECT_TRUE(h.has("Refresh balance before sending"));
    EXPECT_TRUE(h.has("Amount in satoshi"));
}

}  // namespace
}  // namespace orvane
