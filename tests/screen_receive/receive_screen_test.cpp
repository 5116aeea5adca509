// The receive screen on the real application: the QR code read back from
// what was painted, the request amount, the copy buttons, a new address, the
// saved addresses and both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "../main/app_fixture.hpp"
#include "core/wallet_file.hpp"
#include "main/entry_actions.hpp"
#include "qr_reader.hpp"
#include "texts/cyrillic.hpp"

namespace orvane {
namespace {

using testing::APP_PASSWORD;
using testing::AppTest;

constexpr std::string_view AMOUNT_FIELD = "Сумма запроса, BTC · необязательно";
constexpr std::string_view COPY_LINK = "Копировать платёжную ссылку";

class ReceiveTest : public AppTest {
protected:
    // Opening the wallet alone leaves the app on its default tab, so the tab is switched by hand
    // and three frames are stepped so that the receive screen is in the log before the test looks
    // at it.
    void open_receive(const std::filesystem::path& path) {
        open_in_app(path);
        app->tab = Tab::Receive;
        h.step(3);
    }

    // Dereferences app->view, so it may only be called once a wallet is open; the reference
    // follows the view, and a new address changes what it returns.
    const std::string& address() const { return app->view->address; }

    // Reads the code back from the shapes the last frame painted, through an image file in the
    // test's own directory; the tests compare the result with an expected string, so a painted
    // code that does not read fails the comparison.
    std::optional<std::string> painted_qr() { return testing::read_painted_qr(h, dir_.path() / "qr.pgm"); }

    // A wallet with `count` addresses handed out, saved and closed again.
    std::filesystem::path make_wallet_with_addresses(std::uint32_t count) {
        auto path = make_wallet_file();
        auto session = open_wallet_file(path, APP_PASSWORD);
        EXPECT_TRUE(session.has_value()) << session.error().text();
        // Reveals external addresses until the last revealed index is count - 1; with nothing
        // revealed yet, value_or(0) counts index 0 as revealed. For 250 the loop stops at index
        // 249, which is 250 addresses, and for 1 it reveals none.
        while (session->wallet().last_revealed_index(wallet::KeychainKind::External).value_or(0) + 1 < count) {
            EXPECT_TRUE(session->wallet().reveal_next_address(wallet::KeychainKind::External).has_value());
        }
        // Saving is what puts the revealed addresses into the file that open_receive later opens;
        // without it the app would see one address.
        EXPECT_TRUE(save_wallet_file(*session).has_value());
        return path;
    }

