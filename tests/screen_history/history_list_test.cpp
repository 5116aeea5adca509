// The History screen over made-up views on the real application: the search,
// the limit, what a row and the details window show, the empty card, long
// lists and the English texts. A view without a session stands for an open
// wallet; a refresh it would ask for is refused quietly.
#include <gtest/gtest.h>

#include <limits>

#include "history_fixture.hpp"
#include "model/display_text.hpp"
#include "skin/style.hpp"
#include "texts/cyrillic.hpp"

namespace orvane {
namespace {

using testing::history_row;
using testing::HistoryTest;
using testing::made_up_txid;

// Each case pairs a satoshi count with its text, always with eight digits after the point:
// 123'456'789 sat gives "1.23456789". The uint64 maximum checks that the widest value prints
// whole, with no rounding.
TEST(HistoryTexts, AmountsInBitcoinWithEightDigits) {
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "0.00000000"},
        {1, "0.00000001"},
        {150'000, "0.00150000"},
        {100'000'000, "1.00000000"},
        {123'456'789, "1.23456789"},
        {2'100'000'000'000'000, "21000000.00000000"},
        {std::numeric_limits<std::uint64_t>::max(), "184467440737.09551615"},
    };
    // Streaming the satoshi value names the failing case in gtest's message.
    for (auto [sat, text] : cases) EXPECT_EQ(btc_amount_text(sat), text) << sat;
}

TEST(HistoryTexts, SignedAmountsUseTheMinusSignAndKeepItWhenMasked) {
    struct Case {
        std::int64_t net;
        bool masked;
        std::string_view text;
    };
    // Masked cases keep the sign and the unit and replace only the digits. Zero takes the plus
    // sign. The two int64 extremes check both ends: the minimum's magnitude,
    // 9'223'372'036'854'775'808 sat, is one more than the maximum's, and both must print whole.
    const Case cases[] = {
        {-50'141, false, "−0.00050141 BTC"},
        {150'000, false, "+0.00150000 BTC"},
        {0, false, "+0.00000000 BTC"},
        {-50'141, true, "−•••••• BTC"},
        {0, true, "+•••••• BTC"},
        {std::numeric_limits<std::int64_t>::min(), false, "−92233720368.54775808 BTC"},
        {std::numeric_limits<std::int64_t>::max(), false, "+92233720368.54775807 BTC"},
    };
    for (const Case& c : cases) EXPECT_EQ(signed_amount_text(c.net, c.masked), c.text) << c.net;
    // The expected minus is U+2212, which is three bytes in UTF-8 and none of them is the hyphen
    // byte. So a search for '-' must come back with npos.
    EXPECT_EQ(signed_amount_text(-1, false).find('-'), std::string::npos) << "not the ASCII hyphen";
}

TEST(HistoryTexts, SearchIsATrimmedCaseSensitiveSubstring) {
    const std::string txid = "00aa11bb22cc33dd44ee55ff66aa77bb88cc99dd00ee11ff22aa33bb44cc55dd";
    struct Case {
        std::string search;
        bool passes;
    };
    // The cases show the rules. The search is trimmed at both ends, including no-break and
    // ideographic spaces. Case is kept, so "BB22CC" fails against the lowercase id. An inner space
    // stays part of the needle, so "bb 22cc" fails. The whole id matches itself, and one extra
    // character makes the needle longer than the id, so that case fails.
    const Case cases[] = {
        {"", true},          {"   ", true},        {"\t\n", true},
        {"bb22cc", true},    {"  bb22cc  ", true}, {"\u00a0bb22cc\u3000", true},  // Unicode spaces count too
        {"BB22CC", false},   {"bb 22cc", false},   {txid, true},
        {txid + "0", false},
    };
    // The quotes make blank and whitespace searches visible in the failure message.
    for (const Case& c : cases) EXPECT_EQ(passes_history_search(c.search, txid), c.passes) << "'" << c.search << "'";
}

class HistoryListTest : public HistoryTest {
protected:
    // Twelve rows; the 2nd, 5th, 9th, 11th and 12th carry "beef" in their id.
    void show_twelve_rows() {
        WalletView view;
        for (unsigned i = 0; i < 12; ++i) {
            // These indices are the ones that txids_of({1, 4, 8, 10, 11}) names in the tests
            // below.
            bool marked = i == 1 || i == 4 || i == 8 || i == 10 || i == 11;
            // The net 1'000 + i gives each row its own positive amount. The marker sits at offset
            // 10, so only marked ids contain "beef".
            view.history.push_back(history_row(made_up_txid(i, marked ? "beef" : ""), 1'000 + i));
        }
        app->view = std::move(view);
        // A 6000-pixel-tall screen puts all twelve cards in view. Then only the search, and not
        // off-screen culling, decides what drawn_txids reports.
        h.set_screen({1320, 6000});  // every card in view
        show_history();
    }
    // Maps row indices to their txids in the order given. at() throws on an index past the
    // history.
    std::vector<std::string> txids_of(std::initializer_list<unsigned> rows) const {
        std::vector<std::string> out;
        for (unsigned i : rows) out.push_back(app->view->history.at(i).txid);
        return out;
    }
    // The list alone, with a limit, in a page of its own.
    void draw_list_with_limit(const unsigned& limit) {
        h.set_frame([this, &limit](gui::Context& ctx) {
            // The app's style is applied first, so fonts and colours match those of the real
            // screen.
            apply_style(app->palette, ctx);
            ctx.central_panel({.id = "probe"}, [&](gui::Ui& ui) {
                // The scroll area gives the list a page of its own, so a tall list is not clipped
                // by the panel.
                ui.scroll_area({.id = "probe-page"},
                               [&](gui::Ui& page) { draw_transaction_list(*app, page, *app->view, limit); });
            });
        });
    }
};

TEST_F(HistoryListTest, TheSearchTable) {
    show_twelve_rows();
    const std::vector<std::string> all = txids_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const std::vector<std::string> marked = txids_of({1, 4, 8, 10, 11});
    struct Case {
        std::string search;
        std::vector<std::string> rows;
    };
    // "0000000000beef" matches only the marked rows. For small n, made_up_txid pads with zeros and
    // puts the marker at offset 10, so it follows exactly ten zeros. The substr(40) case is the
    // last 24 characters of row 7's id, 23 zeros and then "7". No other row's id ends that way,
    // and the marker lies far earlier.
    const std::vector<Case> cases = {
        {"", all},
        {"   ", all},
        {"beef", marked},
        {"  beef  ", marked},
        {"BEEF", {}},
        {made_up_txid(7), txids_of({7})},
        {" " + made_up_txid(7).substr(40) + " ", txids_of({7})},
        {"0000000000beef", marked},
        {"zz", {}},
    };
    for (const Case& c : cases) {
        app->history_search = c.search;
        // Two steps: one frame takes the new search, and the next frame lays out the page at the
        // new list height.
        h.step(2);  // the page takes the height of the new list
        EXPECT_EQ(drawn_txids(), c.rows) << "search '" << c.search << "'";
        // Even a search that matches nothing ("BEEF", "zz") must not show the empty-history card
        // while rows exist.
        EXPECT_FALSE(h.has("Пока нет операций")) << "rows exist: no empty card, search '" << c.search << "'";
    }
}

TEST_F(HistoryListTest, TheSearchFieldIsTypedInAndKeptAcrossTabs) {
    show_twelve_rows();
    // The field is looked up by its Russian label and starts empty.
    EXPECT_EQ(h.item(gui::ItemKind::TextEdit, "Поиск по идентификатору транзакции").text, "");
    h.type_into("Поиск по идентификатору транзакции", " beef ");
    // The typed spaces are stored as they are; trimming happens only when the search is matched.
    EXPECT_EQ(app->history_search, " beef ");
    EXPECT_EQ(drawn_txids(), txids_of({1, 4, 8, 10, 11}));
    // A round trip through Settings checks that the search lives in app state, not in the screen,
    // and survives the tab change.
    app->tab = Tab::Settings;
    h.step();
    app->tab = Tab::Activity;
    h.step(2);
    EXPECT_EQ(drawn_txids(), txids_of({1, 4, 8, 10, 11}));
}

TEST_F(HistoryListTest, TheLimitCountsDrawnRowsNotExaminedOnes) {
    show_twelve_rows();
    unsigned limit = 4;
    // limit is declared above so that it outlives the frame function, which reads it through the
    // reference on each step.
    draw_list_with_limit(limit);
    struct Case {
        unsigned limit;
        std::string search;
        std::vector<std::string> rows;
    };
    // With "beef" and limit 4, the drawn rows are 1, 4, 8 and 10. Row 10 is the eleventh row
    // examined, so the limit counts drawn rows. A limit of 0 draws nothing. NO_ROW_LIMIT, 5 and 6
    // all give the five matches.
    const std::vector<Case> cases = {
        {4, "beef", txids_of({1, 4, 8, 10})},
        {4, "", txids_of({0, 1, 2, 3})},
        {1, "beef", txids_of({1})},
        {0, "", {}},
        {0, "beef", {}},
        {NO_ROW_LIMIT, "beef", txids_of({1, 4, 8, 10, 11})},
        {5, "beef", txids_of({1, 4, 8, 10, 11})},
        {6, "beef", txids_of({1, 4, 8, 10, 11})},
    };
    for (const Case& c : cases) {
        // Assigning to the captured variable changes the limit that the next frames use.
        limit = c.limit;
        app->history_search = c.search;
        h.step(2);
        EXPECT_EQ(drawn_txids(), c.rows) << "limit " << c.limit << ", search '" << c.search << "'";
    }
}

TEST_F(HistoryListTest, AnEmptyHistoryShowsItsCardWhateverTheLimitAndLeadsToReceive) {
    // emplace() installs a default WalletView with an empty history.
    app->view.emplace();
    unsigned limit = 0;
    draw_list_with_limit(limit);
    h.step(2);
    // The empty card does not count against the limit, so it shows even at 0.
    EXPECT_TRUE(h.has("Пока нет операций")) << "even with limit 0";
    // With no rows at all, a search that would match nothing still shows the empty card, not a
    // blank page.
    app->history_search = "BEEF";
    h.step();
    EXPECT_EQ(h.item("Пока нет операций").font_size, 21);
    EXPECT_TRUE(h.has("Получите первый перевод или обновите историю восстановленного кошелька."));

    // Back to the full application frame, because the Receive button and the tab switch need the
    // real screen.
    h.set_frame([this](gui::Context& ctx) { update_frame(*app, ctx); });
    show_history();
    const gui::ItemRecord& button = h.item(gui::ItemKind::Button, "Получить Bitcoin");
    EXPECT_GE(button.rect.width(), 180);
    // The side bar's file card aside (it ends left of the page), the page
    // holds one card, around the button.
    std::size_t page_cards = 0;
    // Frames whose right edge is at or left of the button's left edge belong to the side bar and
    // are skipped. Every other frame must contain the button's centre, and exactly one such frame
    // may exist.
    for (const auto* frame : h.items(gui::ItemKind::Frame)) {
        if (frame->rect.max.x <= button.rect.min.x) continue;
        ++page_cards;
        EXPECT_TRUE(frame->rect.contains(button.rect.center()));
    }
    EXPECT_EQ(page_cards, 1u) << "one card and nothing else";
    h.click("Получить Bitcoin");
    EXPECT_EQ(app->tab, Tab::Receive);
}

TEST_F(HistoryListTest, WhatARowShows) {
    WalletView view;
    // Row 1 has time 0 and no confirmations, so the row shows "Неизвестно" and the pending text.
    // Row 2 has a zero net and is shown as a receipt with a plus sign.
    view.history = {
        history_row(made_up_txid(1, "aaaa"), 150'000, 1'700'000'000, 3),
        history_row(made_up_txid(2, "bbbb"), -50'141, 0, 0),
        history_row(made_up_txid(3, "cccc"), 0, 1'600'000'000, 1),
    };
    app->view = view;
    show_history();
    const auto& rows = app->view->history;
    // A card's labels come in drawing order: kind, time, signed amount, confirmations, then the
    // middle-shortened id.
    EXPECT_EQ(row_text(rows[0].txid), "Получение\n" + format_time(1'700'000'000) +
                                          "\n+0.00150000 BTC\n3 подтверждений\n" + shorten_middle(rows[0].txid));
    EXPECT_EQ(row_text(rows[1].txid),
              "Отправка\nНеизвестно\n−0.00050141 BTC\nОжидает подтверждения\n" + shorten_middle(rows[1].txid));
    EXPECT_EQ(row_text(rows[2].txid), "Получение\n" + format_time(1'600'000'000) +
                                          "\n+0.00000000 BTC\n1 подтверждений\n" + shorten_middle(rows[2].txid));

    // A positive or zero amount uses the success colour; a negative one uses the plain text
    // colour.
    EXPECT_EQ(item_in(rows[0].txid, "+0.00150000 BTC").text_color, app->palette.success);
    EXPECT_EQ(item_in(rows[0].txid, "+0.00150000 BTC").font_size, 17);
    EXPECT_EQ(item_in(rows[1].txid, "−0.00050141 BTC").text_color, app->palette.text);
    EXPECT_EQ(item_in(rows[2].txid, "+0.00000000 BTC").text_color, app->palette.success) << "zero counts as received";
    EXPECT_EQ(item_in(rows[1].txid, "Отправка").font_size, 15);
    EXPECT_EQ(item_in(rows[1].txid, "Неизвестно").text_color, app->palette.muted);

    // The amount column ends at the card's right edge; the id and the button share the second line.
    for (const HistoryRow& row : rows) {
        // Keeps the last Frame recorded in the row's scope as the card.
        const gui::ItemRecord* card = nullptr;
        for (const gui::ItemRecord* item : h.in_scope(row.txid)) {
            if (item->kind == gui::ItemKind::Frame) card = item;
        }
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->fill, app->palette.surface);
        const gui::ItemRecord& amount = item_in(row.txid, signed_amount_text(row.net, false));
        // The label is chosen the way the row chooses it: a positive count gives "N
        // подтверждений", and zero gives the pending text.
        const gui::ItemRecord& confirmations =
            item_in(row.txid, row.confirmations > 0 ? std::to_string(row.confirmations) + " подтверждений"
                                                    : std::string("Ожидает подтверждения"));
        EXPECT_EQ(amount.rect.min.x, confirmations.rect.min.x) << "a left-aligned column";
        const float column_end = std::max(amount.rect.max.x, confirmations.rect.max.x);
        // The right end of the column may pass the card's inner edge by half a pixel of float
        // error. It must also lie within 4 px of that edge, so the column is pushed to the right.
        EXPECT_LE(column_end, card->inner.max.x + 0.5f);
        EXPECT_GT(column_end, card->inner.max.x - 4);
        const gui::ItemRecord& details = item_in(row.txid, "Подробнее");
        EXPECT_EQ(details.kind, gui::ItemKind::Button);
        // The details button sits below the amount, on the card's second line.
        EXPECT_GT(details.rect.min.y, amount.rect.max.y) << "on the second line";
    }
}

TEST_F(HistoryListTest, HiddenAmountsMaskTheRowButNotTheDetailsWindow) {
    WalletView view;
    view.history = {history_row(made_up_txid(2, "bbbb"), -50'141, 0, 0)};
    app->view = view;
    app->amounts_visible = false;
    show_history();
    const std::string txid = app->view->history[0].txid;
    // The row shows the masked amount, and the real amount appears nowhere on the screen.
    EXPECT_NO_THROW(item_in(txid, "−•••••• BTC"));
    EXPECT_FALSE(h.has("−0.00050141 BTC"));
    open_details(txid);
    ASSERT_TRUE(details_shown());
    // The details window shows the real amount at 28 px while amounts are hidden.
    EXPECT_EQ(h.item("−0.00050141 BTC").font_size, 28);
}

TEST_F(HistoryListTest, TheDetailsWindowLines) {
    WalletView view;
    view.history = {history_row(made_up_txid(1, "aaaa"), 150'000, 1'700'000'000, 3, 141),
                    history_row(made_up_txid(2, "bbbb"), -50'141, 0, 0, std::nullopt)};
    app->view = view;
    show_history();
    const std::string confirmed = app->view->history[0].txid;
    const std::string unconfirmed = app->view->history[1].txid;

    open_details(confirmed);
    ASSERT_TRUE(details_shown());
    EXPECT_EQ(app->selected_txid, confirmed);
    // The details text lists, in order: amount, time, the id heading, the whole id, confirmations
    // and the fee in sat.
    EXPECT_EQ(details_text(), "+0.00150000 BTC\n" + format_time(1'700'000'000) + "\nИдентификатор транзакции\n" +
                                  confirmed + "\nПодтверждений: 3\nКомиссия транзакции: 141 sat");
    EXPECT_GE(item_in(testing::DETAILS_WINDOW, "Копировать TXID").rect.width(), 180);
    EXPECT_GE(item_in(testing::DETAILS_WINDOW, "Сохранить raw-транзакцию…").rect.width(), 280);

    // Another row's button replaces the selection.
    open_details(unconfirmed);
    EXPECT_EQ(app->selected_txid, unconfirmed);
    // With no confirmations, the confirmations line becomes the block-waiting text.
    EXPECT_EQ(details_text(), "−0.00050141 BTC\nНеизвестно\nИдентификатор транзакции\n" + unconfirmed +
                                  "\nОжидает подтверждения в блоке")
        << "no fee line without a known fee";

    // Escape closes the window and clears the selection, so nothing reopens it on the next frame.
    h.press(gui::Key::Escape);
    h.step();
    EXPECT_FALSE(details_shown());
    EXPECT_FALSE(app->selected_txid.has_value());
}

TEST_F(HistoryListTest, ADetailsWindowWhoseRowGoesAwayClosesQuietly) {
    WalletView view;
    view.history = {history_row(made_up_txid(1, "aaaa"), 150'000), history_row(made_up_txid(2, "bbbb"), -50'141)};
    app->view = view;
    show_history();
    const std::string gone = app->view->history[1].txid;
    open_details(gone);
    ASSERT_TRUE(details_shown());
    // Removing the selected row must close the window and clear the selection, not leave a window
    // for a missing row.
    app->view->history.pop_back();  // what a refresh may bring
    h.step(2);
    EXPECT_FALSE(details_shown());
    EXPECT_FALSE(app->selected_txid.has_value());
    EXPECT_EQ(drawn_txids().size(), 1u);
}

TEST_F(HistoryListTest, ALongListDrawsOnlyTheCardsInViewAndStillScrollsToTheEnd) {
    // 400 rows at the default screen size, so most cards lie below the window.
    constexpr unsigned ROWS = 400;
    WalletView view;
    for (unsigned i = 0; i < ROWS; ++i) view.history.push_back(history_row(made_up_txid(i), 1'000 + i));
    app->view = std::move(view);
    show_history();
    const auto& rows = app->view->history;
    std::vector<std::string> drawn = drawn_txids();
    ASSERT_FALSE(drawn.empty());
    EXPECT_LT(drawn.size(), 20u) << "cards below the window are not laid out";
    EXPECT_EQ(drawn.front(), rows.front().txid);

    // Copied: the item log is rebuilt every frame.
    const gui::Vec2 page_centre = h.item(gui::ItemKind::ScrollArea, "central-scroll").rect.center();
    // A delta of 100'000 overshoots the end however tall the cards are. This sign moves toward the
    // last row, and the opposite sign is used below to return to the top.
    h.scroll_at(page_centre, -100'000);
    h.step(2);
    drawn = drawn_txids();
    ASSERT_FALSE(drawn.empty());
    // The last row can be reached only if the cards that were not laid out still reserved their
    // height in the page.
    EXPECT_EQ(drawn.back(), rows.back().txid) << "the skipped cards took their full space";
    // The cards in view are consecutive rows, evenly spaced.
    auto first = std::find_if(rows.begin(), rows.end(), [&](const HistoryRow& r) { return r.txid == drawn.front(); });
    ASSERT_NE(first, rows.end());
    // The drawn ids must be a run of consecutive rows, starting where the first drawn id sits in
    // the history.
    for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], (first + i)->txid);

    // A search that matches rows far down brings them to the top.
    app->history_search = made_up_txid(ROWS - 1).substr(50);
    h.scroll_at(page_centre, 100'000);
    h.step(2);
    EXPECT_EQ(drawn_txids(), std::vector<std::string>{rows.back().txid});
}

TEST_F(HistoryListTest, InEnglishNoCyrillicReachesTheScreen) {
    WalletView view;
    view.history = {history_row(made_up_txid(1, "aaaa"), 150'000, 1'700'000'000, 3, 141),
                    history_row(made_up_txid(2, "bbbb"), -50'141, 0, 0, std::nullopt)};
    // Queuing row 2's id brings up the unpublished banner, so its English texts are checked too.
    view.queued_txids = {made_up_txid(2, "bbbb")};
    app->view = view;
    set_language(*app, true);
    show_history();
    open_details(app->view->history[0].txid);
    ASSERT_TRUE(details_shown());
    // Both the visible text and the item's name are checked, so a Russian accessible name would
    // also fail.
    auto check_no_cyrillic = [&](std::string_view where) {
        for (const gui::ItemRecord* item : h.in_scope(where)) {
            EXPECT_FALSE(has_cyrillic(item->text)) << where << ": " << item->text;
            EXPECT_FALSE(has_cyrillic(item->name)) << where << ": " << item->name;
        }
    };
    check_no_cyrillic("central");
    check_no_cyrillic(testing::DETAILS_WINDOW);
    for (std::string_view text :
         {"Transaction history", "All wallet transactions", "Search by transaction ID", "Received", "Sent",
          "3 confirmations", "Unconfirmed", "Details", "Broadcast not confirmed", "Retry broadcast",
          "Transaction details", "Transaction ID", "Copy TXID", "Confirmations: 3", "Transaction fee: 141 sat",
          "Save raw transaction…", "Unknown"}) {
        EXPECT_TRUE(h.has(text)) << text;
    }
    // Looked up by its Russian key, the field still carries an English name.
    EXPECT_EQ(h.item(gui::ItemKind::TextEdit, "Поиск по идентификатору транзакции").name, "Search by transaction ID");

    open_details(app->view->history[1].txid);
    check_no_cyrillic(testing::DETAILS_WINDOW);
    EXPECT_TRUE(h.has("Waiting for block confirmation"));

    // Clearing the history brings up the empty card, whose texts must also be English.
    app->view->history.clear();
    h.step(2);
    check_no_cyrillic("central");
    EXPECT_TRUE(h.has("No activity yet"));
    EXPECT_TRUE(h.has("Receive your first payment or refresh the history of a restored wallet."));
    EXPECT_TRUE(h.has("Receive bitcoin"));
}

}  // namespace
}  // namespace orvane
