// The money road as a user clicks it: a funded wallet on the local test chain,
// a pasted payment link, fresh fee estimates, the review, the tick, and the
// transaction on the test server.
#include <gtest/gtest.h>

#include <fstream>

#include "core/hwi.hpp"
#include "orvane/btc/hash.hpp"
#include "send_fixture.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Walks the whole payment through the UI against the fixture's local chain and server. A link is
// pasted and applied, fees are fetched again and a rate chosen, then the payment is prepared,
// reviewed, ticked and signed. Finally the transaction is read back from the mempool and its
// outputs checked against what the review showed. pay_the_link is shared by the seed and hardware
// tests. hold_servers and hold_workers return gates that keep a job running, so the disabled
// buttons can be checked before `open` and `finish`. connect_ledger points the fake HWI at files
// in the test directory, and SendAllRoadTest covers send-all with coins near the fee.
const std::string ADDRESS(FOREIGN_ADDRESS);
constexpr std::uint64_t LINK_AMOUNT = 100'000;  // 0.001 BTC
// Followed by the txid in the info message; `PUBLISHED.size()` counts bytes of the UTF-8 text,
// which is what `substr` needs.
constexpr std::string_view PUBLISHED = "Перевод опубликован: ";

class SendRoadTest : public SendTest {
protected:
    void SetUp() override {
        // Set in every test so the first fee fetch gives the rates the tests expect, such as the 5
        // sat/vB that prepare_send_all_of asserts.
        fee_estimates(0.000029, 0.000049, 0.000089);  // 3, 5 and 9 sat/vB
    }

    void connect_ledger() {
        // One tab-separated device line; the environment variables make the fake HWI read it and
        // log its arguments to argv.log, which a later test searches for "signtx".
        std::ofstream(dir_ / "devices", std::ios::binary) << "ledger\tusb:1-2\t73c5da0a\tnanos\n";
        ::setenv("ORVANE_FAKE_HWI_DEVICES", (dir_ / "devices").c_str(), 1);
        ::setenv("ORVANE_FAKE_HWI_ARGV_LOG", (dir_ / "argv.log").c_str(), 1);
    }

    // A watch-only wallet of the fake device's account, funded like make_wallet_file.
    std::filesystem::path make_hardware_wallet_file(const std::vector<std::uint64_t>& funds) {
        // Connected first so that enumeration finds exactly the one fake device.
        connect_ledger();
        auto devices = hwi_enumerate();
        EXPECT_TRUE(devices.has_value() && devices->size() == 1);
        auto account = hwi_get_account_xpub(devices->front());
        EXPECT_TRUE(account.has_value()) << account.error().text();
        auto path = wallet_path("hardware.orvane");
        auto session = create_hardware_wallet(path, APP_PASSWORD, *account, TEST_DEPTH);
        EXPECT_TRUE(session.has_value()) << session.error().text();
        // The coins are mined into a block before the wallet is opened.
        fund_first_addresses(*session, funds);
        network.chain().mine();
        return path;
    }