    // Funds at the first address, then a second one issued, so that the
    // first is no longer the current one.
    void open_funded_with_second_address() {
        // 150,000 satoshi land at the first address, which makes that row "used" and gives it an
        // amount to show.
        open_receive(make_wallet_file({150'000}));
        h.click("Создать новый адрес");
        // The click only queues the new-address job; finish_all_jobs waits for it, and the two
        // frames after it redraw the screen with the new view.
        finish_all_jobs();
        h.step(2);
        ASSERT_EQ(app->view->addresses.size(), 2u);
    }

    // Writes the app's state directly, without the text field, and steps two frames so that the QR
    // code and the buttons follow the new amount.
    void set_request(std::string_view text) {
        app->request_amount = std::string(text);
        h.step(2);
    }
};

TEST_F(ReceiveTest, TheQrCodeOfTheBareAddressReadsBackWithSixPixelModules) {
    open_receive(make_wallet_file());
    ASSERT_EQ(address().size(), 42u) << address();

    // The QR code stands on a white 232 px square; every dark module is searched for inside that
    // square only.
    const gui::ShapeRecord* square = testing::qr_square(h);
    ASSERT_NE(square, nullptr) << "no white 232 px square";
    std::vector<gui::Rect> dark = testing::qr_dark_squares(h, square->rect);
    ASSERT_FALSE(dark.empty());
    gui::Rect code = dark.front();
    // Every dark module is drawn as its own 6 × 6 rectangle, and the union of all of them is the
    // code's bounding box.
    for (const gui::Rect& r : dark) {
        EXPECT_EQ(r.width(), 6);
        EXPECT_EQ(r.height(), 6);
        code = code.united(r);
    }
    // 29 modules of 6 px, with the 4-module quiet zone 222 px, centred: the
    // finder patterns touch the code's corners, 5 + 24 px in from the square.
    EXPECT_EQ(code.min.x - square->rect.min.x, 29);
    EXPECT_EQ(code.min.y - square->rect.min.y, 29);
    EXPECT_EQ(code.width(), 29 * 6);
    EXPECT_EQ(code.height(), 29 * 6);

    // With no amount requested, the code holds the bare address, without the bitcoin: scheme.
    EXPECT_EQ(painted_qr(), address());
}

TEST_F(ReceiveTest, TheRequestAmountDecidesTheLinkTheQrCodeAndTheCopyButton) {
    open_receive(make_wallet_file());
    const std::string bare = address();
    const std::string with_scheme = "bitcoin:" + bare;
    struct Case {
        std::string_view typed;
        std::string qr;      // what the code says
        std::string copied;  // what the copy-link button copies; empty: no button
        std::string_view error;
    };
    // Blank, space-only and zero amounts all count as no amount: the code is the bare address, but
    // the link button still copies the address with its scheme. A comma reads as a decimal point,
    // spaces are trimmed, and amounts are written back with eight decimals. 21,000,000 BTC is
    // accepted and one satoshi more is refused.
    const std::vector<Case> cases = {
        {"", bare, with_scheme, ""},
        {"   ", bare, with_scheme, ""},
        {"0", bare, with_scheme, ""},
        {"0,0", bare, with_scheme, ""},
        {"0.0015", with_scheme + "?amount=0.00150000", with_scheme + "?amount=0.00150000", ""},
        {" 0,0015 ", with_scheme + "?amount=0.00150000", with_scheme + "?amount=0.00150000", ""},
        {"0.000000001", bare, "", "В Bitcoin не более 8 знаков после запятой"},
        {"abc", bare, "", "Некорректная сумма BTC"},
        {"21000000", with_scheme + "?amount=21000000.00000000", with_scheme + "?amount=21000000.00000000", ""},
        {"21000000.00000001", bare, "", "Сумма превышает общий объём Bitcoin"},
    };
    // The cases run one after another on the same screen, so each one also checks that the
    // previous amount leaves nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE("request amount '" + std::string(c.typed) + "'");
        set_request(c.typed);
        EXPECT_EQ(painted_qr(), c.qr);
        // A refused amount removes the copy-link button, and the code falls back to the bare
        // address; the error shows as a red label under the field, and no error banner appears.
        if (c.error.empty()) {
            ASSERT_NE(h.find(gui::ItemKind::Button, COPY_LINK), nullptr) << h.describe();
            // Clearing the clipboard first keeps a value left by the previous case from passing
            // the check.
            h.set_clipboard("");
            h.click(gui::ItemKind::Button, COPY_LINK);
            EXPECT_EQ(h.clipboard(), c.copied);
            EXPECT_EQ(app->info_message, "Платёжная ссылка скопирована");
        } else {
            EXPECT_EQ(h.find(gui::ItemKind::Button, COPY_LINK), nullptr);
            const gui::ItemRecord& message = h.item(gui::ItemKind::Label, c.error);
            EXPECT_EQ(message.text_color, app->palette.danger);
            EXPECT_TRUE(app->error_message.empty()) << "no error banner for a typed amount";
        }
        // The address button never carries the amount nor the scheme.
        h.set_clipboard("");
        h.click("Копировать адрес");
        EXPECT_EQ(h.clipboard(), bare);
    }
}

TEST_F(ReceiveTest, TypingTheAmountIntoTheFieldBuildsTheLink) {
    open_receive(make_wallet_file());
    // Unlike set_request, this goes through the real text field, so it checks that what is typed
    // reaches request_amount.
    h.type_into(AMOUNT_FIELD, "0.0015");
    EXPECT_EQ(app->request_amount, "0.0015");
    EXPECT_EQ(painted_qr(), "bitcoin:" + address() + "?amount=0.00150000");
    h.click(gui::ItemKind::Button, COPY_LINK);
    EXPECT_EQ(h.clipboard(), "bitcoin:" + address() + "?amount=0.00150000");

    // Kept across tabs and locks alike.
    app->tab = Tab::Overview;
    // Two frames after each tab switch let the screen that was left and the one opened both draw
    // once, so state kept in the drawing code would be lost here.
    h.step(2);
    app->tab = Tab::Receive;
    h.step(2);
    EXPECT_EQ(app->request_amount, "0.0015");
    // Locking the wallet keeps request_amount; it is the app's own state, not part of the wallet
    // view.
    lock_wallet(*app);
    h.step(2);
    EXPECT_EQ(app->request_amount, "0.0015");
}

TEST_F(ReceiveTest, CopyAddressPutsTheBareAddressOnTheClipboardAndSaysSo) {
    open_receive(make_wallet_file());
    // An amount is set so that the check also proves the address button ignores it.
    app->request_amount = "0.5";
    h.step(2);
    h.click("Копировать адрес");
    EXPECT_EQ(h.clipboard(), address());
    EXPECT_EQ(app->info_message, "Адрес скопирован");
    // The toast is drawn on the frame after the click, so one more step is needed before the text
    // is in the log.
    h.step(2);
    EXPECT_TRUE(h.has("Адрес скопирован")) << "the toast shows";
}

TEST_F(ReceiveTest, ANewAddressIsRefusedWhileAJobRunsAndFollowsEverywhereOnceIssued) {
    open_receive(make_wallet_file());
    const std::string first = address();
    EXPECT_TRUE(h.has("Сохранённые адреса · 1")) << h.describe();

    // The servers are held so that the refresh job cannot finish, which keeps running_job set
    // while the button is tried; servers.open() lets the job end.
    testing::Gate& servers = hold_servers();
    // The pending action is only started on the next frame, which the step that follows runs.
    app->pending_action = JobKind::Refresh;
    h.step(2);
    ASSERT_EQ(app->running_job, JobKind::Refresh);
    EXPECT_FALSE(h.item("Создать новый адрес").enabled);
    // A click at the disabled button's position, not by its name, so that the pointer really
    // presses it and the test can see that no new-address job starts.
    h.click_at(h.item("Создать новый адрес").rect.center());
    EXPECT_NE(app->running_job, JobKind::NewAddress);
    servers.open();
    finish_all_jobs();

    h.step();
    EXPECT_TRUE(h.item("Создать новый адрес").enabled);
    set_request("0.0015");
    // The workers are held so that the new-address job is still running when running_job is read;
    // otherwise it could finish before the check.
    testing::Gate& workers = hold_workers();
    h.click("Создать новый адрес");
    ASSERT_EQ(app->running_job, JobKind::NewAddress);
    workers.open();
    finish_all_jobs();
    h.step(2);
    // The new address replaces the shown one but keeps the typed amount, so the code is the new
    // link with the amount, and the saved list grows to two.
    EXPECT_NE(address(), first);
    EXPECT_EQ(app->request_amount, "0.0015") << "a new address keeps the request";
    EXPECT_EQ(painted_qr(), "bitcoin:" + address() + "?amount=0.00150000");
    EXPECT_TRUE(h.has("Сохранённые адреса · 2"));
    EXPECT_TRUE(h.has(address()));
}

TEST_F(ReceiveTest, TwoHundredFiftySavedAddressesLayOutOnlyTheVisibleRows) {
    // Tall enough for the whole list area below the cards.
    h.set_screen({1320, 1400});
    // 250 addresses in the saved list, enough to show that rows out of view are not laid out.
    open_receive(make_wallet_with_addresses(250));
    ASSERT_EQ(app->view->addresses.size(), 250u);
    const gui::ItemRecord& header = h.item(gui::ItemKind::CollapsingHeader, "Сохранённые адреса · 250");
    EXPECT_FALSE(header.selected) << "closed by default";
    // A closed section lays out nothing in its scope.
    EXPECT_TRUE(h.in_scope("saved-addresses").empty());

    h.click(gui::ItemKind::CollapsingHeader, "Сохранённые адреса · 250");
    h.step(2);
    std::optional<gui::Rect> found;
    // The list's scroll area is found by its id, not by its text; the last match wins.
    for (const auto* item : h.items(gui::ItemKind::ScrollArea)) {
        if (item->id_source == "saved-addresses") found = item->rect;
    }
    ASSERT_TRUE(found.has_value()) << h.describe();
    const gui::Rect area = *found;
    // The scroll area is 340 px tall on this 1400 px screen; the row counts below rest on that
    // height.
    EXPECT_EQ(area.height(), 340);

    // Row-number chips are 12 px labels of at most three characters, "01" up to "250"; the
    // addresses in the same rows are also 12 px but much longer, which keeps the two apart.
    auto chips = [&] {
        std::vector<std::string> out;
        for (const auto* item : h.in_scope("saved-addresses")) {
            if (item->kind == gui::ItemKind::Label && item->font_size == 12 && item->text.size() <= 3) {
                out.emplace_back(item->text);
            }
        }
        return out;
    };
    std::vector<std::string> first_rows = chips();
    ASSERT_FALSE(first_rows.empty());
    // Row numbers have at least two digits, so the first row is "01", not "1".
    EXPECT_EQ(first_rows.front(), "01");
    // 340 px hold under five rows of 72 px: a few rows past the view at most.
    EXPECT_LE(first_rows.size(), 7u);
    // All 250 rows laid out would give far more than 100 items; fewer means only the rows near the
    // view are built.
    EXPECT_EQ(h.in_scope("saved-addresses").size() < 100, true) << "only the visible rows are laid out";

    // Down at the end of the list, the last rows are there and the first are not.
    gui::Vec2 inside = area.center();
    // The pointer is moved inside the area first, so that the scroll events go to this list and
    // not to the page.
    h.move_to(inside);
    // Scrolls down in steps of 20 until row 250 is shown, with at most 200 steps so that a list
    // that never reaches its end fails the checks below and does not hang.
    for (int i = 0; i < 200 && chips().back() != "250"; ++i) h.scroll_at(inside, -20);
    std::vector<std::string> last_rows = chips();
    EXPECT_EQ(last_rows.back(), "250");
    EXPECT_EQ(std::ranges::find(last_rows, "01"), last_rows.end());
    EXPECT_LE(last_rows.size(), 7u);

    // Each row copies its own address: the lowest copy button in view
    // copies the address shown beside it, one of the last ones.
    auto inside_area = [&](const gui::Rect& r) { return r.min.y >= area.min.y && r.max.y <= area.max.y; };
    const gui::ItemRecord* lowest = nullptr;
    for (const auto* item : h.items("Копировать сохранённый адрес")) {
        if (inside_area(item->rect) && (lowest == nullptr || item->rect.min.y > lowest->rect.min.y)) lowest = item;
    }
    ASSERT_NE(lowest, nullptr) << "no copy button wholly in view";
    const gui::ItemRecord* beside = nullptr;
    // The address label is the 12 px label longer than three characters whose vertical centre is
    // closest to the button's.
    for (const auto* item : h.in_scope("saved-addresses")) {
        if (item->kind != gui::ItemKind::Label || item->font_size != 12 || item->text.size() <= 3) continue;
        float distance = std::abs(item->rect.center().y - lowest->rect.center().y);
        if (beside == nullptr || distance < std::abs(beside->rect.center().y - lowest->rect.center().y)) beside = item;
    }
    ASSERT_NE(beside, nullptr);
    h.click_at(lowest->rect.center());
    EXPECT_EQ(h.clipboard(), beside->text);
    bool among_last = false;
    // The copied address must be one of the last ten, indices 240 to 249, which shows that the
    // button belongs to a row scrolled to at the end.
    for (std::size_t i = 240; i < 250; ++i) among_last |= app->view->addresses[i].address == h.clipboard();
    EXPECT_TRUE(among_last) << h.clipboard();
}

TEST_F(ReceiveTest, SavedRowsShowTheirStateAmountAndCopyTheirAddress) {
    open_funded_with_second_address();
    // Held by value, so it stays valid if the view is replaced while the test goes on.
    const AddressRow funded = app->view->addresses[0];
    ASSERT_TRUE(funded.used);
    h.click(gui::ItemKind::CollapsingHeader, "Сохранённые адреса · " + std::to_string(app->view->addresses.size()));
    h.step(2);

    // The searches rely on each row's number, address and state following one another as lines of
    // this text.
    std::string rows = h.text_of("saved-addresses");
    EXPECT_NE(rows.find("01\n" + funded.address + "\nБыли поступления"), std::string::npos) << rows;
    EXPECT_NE(rows.find("0.00150000 BTC"), std::string::npos) << rows;
    EXPECT_NE(rows.find(address() + "\nТекущий адрес"), std::string::npos) << rows;

    // Hiding amounts masks the BTC figure in the rows but not the QR code or the address.
    app->amounts_visible = false;
    h.step(2);
    rows = h.text_of("saved-addresses");
    EXPECT_EQ(rows.find("0.00150000"), std::string::npos) << rows;
    EXPECT_NE(rows.find("•••• BTC"), std::string::npos) << rows;
    EXPECT_EQ(painted_qr(), address()) << "the code is never masked";
    EXPECT_TRUE(h.has(address()));

    h.set_clipboard("");
    // The toast of the new address stands over the bottom of the page for
    // its 12 seconds; once it is gone the first row is in view again.
    h.advance(std::chrono::seconds(12));
    h.step(2);
    // The first match is the first row's button, so the funded address is expected.
    h.click("Копировать сохранённый адрес");
    EXPECT_EQ(h.clipboard(), funded.address);
    EXPECT_EQ(app->info_message, "Адрес скопирован");
}

TEST_F(ReceiveTest, EnglishShowsNoCyrillicAndTheSectionClosesWhenItsTitleChanges) {
    open_funded_with_second_address();
    std::string russian_header = "Сохранённые адреса · " + std::to_string(app->view->addresses.size());
    h.click(gui::ItemKind::CollapsingHeader, russian_header);
    // An amount that does not read is set so that its error text can be checked in English below.
    app->request_amount = "abc";
    h.step(2);
    ASSERT_TRUE(h.item(gui::ItemKind::CollapsingHeader, russian_header).selected);

    // The section's title changes with the language, and a section whose title changed is drawn
    // closed even though it was open in Russian.
    set_language(*app, true);
    h.step(3);
    std::string english_header = "Saved addresses · " + std::to_string(app->view->addresses.size());
    EXPECT_FALSE(h.item(gui::ItemKind::CollapsingHeader, english_header).selected);
    for (std::string_view text : {"Receive bitcoin", "Use a new address for each payment", "Copy address",
                                  "Receive address", "Request amount, BTC · optional", "Invalid Bitcoin amount",
                                  "Bitcoin · Native SegWit", "One wallet — all your addresses"}) {
        EXPECT_TRUE(h.has(text)) << text;
    }
    EXPECT_EQ(h.item("Create new address").kind, gui::ItemKind::Button);

    // Reopened, and the amount cleared so that the copy-link button appears again for the check
    // below.
    h.click(gui::ItemKind::CollapsingHeader, english_header);
    app->request_amount = "";
    h.step(2);
    EXPECT_TRUE(h.has("Copy payment link"));
    EXPECT_TRUE(h.has("Received funds before"));
    EXPECT_TRUE(h.has("Current address"));
    // Every item's text and name and every painted shape's text are searched, so no Russian string
    // is left on the English screen.
    for (const auto& item : h.log().items()) {
        EXPECT_FALSE(has_cyrillic(item.text)) << item.text;
        EXPECT_FALSE(has_cyrillic(item.name)) << item.name;
    }
    for (const auto& shape : h.log().shapes()) EXPECT_FALSE(has_cyrillic(shape.text)) << shape.text;
}

}  // namespace
}  // namespace orvane
