// The History screen on a real wallet: funded on the local test chain, a
// payment made through the wallet core, the details window with its fee,
// the copy and the raw export through the fake file-chooser portal, a row
// that goes away on refresh, and the queue of unpublished payments.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "fake_portal/test_portal.hpp"
#include "history_fixture.hpp"
#include "main/file_dialog.hpp"
#include "model/display_text.hpp"
#include "orvane/btc/address.hpp"
#include "orvane/btc/transaction.hpp"
#include "texts/cyrillic.hpp"

namespace orvane {
namespace {

using testing::FOREIGN_ADDRESS;
using testing::HistoryTest;

// PAID matches amount_text "0.0005" BTC, which is 50'000 sat. The wallet is funded with one FUNDS
// output.
constexpr std::uint64_t FUNDS = 200'000;
constexpr std::uint64_t PAID = 50'000;

class HistoryWalletTest : public HistoryTest {
protected:
    // One frame picks up the pending action and starts the job. The assert prints error_message if
    // the job did not start, and then returns before finish.
    void run_action(JobKind kind) {
        app->pending_action = kind;
        h.frame_now();
        ASSERT_EQ(app->running_job, kind) << app->error_message;
        finish(kind);
    }

    // Pays PAID to a foreign address from a wallet funded with FUNDS; the
    // History tab shows afterwards. Returns the payment's fee.
    std::uint64_t open_and_pay(bool refused = false) {
        open_in_app(make_wallet_file({FUNDS}));
        app->recipient = FOREIGN_ADDRESS;
        app->amount_text = "0.0005";
        // A fixed fee rate keeps the fee that prepare chooses from depending on server
        // suggestions.
        app->fee_rate = 3;
        run_action(JobKind::Prepare);
        EXPECT_TRUE(app->prepared.has_value()) << app->error_message;
        // Returns 0 when prepare fails; callers assert a positive fee or look the payment up by
        // its net.
        if (!app->prepared) return 0;
        std::uint64_t fee = app->prepared->fee;
        app->review_confirmed = true;
        // With every server refusing the broadcast, the signed payment ends up in queued_txids
        // instead of being published.
        if (refused) network.on_all([](auto& faults) { faults.broadcast = test::BroadcastFault::refuse; });
        run_action(JobKind::SignAndBroadcast);
        show_history();
        return fee;
    }

    // Returns the first row with that net, or nullptr. The pointer points into the current view's
    // history, so the tests copy the txid out before any refresh.
    const HistoryRow* row_with_net(std::int64_t net) const {
        for (const HistoryRow& row : app->view->history) {
            if (row.net == net) return &row;
        }
        return nullptr;
    }

    // The export's button, and the frames until the dialog's answer is applied.
    void save_raw() {
        h.click(gui::ItemKind::Button, "Сохранить raw-транзакцию…");
        finish_file_dialog();
    }