    // From the open wallet's Overview to the transaction on the server. The
    // link is pasted with the field in `unit_in_btc`; two coins of 60,000 and
    // 70,000 sat must both be spent.
    void pay_the_link(bool unit_in_btc, std::string_view sign_button) {
        ASSERT_TRUE(app->synced);
        // 60,000 + 70,000 = 130,000 sat, the two coins the payment has to spend together.
        ASSERT_EQ(app->view->total, 130'000u);
        app->tab = Tab::Send;
        h.step(2);
        // Switching before the paste means the link's amount is written in sat: "100000" instead
        // of "0.00100000".
        if (!unit_in_btc) click_unit("sat");

        // The link, pasted and applied.
        type_recipient("bitcoin:" + ADDRESS + "?amount=0.001");
        h.click(LINK_BUTTON);
        h.step();
        EXPECT_EQ(app->recipient, ADDRESS);
        EXPECT_EQ(app->amount_text, unit_in_btc ? "0.00100000" : "100000");
        EXPECT_EQ(amount_edit().text, app->amount_text);
        EXPECT_TRUE(h.has("Баланс: 0.00130000 BTC · комиссия будет рассчитана перед подтверждением"));

        // Fresh estimates: the buttons wait while they are fetched.
        fee_estimates(0.000039, 0.000059, 0.000109);  // 4, 6 and 11 sat/vB
        // The held servers keep the fee job running, so the next frame can show FETCH_FEES and
        // CONTINUE disabled.
        Gate& gate = hold_servers();
        h.click(FETCH_FEES);
        EXPECT_EQ(app->running_job, JobKind::FetchFees);
        h.step();
        EXPECT_FALSE(h.item(FETCH_FEES).enabled);
        EXPECT_FALSE(h.item(CONTINUE).enabled);
        gate.open();
        finish(JobKind::FetchFees);
        ASSERT_EQ(app->fee_suggestions, (FeeSuggestions{4, 6, 11})) << app->error_message;
        h.step();
        // After a fetch the middle rate, 6, is selected on its own.
        EXPECT_TRUE(h.item(gui::ItemKind::Selectable, "Обычно · 6 sat/vB").selected) << "the 6-block rate is taken";
        EXPECT_TRUE(h.item(FETCH_FEES).enabled);
        bool estimate_line = false;
        // Any drawn item whose text starts with SERVER_ESTIMATE passes.
        for (const auto& item : h.log().items()) estimate_line |= item.text.starts_with(SERVER_ESTIMATE);
        EXPECT_TRUE(estimate_line);
        h.click(gui::ItemKind::Selectable, "Быстро · 11 sat/vB");
        h.step();
        EXPECT_EQ(app->fee_rate, 11u);

        // The review.
        Gate& workers = hold_workers();
        h.click(CONTINUE);
        EXPECT_EQ(app->running_job, JobKind::Prepare);
        workers.open();
        finish(JobKind::Prepare);
        ASSERT_TRUE(app->prepared.has_value()) << app->error_message;
        h.step();
        std::uint64_t fee = app->prepared->fee;
        std::size_t inputs = app->prepared->psbt.unsigned_tx.input.size();
        EXPECT_EQ(inputs, 2u);
        EXPECT_EQ(app->prepared->amount, LINK_AMOUNT);
        // 11 sat/vB × 141 vB = 1,551 sat, a lower bound for two P2WPKH inputs.
        EXPECT_GE(fee, 11u * 141) << "two P2WPKH inputs at 11 sat/vB";
        EXPECT_TRUE(h.has("0.00100000 BTC"));
        EXPECT_TRUE(h.has("2 входов · средства с адресов этого кошелька"));
        EXPECT_NE(h.find(gui::ItemKind::Label, ADDRESS), nullptr);
        EXPECT_TRUE(h.has(std::to_string(fee) + " sat"));
        // Works because amount plus fee has six digits, e.g. a fee of 1,551 gives "0.00101551".
        std::string total = "0.00" + std::to_string(LINK_AMOUNT + fee);
        EXPECT_TRUE(h.has(total + " BTC")) << total;
        ASSERT_TRUE(h.has(sign_button));
        EXPECT_FALSE(h.item(sign_button).enabled) << "the tick comes first";

        // Tick, sign, publish.
        h.click(CONFIRMED_BOX);
        h.step();
        Gate& signing = hold_workers();
        h.click(sign_button);
        // Clicking moves the payment into the job, so it leaves `app->prepared` at once.
        EXPECT_FALSE(app->prepared.has_value()) << "the payment went into the job";
        EXPECT_EQ(app->running_job, JobKind::SignAndBroadcast);
        h.step();
        // The form comes back while the job runs, but CONTINUE stays disabled.
        EXPECT_TRUE(h.has(RECIPIENT_FIELD)) << "the form shows again while the job runs";
        EXPECT_FALSE(h.item(CONTINUE).enabled);
        signing.open();
        finish(JobKind::SignAndBroadcast);
        ASSERT_TRUE(app->info_message.starts_with(PUBLISHED)) << app->error_message;
        // A published payment switches to Activity and clears the form.
        EXPECT_EQ(app->tab, Tab::Activity);
        EXPECT_TRUE(app->recipient.empty());
        EXPECT_TRUE(app->amount_text.empty());

        // What the server holds.
        std::string txid = app->info_message.substr(PUBLISHED.size());
        auto id = btc::Hash256::from_display_hex(txid);
        ASSERT_TRUE(id.has_value());
        ASSERT_TRUE(network.chain().in_mempool(*id));
        auto bytes = network.chain().transaction(*id);
        ASSERT_TRUE(bytes.has_value());
        auto tx = btc::decode_transaction(*bytes);
        ASSERT_TRUE(tx.has_value());
        EXPECT_EQ(tx->input.size(), 2u);
        std::uint64_t paid = 0;
        std::uint64_t out_total = 0;
        // Every output is summed, and those paying the recipient's script are also counted as
        // paid.
        for (const auto& output : tx->output) {
            out_total += output.value;
            if (output.script_pubkey == script_of(ADDRESS)) paid += output.value;
        }
        EXPECT_EQ(paid, LINK_AMOUNT);
        // 130,000 in must equal outputs plus the fee shown, so both coins were spent and the
        // review's fee is the real one.
        EXPECT_EQ(out_total + fee, 130'000u) << "inputs = outputs + the fee shown";
    }
};

TEST_F(SendRoadTest, ASeedWalletPaysALinkAppliedInBtc) {
    open_in_app(make_wallet_file({60'000, 70'000}));
    pay_the_link(true, SIGN);
}

TEST_F(SendRoadTest, ASeedWalletPaysALinkAppliedInSatoshi) {
    // The same payment, but with the link applied while the field is in sat.
    open_in_app(make_wallet_file({60'000, 70'000}));
    pay_the_link(false, SIGN);
}

TEST_F(SendRoadTest, AHardwareWalletPaysAfterTheDeviceSigns) {
    open_in_app(make_hardware_wallet_file({60'000, 70'000}));
    ASSERT_TRUE(app->session && app->session->vault.is_hardware());
    pay_the_link(true, SIGN_ON_DEVICE);
    // The fake HWI logged a signtx call, so the device was asked to sign.
    EXPECT_NE(read_text(dir_ / "argv.log").find("signtx"), std::string::npos) << "the device signed";
}

// The review of a hardware wallet names the device while a job holds the
// session; and with no hwi to be found at signing, the banner shows the
// bridge's own text, not the one for a missing wallet file.
TEST_F(SendRoadTest, AHardwareReviewKeepsItsButtonAndAMissingHwiSaysSo) {
    open_in_app(make_hardware_wallet_file({60'000, 70'000}));
    ASSERT_TRUE(app->synced);
    app->tab = Tab::Send;
    h.step(2);
    type_recipient(ADDRESS);
    h.type_into("amount", "0.0005");
    // Clicking off the fields lets the form take the typed amount before CONTINUE.
    click_off_fields();
    h.click(CONTINUE);
    finish(JobKind::Prepare);
    ASSERT_TRUE(app->prepared.has_value()) << app->error_message;
    h.step();
    h.click(CONFIRMED_BOX);
    h.step();
    ASSERT_TRUE(h.has(SIGN_ON_DEVICE));

    Gate& servers = hold_servers();
    // Queuing a fee fetch makes the next frame start a job that takes the session away from the
    // app.
    app->pending_action = JobKind::FetchFees;
    h.step();
    ASSERT_EQ(app->running_job, JobKind::FetchFees);
    ASSERT_FALSE(app->session.has_value()) << "the job holds the session";
    h.step();
    // Without a session the button must still name the device, not fall back to SIGN.
    EXPECT_TRUE(h.has(SIGN_ON_DEVICE)) << "the wallet is still a hardware wallet";
    EXPECT_FALSE(h.has(SIGN));
    servers.open();
    finish(JobKind::FetchFees);
    h.step();
    EXPECT_TRUE(h.has(SIGN_ON_DEVICE));

    // PATH is narrowed to the desktop bin directory so no hwi is found when signing.
    EnvironmentScope::set("PATH", desktop.bin().string());
    ASSERT_TRUE(app->review_confirmed);
    Gate& workers = hold_workers();
    h.click(SIGN_ON_DEVICE);
    ASSERT_EQ(app->running_job, JobKind::SignAndBroadcast);
    workers.open();
    finish(JobKind::SignAndBroadcast);
    EXPECT_TRUE(app->error_message.starts_with("Не найден HWI. Положите официальный HWI рядом с приложением."))
        << app->error_message;
    EXPECT_NE(app->error_message.find("os error 2"), std::string::npos) << "the system's reason follows";
    // After the failed signing the session is handed back, and the wallet stays open.
    EXPECT_TRUE(app->session.has_value()) << "the wallet stays open";
}

TEST_F(SendRoadTest, SendAllEmptiesTheWalletAndEditingKeepsTheForm) {
    open_in_app(make_wallet_file({60'000, 70'000}));
    app->tab = Tab::Send;
    h.step(2);
    type_recipient(ADDRESS);
    h.click(SEND_ALL);
    h.step();
    h.click(CONTINUE);
    finish(JobKind::Prepare);
    ASSERT_TRUE(app->prepared.has_value()) << app->error_message;
    h.step();
    std::uint64_t amount = app->prepared->amount;
    // Send-all spends the whole 130,000 sat balance: amount plus fee.
    EXPECT_EQ(amount + app->prepared->fee, 130'000u);
    // "0.00" works because the amount has six digits, a little under 130,000.
    EXPECT_TRUE(h.has("0.00" + std::to_string(amount) + " BTC"));
    EXPECT_TRUE(h.has("0.00130000 BTC")) << "the total is the whole balance";

    h.click(CONFIRMED_BOX);
    h.step();
    h.click(EDIT);
    h.step();
    // EDIT keeps send-all selected along with the recipient.
    EXPECT_TRUE(app->send_all);
    EXPECT_EQ(app->recipient, ADDRESS);
    EXPECT_TRUE(h.item(SEND_ALL).selected);

    // Prepared again, the payment waits for a new tick.
    h.click(CONTINUE);
    finish(JobKind::Prepare);
    ASSERT_TRUE(app->prepared.has_value()) << app->error_message;
    h.step();
    // A new preparation starts unticked, so SIGN is disabled again.
    EXPECT_FALSE(h.item(CONFIRMED_BOX).selected);
    EXPECT_FALSE(h.item(SIGN).enabled);
    h.click(EDIT);
    h.step();

    // A payment that cannot be made reaches the banner and keeps the form.
    app->send_all = false;
    // 5 BTC is far above the 0.0013 BTC balance, so preparing has to fail.
    app->amount_text = "5";
    h.step();
    h.click(CONTINUE);
    finish(JobKind::Prepare);
    EXPECT_FALSE(app->prepared.has_value());
    EXPECT_FALSE(app->error_message.empty());
    // The failed amount stays in the form as typed.
    EXPECT_EQ(app->amount_text, "5");
    EXPECT_TRUE(h.has(RECIPIENT_FIELD));
}

// "Send all" leaves nothing behind: a coin worth less than the fee of
// spending it (at 5 sat/vB a coin costs 340 sat to spend) goes too; a wallet
// of such coins alone has nothing to send after the fee.
class SendAllRoadTest : public SendRoadTest {
protected:
    void prepare_send_all_of(const std::vector<std::uint64_t>& coins) {
        open_in_app(make_wallet_file(coins));
        ASSERT_TRUE(app->synced);
        // 5 sat/vB is the middle estimate set in SetUp, the rate behind the 340 sat cost per coin.
        ASSERT_EQ(app->fee_rate, 5u);
        app->tab = Tab::Send;
        h.step(2);
        type_recipient(ADDRESS);
        h.click(SEND_ALL);
        h.step();
        h.click(CONTINUE);
        finish(JobKind::Prepare);
    }
};

TEST_F(SendAllRoadTest, ACoinWorthLessThanItsFeeIsSpentToo) {
    // The 300 sat coin costs 340 sat to spend but is still taken, so both inputs appear and 60,000
    // + 300 = 60,300 sat is spent.
    prepare_send_all_of({60'000, 300});
    ASSERT_TRUE(app->prepared.has_value()) << app->error_message;
    EXPECT_EQ(app->prepared->psbt.unsigned_tx.input.size(), 2u);
    EXPECT_EQ(app->prepared->amount + app->prepared->fee, 60'300u) << "the whole balance is spent";
}

TEST_F(SendAllRoadTest, CoinsThatCannotPayTheirFeeLeaveNothingToSend) {
    // A lone 300 sat coin cannot cover its own 340 sat cost, so nothing is prepared.
    prepare_send_all_of({300});
    EXPECT_FALSE(app->prepared.has_value());
    EXPECT_EQ(app->error_message, "Недостаточно средств после комиссии");
    EXPECT_TRUE(app->send_all) << "the form stays as it was";
}

TEST_F(SendRoadTest, NotSyncedAsksForARefreshFirst) {
    open_in_app(make_wallet_file({60'000}));
    app->tab = Tab::Send;
    // Forced unsynced so the form offers REFRESH_FIRST instead of CONTINUE.
    app->synced = false;
    h.step(2);
    Gate& workers = hold_workers();
    h.click(REFRESH_FIRST);
    EXPECT_EQ(app->running_job, JobKind::Refresh);
    workers.open();
    finish(JobKind::Refresh);
    // Once the refresh job finishes, the wallet counts as synced and CONTINUE is drawn.
    EXPECT_TRUE(app->synced);
    h.step();
    EXPECT_TRUE(h.has(CONTINUE));
}

}  // namespace
}  // namespace orvane
