// The review card of a prepared payment, before anything is signed.
#include <gtest/gtest.h>

#include "send_fixture.hpp"

namespace orvane {
namespace {

using namespace testing;

// Checks the review card that replaces the send form while `app->prepared` holds a payment. It
// covers the card's lines and their order, SIGN staying disabled until CONFIRMED_BOX is ticked,
// EDIT returning to the form with the earlier input, wrapping of a long recipient, and the English
// texts. `payment` builds a PreparedPayment with only its recipient, amount, fee and input counts
// set. show_review first fills the form with known values, then installs the payment and steps two
// frames.
const std::string ADDRESS(FOREIGN_ADDRESS);

class SendReviewTest : public SendTest {
protected:
    // A payment as the preparation returns it, spending `inputs` coins.
    static PreparedPayment payment(std::uint64_t amount, std::uint64_t fee, std::size_t inputs) {
        PreparedPayment p;
        p.recipient = ADDRESS;
        p.amount = amount;
        p.fee = fee;
        // Both input lists get the same size, so whichever one the card counts shows `inputs`.
        p.psbt.unsigned_tx.input.resize(inputs);
        p.psbt.inputs.resize(inputs);
        return p;
    }
    void show_review(PreparedPayment p) {
        show_form();
        app->recipient = ADDRESS;
        // These form values are set before the payment so the editing test can check that they
        // come back unchanged.
        app->amount_text = "0.001";
        app->fee_rate = 7;
        app->prepared = std::move(p);
        // Every test starts unticked, whatever the fixture held before.
        app->review_confirmed = false;
        h.step(2);
    }
};

TEST_F(SendReviewTest, TheCardShowsAmountFeeTotalAndInputs) {
    // 100,000 sat amount, 423 sat fee, two inputs.
    show_review(payment(100'000, 423, 2));
    EXPECT_FALSE(h.has(RECIPIENT_FIELD)) << "the review takes the form's place";
    EXPECT_TRUE(h.has("ПРОВЕРКА ПЕРЕВОДА"));
    // 100,000 sat reads as 0.00100000 BTC and is drawn at size 37.
    const auto& amount = h.item("0.00100000 BTC");
    EXPECT_EQ(amount.font_size, 37);
    EXPECT_TRUE(h.has("2 входов · средства с адресов этого кошелька"));
    EXPECT_TRUE(h.has("Получатель"));
    const auto& recipient = h.item(gui::ItemKind::Label, ADDRESS);
    EXPECT_EQ(recipient.font_size, 16);
    const auto& fee = h.item("423 sat");
    // The total is 100,000 + 423 = 100,423 sat, which is 0.00100423 BTC.
    const auto& total = h.item("0.00100423 BTC");
    // Equal vertical centres mean the value and its caption sit on one row.
    EXPECT_FLOAT_EQ(fee.rect.center().y, h.item("Комиссия сети").rect.center().y) << "one row";
    EXPECT_FLOAT_EQ(total.rect.center().y, h.item("Итого спишется").rect.center().y);
    // The value starts more than 200 px right of its caption.
    EXPECT_GT(fee.rect.min.x, h.item("Комиссия сети").rect.max.x + 200) << "at the right end";
    EXPECT_NEAR(fee.rect.max.x, total.rect.max.x, 0.5) << "right-aligned together";
    EXPECT_EQ(h.items(gui::ItemKind::Separator).size(), 2u);

    // Top to bottom as the card reads.
    std::vector<float> tops{h.item("ПРОВЕРКА ПЕРЕВОДА").rect.min.y,
                            amount.rect.min.y,
                            h.item("2 входов · средства с адресов этого кошелька").rect.min.y,
                            h.item("Получатель").rect.min.y,
                            recipient.rect.min.y,
                            fee.rect.min.y,
                            total.rect.min.y,
                            h.item(CONFIRMED_BOX).rect.min.y,
                            h.item(SIGN).rect.min.y,
                            h.item(EDIT).rect.min.y};
    // The tops must be non-decreasing, so each line sits no higher than the one listed before it.
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
}

TEST_F(SendReviewTest, SigningWaitsForTheTick) {
    show_review(payment(50'000, 300, 1));
    // The count line for one input uses the same word as for two.
    EXPECT_TRUE(h.has("1 входов · средства с адресов этого кошелька")) << "the word form does not change";
    EXPECT_FALSE(h.item(CONFIRMED_BOX).selected);
    EXPECT_FALSE(h.item(SIGN).enabled);
    EXPECT_TRUE(h.item(EDIT).enabled);
    EXPECT_FALSE(h.has(SIGN_ON_DEVICE)) << "a view without a hardware session is a seed wallet";
    // Clicking the disabled button must leave the prepared payment in place.
    h.click_at(h.item(SIGN).rect.center());
    EXPECT_TRUE(app->prepared.has_value());
    h.click(CONFIRMED_BOX);
    h.step();
    EXPECT_TRUE(app->review_confirmed);
    EXPECT_TRUE(h.item(SIGN).enabled);
    // Once enabled, SIGN is as wide as EDIT.
    EXPECT_FLOAT_EQ(h.item(SIGN).rect.width(), h.item(EDIT).rect.width());
    h.click(CONFIRMED_BOX);
    h.step();
    EXPECT_FALSE(h.item(SIGN).enabled) << "unticking disables it again";
}

TEST_F(SendReviewTest, EditingGoesBackToTheFormWithTheSameInput) {
    show_review(payment(100'000, 423, 3));
    h.click(CONFIRMED_BOX);
    h.step();
    h.click(EDIT);
    h.step();
    // EDIT drops the payment and the tick but keeps the earlier input: recipient, the amount
    // "0.001" exactly as typed, and fee rate 7.
    EXPECT_FALSE(app->prepared.has_value());
    EXPECT_FALSE(app->review_confirmed);
    EXPECT_EQ(app->recipient, ADDRESS);
    EXPECT_EQ(app->amount_text, "0.001");
    EXPECT_EQ(app->fee_rate, 7u);
    // The fields show the kept values too, not only the app state.
    EXPECT_EQ(h.item(gui::ItemKind::TextEdit, RECIPIENT_FIELD).text, ADDRESS);
    EXPECT_EQ(amount_edit().text, "0.001");
    EXPECT_FALSE(h.has("ПРОВЕРКА ПЕРЕВОДА"));
}

TEST_F(SendReviewTest, ALongRecipientWrapsInsideTheCard) {
    PreparedPayment p = payment(1, 1, 1);
    // A 304-character recipient, far wider than the card.
    p.recipient = "bc1p" + std::string(300, 'q');
    show_review(std::move(p));
    const auto& recipient = h.item(gui::ItemKind::Label, "bc1p" + std::string(300, 'q'));
    // Kept within 700 px, so it has to grow taller instead; a height over 40 shows several lines.
    EXPECT_LE(recipient.rect.width(), 700);
    EXPECT_GT(recipient.rect.height(), 40) << "wrapped onto several lines";
}

TEST_F(SendReviewTest, InEnglish) {
    // The language is switched before the card is shown, so no Russian frame comes first.
    set_language(*app, true);
    // The amount plus the 1,000 sat fee is 2,100,000,000,000,000 sat, so the total tests the
    // widest value, 21000000.00000000 BTC.
    show_review(payment(2'100'000'000'000'000 - 1000, 1000, 12));
    // No Cyrillic text may remain anywhere on the screen.
    EXPECT_EQ(cyrillic_on_screen(), std::vector<std::string>{});
    EXPECT_TRUE(h.has("REVIEW TRANSACTION"));
    EXPECT_TRUE(h.has("12 inputs · funds from this wallet's addresses"));
    EXPECT_TRUE(h.has("Total to be deducted"));
    EXPECT_TRUE(h.has("21000000.00000000 BTC"));
    EXPECT_TRUE(h.has("Sign and send"));
    EXPECT_TRUE(h.has("Edit transaction"));
    EXPECT_TRUE(h.has("I checked the address, amount, and fee"));
}

}  // namespace
}  // namespace orvane
