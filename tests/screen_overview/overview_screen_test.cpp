// The Overview on the real application: a wallet funded on the local test
// chain, opened and refreshed from the screen; then made-up views for the
// masks, the tiles, the recent rows and the exact widths the layout turns on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/display_text.hpp"
#include "screen_fixture.hpp"
#include "screens/amount_text.hpp"
#include "screens/history_rows.hpp"
#include "screens/overview_parts.hpp"
#include "skin/kit.hpp"
#include "texts/tr.hpp"

namespace orvane {
namespace {

using gui::ItemKind;
using testing::fake_txid;
using testing::history_row;
using testing::ScreenTest;

class OverviewTest : public ScreenTest {
protected:
    // Reads labels from the frame the harness last recorded, keeping only those inside the named
    // scope, in drawing order.
    std::vector<std::string> label_texts(std::string_view scope) const {
        std::vector<std::string> out;
        for (const auto* item : items_in(scope, ItemKind::Label)) out.emplace_back(item->text);
        return out;
    }
    bool shows(std::string_view scope, std::string_view text) const {
        auto texts = label_texts(scope);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // The big figure of the balance card.
    std::string figure() const {
        // The balance figure is recognised by its font size of 50. The first such label in the
        // card is taken.
        for (const auto* item : items_in("balance-card", ItemKind::Label)) {
            if (item->font_size == 50) return std::string(item->text);
        }
        return "<no figure>";
    }
    // Row cards of the recent activity: the frames in its scope.
    std::size_t row_cards() const { return items_in("recent-activity", ItemKind::Frame).size(); }

    // The total is 21 million bitcoins in satoshis, so the figure fills its width. Row 1 is a
    // 150'000-satoshi payment with the default 3 confirmations. Row 2 receives 21'000 with 0
    // confirmations.
    static WalletView sample_view() {
        WalletView view;
        view.total = 2'100'000'000'000'000;
        view.confirmed = 150'000;
        view.pending = 0;
        view.tip_height = 812'345;
        view.utxo_count = 7;
        view.last_sync = 1'700'000'000;
        view.history = {history_row(fake_txid('a', 1), -150'000), history_row(fake_txid('a', 2), 21'000, 0)};
        return view;
    }
};

TEST_F(OverviewTest, AFundedWalletShowsItsBalanceToTheSatoshiAndRefreshesFromTheScreen) {
    open_in_app(make_wallet_file({150'000}));
    ASSERT_EQ(app->tab, Tab::Overview);
    // One frame after opening lets the Overview draw from the loaded view.
    h.step();
    EXPECT_EQ(figure(), "0.00150000");
    EXPECT_TRUE(shows("balance-card", "Подтверждено: 0.00150000 BTC"));
    EXPECT_TRUE(shows("balance-card", "В ожидании: 0.00000000 BTC"));

    // More money arrives: one payment mined, one still in the mempool.
    auto confirmed = app->session->wallet().peek_address(wallet::KeychainKind::External, 1);
    auto unconfirmed = app->session->wallet().peek_address(wallet::KeychainKind::External, 2);
    ASSERT_TRUE(confirmed && unconfirmed);
    network.chain().fund(*confirmed, 21'000);
    network.chain().mine();
    network.chain().fund(*unconfirmed, 5'000);

    // Holding the workers keeps the refresh from finishing, so the test can see that the running
    // job is Refresh before any result arrives.
    testing::Gate& workers = hold_workers();
    h.click(ItemKind::Button, "Обновить баланс");
    EXPECT_EQ(app->running_job, JobKind::Refresh);
    // The workers are released and every job finishes before a new frame is drawn, so the balance
    // card reads the refreshed view.
    workers.open();
    finish_all_jobs();
    h.step();
    EXPECT_TRUE(app->synced);
    EXPECT_EQ(figure(), "0.00176000");
    EXPECT_TRUE(shows("balance-card", "Подтверждено: 0.00171000 BTC"));
    EXPECT_TRUE(shows("balance-card", "В ожидании: 0.00005000 BTC"));

    const WalletView& view = *app->view;
    EXPECT_GT(view.tip_height, 0u);
    EXPECT_TRUE(shows("status-tiles", "Высота блока: " + std::to_string(view.tip_height)));
    EXPECT_TRUE(shows("status-tiles", "Успешная синхронизация"));
    EXPECT_TRUE(shows("status-tiles", format_time(view.last_sync)));
    // Three outputs: the original funding plus the two new payments.
    EXPECT_TRUE(shows("status-tiles", "3 неизрасходованных выходов"));

    // One row per transaction. Only the unmined 5'000 shows the waiting caption.
    EXPECT_EQ(row_cards(), 3u);
    EXPECT_TRUE(shows("recent-activity", "+0.00005000 BTC"));
    EXPECT_TRUE(shows("recent-activity", "+0.00021000 BTC"));
    EXPECT_TRUE(shows("recent-activity", "+0.00150000 BTC"));
    EXPECT_TRUE(shows("recent-activity", "Ожидает подтверждения"));
}

// Holding the servers keeps the refresh job running, so the frame can be inspected while it is
// busy.
TEST_F(OverviewTest, OnlyTheRefreshIconWaitsWhileAJobRuns) {
    open_in_app(make_wallet_file());
    testing::Gate& gate = hold_servers();
    h.click(ItemKind::Button, "Обновить баланс");
    ASSERT_EQ(app->running_job, JobKind::Refresh);
    h.step();
    EXPECT_FALSE(h.item(ItemKind::Button, "Обновить баланс").enabled);
    for (std::string_view other : {"Скрыть", "Получить Bitcoin", "Отправить", "Вся история"}) {
        EXPECT_TRUE(h.item(ItemKind::Button, other).enabled) << other;
    }
    // Clicks the disabled icon's centre directly. No pending_action may be recorded, so a second
    // refresh cannot be queued while the first one runs.
    h.click_at(h.item(ItemKind::Button, "Обновить баланс").rect.center());
    EXPECT_FALSE(app->pending_action.has_value()) << "a disabled icon asks for nothing";
    gate.open();
    finish_all_jobs();
    h.step();
    EXPECT_TRUE(h.item(ItemKind::Button, "Обновить баланс").enabled);
}

// Hiding swaps the figure for the eight-bullet total mask, the card lines for the four-bullet
// mask, and the row amounts for the six-bullet mask with their sign kept. The tiles are captured
// before hiding and must match afterwards.
TEST_F(OverviewTest, HiddenAmountsShowTheirMasksAndTheTilesStayAsTheyAre) {
    show(sample_view(), Tab::Overview);
    EXPECT_EQ(figure(), "21000000.00000000");
    EXPECT_TRUE(shows("recent-activity", "\u22120.00150000 BTC"));
    std::vector<std::string> tiles = label_texts("status-tiles");

    h.click(ItemKind::Button, "Скрыть");
    EXPECT_FALSE(app->amounts_visible);
    EXPECT_EQ(figure(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_TRUE(shows("balance-card", "BTC"));
    EXPECT_TRUE(shows("balance-card", "Подтверждено: \u2022\u2022\u2022\u2022 BTC"));
    EXPECT_TRUE(shows("balance-card", "В ожидании: \u2022\u2022\u2022\u2022 BTC"));
    EXPECT_TRUE(shows("recent-activity", "\u2212\u2022\u2022\u2022\u2022\u2022\u2022 BTC"));
    EXPECT_TRUE(shows("recent-activity", "+\u2022\u2022\u2022\u2022\u2022\u2022 BTC"));
    EXPECT_EQ(label_texts("status-tiles"), tiles);

    h.click(ItemKind::Button, "Показать");
    EXPECT_TRUE(app->amounts_visible);
    EXPECT_EQ(figure(), "21000000.00000000");
}

TEST_F(OverviewTest, TheRefreshIconTheChipAndTheRowAmountsEndAtTheRightEdge) {
    show(sample_view(), Tab::Overview);
    // back() is used because the card's own frame comes last in its scope, after the chip's frame.
    const auto& card_frame = *items_in("balance-card", ItemKind::Frame).back();
    EXPECT_FLOAT_EQ(h.item(ItemKind::Button, "Обновить баланс").rect.max.x, card_frame.rect.max.x);
    // The chip label ends 9 pixels inside the card's inner right edge.
    EXPECT_FLOAT_EQ(h.item(ItemKind::Label, "BITCOIN").rect.max.x, card_frame.inner.max.x - 9) << "inside the chip";
    auto rows = items_in("recent-activity", ItemKind::Frame);
    ASSERT_EQ(rows.size(), 2u);
    const auto& amount = h.item(ItemKind::Label, "\u22120.00150000 BTC");
    const auto& caption = h.item(ItemKind::Label, "3 подтверждений");
    // The amount may end up to 2 pixels short of the row's inner edge. Below it, the confirmation
    // caption of row 1 (3 confirmations) starts at the same x.
    EXPECT_NEAR(amount.rect.max.x, rows[0]->inner.max.x, 2);
    EXPECT_EQ(caption.rect.min.x, amount.rect.min.x) << "a left-aligned column";
    EXPECT_GT(caption.rect.min.y, amount.rect.max.y);
}

TEST_F(OverviewTest, ZeroIsShownWithEightZeros) {
    WalletView view;
    // A default WalletView has zero in every amount, and each amount still prints all eight
    // decimal places.
    show(view, Tab::Overview);
    EXPECT_EQ(figure(), "0.00000000");
    EXPECT_TRUE(shows("balance-card", "Подтверждено: 0.00000000 BTC"));
}

TEST_F(OverviewTest, TheButtonsChangeTheTab) {
    struct Case {
        std::string_view scope;
        std::string_view button;
        Tab tab;
    };
    const Case cases[] = {
        {"balance-card", "Получить Bitcoin", Tab::Receive},
        {"balance-card", "Отправить", Tab::Send},
        {"recent-activity", "Вся история", Tab::Activity},
    };
    // Each case redraws the sample view first, so the tab set by the previous click does not carry
    // over.
    for (const Case& c : cases) {
        show(sample_view(), Tab::Overview);
        const gui::ItemRecord* button = find_in(c.scope, ItemKind::Button, c.button);
        ASSERT_NE(button, nullptr) << c.button;
        h.click_at(button->rect.center());
        EXPECT_EQ(app->tab, c.tab) << c.button;
    }
}

// First pass: not synced and last_sync 0, which give the waiting and never-updated texts. Second
// pass: English with synced true, where the sync tile switches to success and the formatted time.
TEST_F(OverviewTest, TheTilesReadTheViewAndTheSyncFlag) {
    WalletView view = sample_view();
    view.last_sync = 0;
    app->synced = false;
    show(view, Tab::Overview);
    auto tiles = label_texts("status-tiles");
    const std::vector<std::string> russian = {"Сеть",
                                              "Bitcoin Mainnet",
                                              "Высота блока: 812345",
                                              "Подключение",
                                              "Автоматическое",
                                              "Ожидаем обновления баланса",
                                              "Последняя синхронизация",
                                              "Ещё не обновлялся",
                                              "7 неизрасходованных выходов"};
    EXPECT_EQ(tiles, russian);

    // Language 1 gives the English texts expected below.
    test::LanguageScope english{1};
    app->synced = true;
    view.last_sync = 1'700'000'000;
    show(view, Tab::Overview);
    const std::vector<std::string> translated = {
        "Network",          "Bitcoin Mainnet",     "Block height: 812345", "Connection",
        "Automatic",        "Synced successfully", "Last wallet sync",     format_time(1'700'000'000),
        "7 unspent outputs"};
    EXPECT_EQ(label_texts("status-tiles"), translated);
}

// Twelve rows with net i*1000. Rows 2, 5, 9, 11 and 12 get ids of 'b' digits, the rest 'a'. With
// no search, row 1 (+0.00001000) is drawn and row 5 is not.
TEST_F(OverviewTest, TheRecentRowsAreTheFirstFourThatPassTheHistorySearch) {
    WalletView view;
    const std::vector<unsigned> matching = {2, 5, 9, 11, 12};
    for (unsigned i = 1; i <= 12; ++i) {
        bool hit = std::find(matching.begin(), matching.end(), i) != matching.end();
        view.history.push_back(history_row(fake_txid(hit ? 'b' : 'a', i), static_cast<std::int64_t>(i) * 1000));
    }
    show(view, Tab::Overview);
    EXPECT_EQ(row_cards(), 4u) << "no search: the four newest";
    EXPECT_TRUE(shows("recent-activity", "+0.00001000 BTC"));
    EXPECT_FALSE(shows("recent-activity", "+0.00005000 BTC"));

    // After trimming, the search is "bbbb". It matches rows 2, 5, 9, 11 and 12, but only the first
    // four are drawn, so row 12's +0.00012000 is absent.
    app->history_search = "  bbbb\t";
    h.step();
    EXPECT_EQ(row_cards(), 4u);
    for (unsigned i : {2u, 5u, 9u, 11u})
        EXPECT_TRUE(shows("recent-activity", "+" + btc_amount_text(i * 1000) + " BTC")) << i;
    EXPECT_FALSE(shows("recent-activity", "+0.00012000 BTC")) << "the limit counts drawn rows";

    // "ffff" fails because the last two digits hold at most 0c. "BBBB" fails because the search is
    // case-sensitive. With zero rows drawn, the empty-history card still stays hidden.
    for (std::string search : {"ffff", "BBBB"}) {
        app->history_search = search;
        h.step();
        EXPECT_EQ(row_cards(), 0u) << search;
        EXPECT_FALSE(h.has("Пока нет операций")) << "the history itself is not empty";
    }
}

TEST_F(OverviewTest, AnEmptyHistoryShowsItsCardWithItsOwnReceiveButton) {
    WalletView view = sample_view();
    view.history.clear();
    show(view, Tab::Overview);
    EXPECT_TRUE(shows("recent-activity", "Пока нет операций"));
    const gui::ItemRecord* receive = find_in("recent-activity", ItemKind::Button, "Получить Bitcoin");
    ASSERT_NE(receive, nullptr);
    // This receive button is told apart from the balance card's by its fill, which is not the
    // accent colour. It must also be at least 180 pixels wide.
    EXPECT_NE(receive->fill, app->palette.accent) << "not primary, unlike the balance card's";
    EXPECT_GE(receive->rect.width(), 180);
    h.click_at(receive->rect.center());
    EXPECT_EQ(app->tab, Tab::Receive);
}

TEST_F(OverviewTest, ALimitOfZeroDrawsNoRowButStillTheEmptyHistoryCard) {
    for (bool empty : {false, true}) {
        WalletView view = sample_view();
        if (empty) view.history.clear();
        // With a limit of 0, no row frame is drawn. Only an empty history adds its one card frame
        // and text.
        show_at_width(1000, [&](gui::Ui& ui) {
            ui.scope("list", [&](gui::Ui& scoped) { draw_transaction_list(*app, scoped, view, 0); });
        });
        EXPECT_EQ(items_in("list", ItemKind::Frame).size(), empty ? 1u : 0u);
        EXPECT_EQ(h.has("Пока нет операций"), empty);
    }
}

TEST_F(OverviewTest, ADetailsClickSelectsTheRow) {
    show(sample_view(), Tab::Overview);
    auto details = items_in("recent-activity", ItemKind::Button);
    std::erase_if(details, [](const gui::ItemRecord* item) { return item->text != "Подробнее"; });
    ASSERT_EQ(details.size(), 2u);
    // The second details button belongs to row 2, so the click must select fake_txid('a', 2).
    h.click_at(details[1]->rect.center());
    EXPECT_EQ(app->selected_txid, fake_txid('a', 2));
}

// At 850 pixels and above, the three cards share one row and each is (width - 2*spacing)/3 wide.
// At 849 they stack at full width, each at least 8 pixels below the last.
TEST_F(OverviewTest, TilesStandInColumnsFrom850Pixels) {
    const WalletView view = sample_view();
    const float spacing = skin_style(app->palette).spacing.item_spacing.x;
    for (float width : {849.0f, 850.0f, 1200.0f}) {
        show_at_width(width, [&](gui::Ui& ui) {
            ui.scope("status-tiles",
                     [&](gui::Ui& scoped) { draw_status_tiles(app->palette, scoped, status_tiles(view, true)); });
        });
        auto cards = items_in("status-tiles", ItemKind::Frame);
        ASSERT_EQ(cards.size(), 3u) << width;
        bool columns = width >= 850;
        for (std::size_t i = 1; i < cards.size(); ++i) {
            if (columns) {
                EXPECT_EQ(cards[i]->rect.min.y, cards[0]->rect.min.y) << width;
                EXPECT_GT(cards[i]->rect.min.x, cards[i - 1]->rect.max.x) << width;
            } else {
                EXPECT_EQ(cards[i]->rect.min.x, cards[0]->rect.min.x) << width;
                EXPECT_GE(cards[i]->rect.min.y, cards[i - 1]->rect.max.y + 8) << width;
            }
        }
        float expected = columns ? (width - 2 * spacing) / 3 : width;
        for (const auto* c : cards) EXPECT_FLOAT_EQ(c->rect.width(), expected) << width;
    }
}

TEST_F(OverviewTest, TheHatchNeeds760PixelsOfCardContent) {
    const WalletView view = sample_view();
    const gui::Color colour = hatch_stroke_color(app->palette.muted);
    for (float content : {759.0f, 760.0f, 1000.0f}) {
        // show_at_width adds 2*CARD_MARGIN, so the card's inner width equals content exactly. At
        // 759 no hatch is drawn; at 760 it is.
        show_at_width(content + 2 * CARD_MARGIN, [&](gui::Ui& ui) {
            ui.scope("balance-card", [&](gui::Ui& scoped) { draw_balance_card(app->palette, *app, scoped, view); });
        });
        auto frames = items_in("balance-card", ItemKind::Frame);
        ASSERT_FALSE(frames.empty());
        const gui::ItemRecord* card_frame = frames.back();  // the card ends after its chip
        EXPECT_FLOAT_EQ(card_frame->inner.width(), content);
        std::vector<const gui::ShapeRecord*> lines;
        for (const auto& shape : h.log().shapes()) {
            // Hatch lines are recognised as lines with width 1 in the muted colour passed through
            // hatch_stroke_color.
            if (shape.kind == gui::ShapeKind::Line && shape.stroke == colour && shape.stroke_width == 1) {
                lines.push_back(&shape);
            }
        }
        if (content < 760) {
            EXPECT_TRUE(lines.empty()) << content;
            continue;
        }
        // Fourteen lines span from 158 to 32 pixels inside the inner right edge and are 80 pixels
        // tall. The first one runs from left to left + 42 while dropping 80, and all of them lie
        // below the caption label.
        ASSERT_EQ(lines.size(), 14u) << content;
        float left = card_frame->inner.max.x - 158;
        float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
        for (const auto* line : lines) {
            for (gui::Vec2 p : h.log().points_of(*line)) {
                min_x = std::min(min_x, p.x);
                max_x = std::max(max_x, p.x);
                min_y = std::min(min_y, p.y);
                max_y = std::max(max_y, p.y);
            }
        }
        EXPECT_FLOAT_EQ(min_x, left);
        EXPECT_FLOAT_EQ(max_x, card_frame->inner.max.x - 32);
        EXPECT_FLOAT_EQ(max_y - min_y, 80);
        auto first = h.log().points_of(*lines[0]);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_FLOAT_EQ(first[0].x, left);
        EXPECT_FLOAT_EQ(first[1].x, left + 42);
        EXPECT_FLOAT_EQ(first[1].y - first[0].y, 80);
        EXPECT_GT(min_y, h.item(ItemKind::Label, "ВАШ BITCOIN").rect.max.y) << "below the caption row";
    }
}

// Each channel, alpha included, becomes channel*0.18 + 0.5, truncated. For example, 255 gives
// 46.4, so 46; 100 gives 18.5, so 18; 3 gives 1.04, so 1; 10 gives 2.3, so 2.
TEST(HatchColour, EveryChannelTimesPoint18PlusAHalfTruncated) {
    EXPECT_EQ(hatch_color({255, 255, 255, 255}), (gui::Color{46, 46, 46, 46}));
    EXPECT_EQ(hatch_color({0, 0, 0, 0}), (gui::Color{0, 0, 0, 0}));
    EXPECT_EQ(hatch_color({100, 3, 10, 255}), (gui::Color{18, 1, 2, 46}));
}

// The expected values equal hatch_color's result divided back by its alpha and scaled to 255. For
// example, 18*255/46 ≈ 99.8 gives 100. For {200,0,0,10}, 36*255/2 = 4590 is clamped to 255 over an
// alpha of 2.
TEST(HatchColour, PaintedInStraightAlphaAsTheMutedColourAt18Percent) {
    EXPECT_EQ(hatch_stroke_color({255, 255, 255, 255}), (gui::Color{255, 255, 255, 46}));
    EXPECT_EQ(hatch_stroke_color({100, 3, 10, 255}), (gui::Color{100, 6, 11, 46}));
    EXPECT_EQ(hatch_stroke_color({0, 0, 0, 0}), (gui::Color{0, 0, 0, 0}));
    EXPECT_EQ(hatch_stroke_color({200, 0, 0, 10}), (gui::Color{255, 0, 0, 2})) << "clamped";
}

TEST_F(OverviewTest, InEnglishNoCyrillicReachesTheScreen) {
    test::LanguageScope english{1};
    // Both with rows and with an empty history, and both shown and hidden, no item text, item name
    // or shape text may contain Cyrillic. Show is clicked afterwards so the next pass starts
    // unmasked.
    for (bool empty : {false, true}) {
        WalletView view = sample_view();
        if (empty) view.history.clear();
        show(view, Tab::Overview);
        EXPECT_EQ(cyrillic_on_screen(), std::vector<std::string>{}) << (empty ? "empty history" : "with rows");
        h.click(ItemKind::Button, "Hide");
        EXPECT_EQ(cyrillic_on_screen(), std::vector<std::string>{});
        h.click(ItemKind::Button, "Show");
    }
    EXPECT_TRUE(h.has("Wallet overview"));
    EXPECT_TRUE(h.has("Confirmed: 0.00150000 BTC"));
    EXPECT_TRUE(h.has("Pending: 0.00000000 BTC"));
    EXPECT_TRUE(h.has("Recent activity"));
    EXPECT_TRUE(h.has("No activity yet"));
}

}  // namespace
}  // namespace orvane
