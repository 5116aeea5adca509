// What a careless user or a hostile sender can paste into the send form: the
// frame goes on, nothing crashes, and a refused text changes nothing.
#include <gtest/gtest.h>

#include "core/amount.hpp"
#include "send_fixture.hpp"

namespace orvane {
namespace {

using namespace testing;

// Feeds oversized, malformed and hostile texts into the send form's recipient and amount fields
// and checks three things: frames keep running, the recipient field stays within 64 KiB, and a
// refused text leaves the other values in the form as they were. The tests write straight into
// `app` fields and then step the harness `h`, the same way a paste would reach the form.
// apply_if_offered clicks LINK_BUTTON only when a frame has drawn it, so one case body works
// whether or not the text is taken as a link.
const std::string ADDRESS(FOREIGN_ADDRESS);

class SendHostileTest : public SendTest {
protected:
    // Applies whatever the recipient holds now, if the form offers it.
    void apply_if_offered() {
        // The form reads the new recipient only on a frame, so without this step `h.has` would see
        // the previous frame's items.
        h.step();
        // Only some texts draw the button, so its absence is a valid outcome here and not a
        // failure.
        if (h.has(LINK_BUTTON)) {
            h.click(LINK_BUTTON);
            h.step();
        }
    }
};

TEST_F(SendHostileTest, AMegabyteRecipientIsCutByTheFieldAndAppliesOrFailsInOneFrame) {
    show_form();
    // Held in the field as pasted text: the field keeps at most 64 KiB of it.
    app->recipient = "bitcoin:" + ADDRESS + "?label=" + std::string(1 << 20, 'x');
    // The label alone is 1 << 20 = 1,048,576 bytes of 'x', sixteen times the 65,536-byte cap
    // checked below.
    apply_if_offered();
    // 64u * 1024 is 65,536; the bound holds whether the field cut the text or the applied link
    // replaced it.
    EXPECT_LE(app->recipient.size(), 64u * 1024);
    EXPECT_TRUE(app->error_message.empty()) << app->error_message;
    // After applying, the field holds only the address, so no part of the huge label reaches the
    // recipient.
    EXPECT_EQ(app->recipient, ADDRESS) << "the label is ignored, the address kept";

    // A megabyte of one letter with no scheme is not a link: after three frames there must still
    // be no button, and the field must still be capped.
    app->recipient = std::string(1 << 20, 'q');
    h.step(3);
    EXPECT_FALSE(h.has(LINK_BUTTON));
    EXPECT_LE(app->recipient.size(), 64u * 1024);
}

TEST_F(SendHostileTest, ALinkWithTenThousandParameters) {
    show_form();
    std::string labels;
    // Builds 10,000 unknown parameters "&p0=v&p1=v…" placed after the amount, so the parser has to
    // get past all of them.
    for (int i = 0; i < 10'000; ++i) labels += "&p" + std::to_string(i) + "=v";
    app->recipient = "bitcoin:" + ADDRESS + "?amount=0.002" + labels;
    apply_if_offered();
    EXPECT_TRUE(app->error_message.empty()) << app->error_message.substr(0, 200);
    EXPECT_EQ(app->recipient, ADDRESS);
    // 0.002 is written back with eight decimals, "0.00200000".
    EXPECT_EQ(app->amount_text, "0.00200000");

    std::string amounts;
    // The same amount parameter repeated 10,000 times must be refused as a duplicate, not applied.
    for (int i = 0; i < 10'000; ++i) amounts += "&amount=0.001";
    app->recipient = "bitcoin:" + ADDRESS + "?label=a" + amounts;
    apply_if_offered();
    EXPECT_EQ(app->error_message, "Сумма указана дважды");
    // The amount from the previous link survives, which shows that the refused link changed
    // nothing.
    EXPECT_EQ(app->amount_text, "0.00200000");

    std::string required;
    for (int i = 0; i < 10'000; ++i) required += "&req-" + std::to_string(i) + "=1";
    // Cleared because the duplicate case above left its message set.
    app->error_message.clear();
    app->recipient = "bitcoin:" + ADDRESS + "?a=b" + required;
    apply_if_offered();
    // Every "req-" parameter is unsupported, but the message names only the first one, req-0.
    EXPECT_EQ(app->error_message, "Неподдерживаемое обязательное поле: req-0");
}

TEST_F(SendHostileTest, ControlCharactersAndBrokenTextInTheRecipient) {
    show_form();
    // Covers control and escape bytes, an embedded NUL (the length constructor keeps it), broken
    // percent escapes, invalid UTF-8, line breaks, 5,000 slashes, a 5,000-digit amount, a negative
    // amount, a fragment and 3,000 percent signs.
    const std::string texts[] = {
        std::string("bitcoin:\x01\x02\x1b[31m") + ADDRESS,
        std::string("bitcoin:") + ADDRESS + std::string("\0?amount=1", 10),
        "bitcoin:" + ADDRESS + "?amount=%00%ff%",
        "bitcoin:\xff\xfe\xfd" + ADDRESS,
        "bitcoin:\n\n\n" + ADDRESS + "\r\n?amount=0.1",
        "bitcoin://" + std::string(5000, '/') + "?amount=0.1",
        "bitcoin:" + ADDRESS + "?amount=" + std::string(5000, '9'),
        "bitcoin:" + ADDRESS + "?amount=-1",
        "bitcoin:" + ADDRESS + "#?amount=1",
        "bitcoin:" + std::string(3000, '%'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        app->error_message.clear();
        // Seeding the amount with 0.3 lets the check below tell whether a refused link touched it.
        app->amount_text = "0.3";
        app->recipient = text;
        apply_if_offered();
        // Two more frames let any late effect of the text show before it is checked.
        h.step(2);
        // Accepted texts are not judged here; only a refusal must leave the amount and the
        // recipient in place.
        if (!app->error_message.empty()) {
            EXPECT_EQ(app->amount_text, "0.3") << "a refused link changes nothing";
            EXPECT_FALSE(app->recipient.empty());
        }
    }
    // The frame still answers.
    h.click(SEND_ALL);
    h.step();
    // Once every case has run, a click still reaches the form, so no text left it stuck.
    EXPECT_TRUE(app->send_all);
}

TEST_F(SendHostileTest, OddAmountFormsAreRefusedWithAMessageAndNoJob) {
    show_form();
    // A synced wallet and a valid recipient leave the amount as the only thing CONTINUE can
    // refuse.
    app->synced = true;
    app->recipient = ADDRESS;
    const std::string odd[] = {
        "1e3",
        "-1",
        "+1",
        ".5",
        "0x10",
        "1,000.5",
        "０.５",
        "1 000",
        "0.1.2",
        "NaN",
        "inf",
        "99999999999999999999999",
        std::string(100'000, '1'),
        "\xff\xfe",
        std::string("1\0", 2),
        "١٢٣",
        "21000000.00000001",
        "0.123456789",
        "1..",
        "\t\n",
    };
    // Each text is tried with the field in BTC and again in sat.
    for (bool in_btc : {true, false}) {
        for (const std::string& text : odd) {
            SCOPED_TRACE(std::to_string(in_btc) + " " + text.substr(0, 40));
            app->amount_in_btc = in_btc;
            app->amount_text = text;
            app->error_message.clear();
            h.step();
            // The unit switch leaves a text that does not read in its unit.
            std::string before = app->amount_text;
            // Switching to the other unit must keep a text that does not read in its own unit
            // exactly as it was, not convert it.
            click_unit(in_btc ? "sat" : "BTC");
            auto reads = parse_amount(before, in_btc);
            if (!reads) {
                EXPECT_EQ(app->amount_text, before);
            }
            // The unit is switched back and the text restored, because a readable text may have
            // been converted by the switch.
            click_unit(in_btc ? "BTC" : "sat");
            app->amount_text = before;
            h.step();
            // Texts that parse_amount accepts in this unit are skipped, so only unreadable ones
            // must be refused.
            if (parse_amount(before, in_btc)) continue;
            // A refusal must show a message and start neither a job nor a prepared payment.
            h.click(CONTINUE);
            EXPECT_FALSE(app->error_message.empty());
            EXPECT_FALSE(app->running_job);
            EXPECT_FALSE(app->prepared.has_value());
        }
    }
}

}  // namespace
}  // namespace orvane