    // A temporary directory that receives the export targets.
    testing::TempDir out_;
    // The fake file-chooser portal. start() gives it the answers for the dialogs that follow, in
    // order.
    testing::TestPortal portal;
};

TEST_F(HistoryWalletTest, APaymentAndTheFundingShowAsRowsAndTheDetailsCarryTheFee) {
    const std::uint64_t fee = open_and_pay();
    ASSERT_GT(fee, 0u);
    ASSERT_EQ(app->tab, Tab::Activity);
    // A payment's net counts the fee as well as the amount: if the fee were 423 sat, the row would
    // show -50'423.
    const std::int64_t paid = -static_cast<std::int64_t>(PAID + fee);
    const HistoryRow* payment = row_with_net(paid);
    const HistoryRow* funding = row_with_net(static_cast<std::int64_t>(FUNDS));
    ASSERT_NE(payment, nullptr);
    ASSERT_NE(funding, nullptr);
    const std::string payment_txid = payment->txid;
    const std::string funding_txid = funding->txid;
    EXPECT_EQ(drawn_txids().size(), 2u);
    EXPECT_EQ(row_text(payment_txid), "Отправка\n" + format_time(payment->time) + "\n" +
                                          signed_amount_text(paid, false) + "\nОжидает подтверждения\n" +
                                          shorten_middle(payment_txid));
    EXPECT_EQ(row_text(funding_txid), "Получение\n" + format_time(funding->time) +
                                          "\n+0.00200000 BTC\n1 подтверждений\n" + shorten_middle(funding_txid));

    open_details(payment_txid);
    ASSERT_TRUE(details_shown());
    std::string text = details_text();
    EXPECT_NE(text.find("Комиссия транзакции: " + std::to_string(fee) + " sat"), std::string::npos) << text;
    EXPECT_NE(text.find("Ожидает подтверждения в блоке"), std::string::npos) << text;
    // The window shows the full id, not the shortened form used in the row.
    EXPECT_NE(text.find(payment_txid), std::string::npos) << "the whole id";

    // The window follows the newest view: mined, it counts the confirmation.
    network.chain().mine();
    run_action(JobKind::Refresh);
    h.step(2);
    ASSERT_TRUE(details_shown());
    text = details_text();
    EXPECT_NE(text.find("Подтверждений: 1"), std::string::npos) << text;
    EXPECT_EQ(row_text(payment_txid).find("Ожидает"), std::string::npos);
}

TEST_F(HistoryWalletTest, CopyPutsTheWholeTxidOnTheClipboard) {
    open_and_pay();
    const std::string txid = app->view->history.front().txid;
    open_details(txid);
    // A different clipboard text beforehand proves that the click wrote the id.
    h.set_clipboard("something else");
    h.click(gui::ItemKind::Button, "Копировать TXID");
    EXPECT_EQ(h.clipboard(), txid);
    EXPECT_EQ(app->info_message, "TXID скопирован");
    EXPECT_TRUE(h.has("TXID скопирован")) << "the toast";
    EXPECT_TRUE(details_shown());
}

TEST_F(HistoryWalletTest, ExportWritesExactlyTheRawTransaction) {
    open_and_pay();
    const HistoryRow row = app->view->history.front();
    const auto target = out_.path() / "payment.txn";
    // One answer: pick this path for the next save dialog.
    portal.start({"pick:" + target.string()});
    open_details(row.txid);
    save_raw();
    EXPECT_TRUE(app->error_message.empty()) << app->error_message;
    EXPECT_EQ(app->info_message, "Транзакция сохранена");
    const std::string bytes = testing::read_text(target);
    // The file holds exactly the row's raw bytes, no more and no less.
    EXPECT_EQ(bytes, std::string(row.raw_tx.begin(), row.raw_tx.end()));
    auto decoded = btc::decode_transaction(row.raw_tx);
    ASSERT_TRUE(decoded.has_value());
    // Decoding the bytes and hashing them back to the row's id checks the real consensus
    // serialisation.
    EXPECT_EQ(btc::txid(*decoded).to_display_hex(), row.txid) << "a real consensus serialisation";
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // umask can only be read by setting it, so it is set to 0 and restored at once. With umask
    // 022, the file must get mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    auto all = portal.calls();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].method, "SaveFile");
    ASSERT_NE(all[0].option("current_name"), nullptr);
    // The suggested name is the txid plus ".txn"; no folder and no filters are passed.
    EXPECT_EQ(all[0].option("current_name")->value, json::Value(row.txid + ".txn"));
    EXPECT_EQ(all[0].option("current_folder"), nullptr);
    EXPECT_EQ(all[0].option("filters"), nullptr);
}

TEST_F(HistoryWalletTest, ExportNeverReplacesAFileAndShowsTheSystemsText) {
    open_and_pay();
    const HistoryRow row = app->view->history.front();
    const auto existing = out_.path() / "existing.txn";
    std::ofstream(existing, std::ios::binary) << "keep me";
    const auto dangling = out_.path() / "link.txn";
    // The dangling link points at a file that does not exist. The export must refuse it like an
    // existing file and must not create its target.
    std::filesystem::create_symlink(out_.path() / "nowhere.txn", dangling);
    struct Case {
        std::filesystem::path path;
        std::string_view error;
    };
    const Case cases[] = {
        {existing, "File exists (os error 17)"},
        {dangling, "File exists (os error 17)"},
        {out_.path() / "missing" / "x.txn", "No such file or directory (os error 2)"},
    };
    std::vector<std::string> answers;
    for (const Case& c : cases) answers.push_back("pick:" + c.path.string());
    // One answer per case, used in the order the cases are run.
    portal.start(answers);
    open_details(row.txid);
    for (const Case& c : cases) {
        // Clearing the error first ensures each case's message comes from its own save.
        app->error_message.clear();
        save_raw();
        EXPECT_EQ(app->error_message, c.error) << c.path;
        EXPECT_TRUE(h.has(c.error)) << "in the error banner";
        EXPECT_NE(app->info_message, "Транзакция сохранена");
    }
    EXPECT_EQ(testing::read_text(existing), "keep me");
    EXPECT_FALSE(std::filesystem::exists(out_.path() / "nowhere.txn")) << "the link was not followed";
    // A failed export leaves the wallet file and the loaded view alone.
    EXPECT_TRUE(std::filesystem::exists(wallet_path())) << "the wallet is untouched";
    EXPECT_TRUE(app->view.has_value());
}

TEST_F(HistoryWalletTest, ACancelledOrMissingDialogWritesNothing) {
    open_and_pay();
    const std::string txid = app->view->history.front().txid;
    // The first dialog is cancelled and the second is closed; neither may write anything or show a
    // message.
    portal.start({"cancel", "close"});
    open_details(txid);
    app->info_message.clear();
    for (int i = 0; i < 2; ++i) {
        save_raw();
        EXPECT_TRUE(app->error_message.empty()) << app->error_message;
        EXPECT_TRUE(app->info_message.empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(out_.path()));

    // With no portal at all, the dialog's own unavailability message is shown instead.
    portal.stop_portal();
    save_raw();
    EXPECT_EQ(app->error_message, FILE_DIALOG_UNAVAILABLE_MESSAGE) << "no portal: its error shows";
    EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

// The file is created new by the export itself, so a write that fails half
// way leaves nothing behind: no partial transaction for another program to
// take for a whole one.
TEST_F(HistoryWalletTest, AFailedWriteRemovesTheFileItCreated) {
    open_and_pay();
    const HistoryRow row = app->view->history.front();
    // The raw transaction must exceed the 16-byte limit set below, or the write would not fail.
    ASSERT_GT(row.raw_tx.size(), 16u);
    const auto target = out_.path() / "partial.txn";
    portal.start({"pick:" + target.string()});
    open_details(row.txid);
    // The file size limit makes the write fail after 16 bytes (EFBIG; the
    // signal it would raise is ignored). Nothing else writes meanwhile.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ by default ends the process. When it is ignored, a write past the limit fails with
    // EFBIG instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the saved limit can be set back.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    save_raw();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(app->error_message, "File too large (os error 27)");
    EXPECT_NE(app->info_message, "Транзакция сохранена");
    EXPECT_FALSE(std::filesystem::exists(target)) << "the partly written file was removed";
}

TEST_F(HistoryWalletTest, OnlyTheFirstOfTwoAnswersIsWritten) {
    open_and_pay();
    const HistoryRow row = app->view->history.front();
    const auto target = out_.path() / "first.txn";
    // "twice:" answers the same dialog twice with this path.
    portal.start({"twice:" + target.string()});
    open_details(row.txid);
    save_raw();
    // The predicate never holds, so the loop runs for the full second and gives a second answer
    // time to arrive.
    run_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(testing::read_text(target), std::string(row.raw_tx.begin(), row.raw_tx.end()));
    EXPECT_TRUE(app->error_message.empty()) << "the second answer was not tried: " << app->error_message;
    EXPECT_EQ(app->info_message, "Транзакция сохранена");
}

// Escape with the export's dialog open closes the dialog only; the details
// window stays, and the next Escape closes it.
TEST_F(HistoryWalletTest, EscapeClosesTheExportDialogBeforeTheWindow) {
    open_and_pay();
    const std::string txid = app->view->history.front().txid;
    // "never" leaves the dialog open with no answer.
    portal.start({"never"});
    open_details(txid);
    h.click(gui::ItemKind::Button, "Сохранить raw-транзакцию…");
    // Waits until the portal has received the call, so Escape is pressed while the dialog is
    // really open.
    ASSERT_TRUE(run_until([&] { return !portal.calls().empty(); }, std::chrono::seconds(30)));
    h.press(gui::Key::Escape);
    // The first Escape ends the dialog and clears app->file_dialog; the window stays open.
    EXPECT_FALSE(app->file_dialog);
    EXPECT_TRUE(details_shown());
    h.press(gui::Key::Escape);
    EXPECT_FALSE(details_shown());
    EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

// A receipt the server drops leaves the history, and its open details
// window closes; a payment of the wallet's own that the server drops stays,
// back in the queue of payments to publish again.
TEST_F(HistoryWalletTest, ADetailsWindowOfAReceiptTheServerDroppedClosesOnRefresh) {
    const std::uint64_t fee = open_and_pay();
    const HistoryRow* payment = row_with_net(-static_cast<std::int64_t>(PAID + fee));
    ASSERT_NE(payment, nullptr);
    const std::string payment_txid = payment->txid;
    constexpr std::uint64_t RECEIVED = 30'000;
    // A new receipt to the wallet's own address, which the refresh below lists as a row.
    const btc::Hash256 receipt =
        network.chain().fund(btc::Address::parse(app->view->address)->script_pubkey(), RECEIVED);
    run_action(JobKind::Refresh);
    finish_all_jobs();  // the fee suggestions the refresh goes on to fetch
    h.step(2);
    ASSERT_NE(row_with_net(static_cast<std::int64_t>(RECEIVED)), nullptr);
    // The receipt's display hex is the id of its row.
    open_details(receipt.to_display_hex());
    ASSERT_TRUE(details_shown());

    network.chain().evict(receipt);
    // Both transactions are evicted. Only the receipt leaves the history; the payment goes back
    // into the queue.
    network.chain().evict(*btc::Hash256::from_display_hex(payment_txid));
    run_action(JobKind::Refresh);
    h.step(3);
    EXPECT_EQ(row_with_net(static_cast<std::int64_t>(RECEIVED)), nullptr) << "the engine dropped the receipt";
    EXPECT_FALSE(details_shown());
    EXPECT_FALSE(app->selected_txid.has_value());
    // Every row that remains is drawn, so the view and the page agree after the refresh.
    EXPECT_EQ(drawn_txids().size(), app->view->history.size());
    EXPECT_NE(row_with_net(-static_cast<std::int64_t>(PAID + fee)), nullptr) << "the payment stays listed";
    EXPECT_EQ(app->view->queued_txids, std::vector<std::string>{payment_txid});
}

TEST_F(HistoryWalletTest, TheUnpublishedBannerAndItsRebroadcast) {
    // The refused broadcast leaves one payment in the queue.
    open_and_pay(/*refused=*/true);
    ASSERT_EQ(app->view->queued_txids.size(), 1u);
    const std::string queued = app->view->queued_txids.front();
    // The refusal's error is cleared so it does not affect the banner checks.
    app->error_message.clear();
    show_history();
    ASSERT_TRUE(h.has("Публикация не подтверждена"));
    EXPECT_EQ(h.item("Публикация не подтверждена").font_size, 19);
    EXPECT_TRUE(h.has("Подписанные транзакции сохранены. Их можно повторно отправить без создания нового перевода."));
    EXPECT_TRUE(h.has(shorten_middle(queued)));
    const gui::ItemRecord& button = h.item(gui::ItemKind::Button, "Повторить публикацию");
    EXPECT_TRUE(button.enabled);
    EXPECT_GE(button.rect.width(), 220);
    EXPECT_EQ(button.fill, app->palette.accent) << "primary";

    // Disabled while any job runs: a held refresh.
    testing::Gate& gate = hold_servers();
    app->pending_action = JobKind::Refresh;
    h.frame_now();
    ASSERT_EQ(app->running_job, JobKind::Refresh);
    h.step();
    EXPECT_FALSE(h.item(gui::ItemKind::Button, "Повторить публикацию").enabled);
    // Clicking the disabled button must neither queue an action nor replace the running job.
    h.click(gui::ItemKind::Button, "Повторить публикацию");
    EXPECT_FALSE(app->pending_action.has_value());
    EXPECT_EQ(app->running_job, JobKind::Refresh);
    gate.open();
    finish_all_jobs();

    // The servers accept broadcasts again before the retry.
    network.on_all([](auto& faults) { faults.broadcast = test::BroadcastFault::none; });
    h.step();
    ASSERT_TRUE(h.item(gui::ItemKind::Button, "Повторить публикацию").enabled);
    // The held workers keep the Rebroadcast job visible as running before it finishes.
    testing::Gate& workers = hold_workers();
    h.click(gui::ItemKind::Button, "Повторить публикацию");
    EXPECT_EQ(app->running_job, JobKind::Rebroadcast);
    workers.open();
    finish_all_jobs();
    // After a successful rebroadcast the queue is empty, and the banner with its button disappears
    // on the next frame.
    EXPECT_TRUE(app->view->queued_txids.empty()) << app->error_message;
    h.step();
    EXPECT_FALSE(h.has("Публикация не подтверждена"));
    EXPECT_FALSE(h.has("Повторить публикацию"));
}

TEST_F(HistoryWalletTest, InEnglishTheScreenAndTheWindowHoldNoCyrillic) {
    open_and_pay();
    set_language(*app, true);
    show_history();
    open_details(app->view->history.front().txid);
    ASSERT_TRUE(details_shown());
    for (std::string_view where : {std::string_view("central"), testing::DETAILS_WINDOW}) {
        for (const gui::ItemRecord* item : h.in_scope(where)) {
            EXPECT_FALSE(has_cyrillic(item->text)) << where << ": " << item->text;
        }
    }
    EXPECT_TRUE(h.has("Sent"));
    EXPECT_TRUE(h.has("Received"));
    // After the payment, the funding row shows one confirmation in English.
    EXPECT_TRUE(h.has("1 confirmations"));
}

}  // namespace
}  // namespace orvane
