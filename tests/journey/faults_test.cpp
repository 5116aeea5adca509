// What goes wrong during a user's session, met through the window: the
// program killed while a payment is being published, the servers gone, the
// wallet left alone until it locks itself.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "core/creation.hpp"
#include "core/publish.hpp"
#include "core/session.hpp"
#include "journey.hpp"
#include "main/prefs.hpp"
#include "model/display_text.hpp"
#include "orvane/btc/transaction.hpp"
#include "orvane/hex.hpp"
#include "screens/amount_text.hpp"
#include "step_asserts.hpp"
#include "test_seed.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

namespace orvane {
namespace {

constexpr std::string_view PASSWORD = "journey faults password";
constexpr std::uint64_t FUNDS_SAT = 1'000'000;
constexpr std::uint64_t PAID_SAT = 400'000;
constexpr std::string_view PAID_BTC = "0.004";
// Opening runs Argon2 and then the first sync, on a machine other tests load too.
constexpr auto OPEN_LIMIT = 120s;

bool shows(const ShownFrame& frame, std::string_view text) {
    for (const ShownItem& item : frame.items) {
        if (item.text == text || item.name == text) return true;
    }
    return false;
}

// A funded seed wallet of the test phrase in the default place, named in
// ui.json so that the open form offers it, and fee estimates on the servers.
class FundedDesktop {
public:
    FundedDesktop(const Language& language, const std::string& name, double clock_rate = 1) : language_(language) {
        set_ui_language(language.flag);
        auto made = UserDesktop::start({.lang = language.locale,
                                        .name = name + "-" + language.tag,
                                        .clock_rate = clock_rate,
                                        .screenshot_dir = ORVANE_SCREENSHOT_DIR});
        if (!made) {
            ADD_FAILURE() << made.error().text();
            return;
        }
        desktop_ = std::move(*made);
        wallet_ = desktop_->data_dir() / "wallets" / "personal.orvane";
        std::filesystem::create_directories(wallet_.parent_path());
        auto script = create_wallet_file();
        if (!script) return;
        receive_script_ = *script;
        chain().fund(*script, FUNDS_SAT);
        chain().mine();
        chain().set_fee_estimate(2, 0.00004);
        chain().set_fee_estimate(6, 0.00002);
        chain().set_fee_estimate(12, 0.00001);
        std::ofstream(desktop_->data_dir() / "ui.json", std::ios::binary)
            << prefs_bytes(Prefs{true, wallet_.string(), false, language.flag == ui_language_english, true, true});
        ready_ = true;
    }

    bool ready() const { return ready_; }
    const btc::Script& receive_script() const { return receive_script_; }
    UserDesktop& d() { return *desktop_; }
    test::MiniChain& chain() { return desktop_->network().chain(); }

    void start() { ASSERT_OK(d().start_program(language_.locale)); }

    // Types the password into the open form and presses Enter.
    void submit_password() {
        ASSERT_OK(d().fill_field(tr("Пароль"), PASSWORD));
        ASSERT_OK(d().key("Return"));
    }

    // Opens the wallet through the form and waits for Overview to show
    // the balance the chain holds for it.
    void open_to_overview(std::uint64_t balance_sat) {
        submit_password();
        auto overview = d().wait_for("label", tr("Обзор кошелька"), OPEN_LIMIT);
        ASSERT_TRUE(overview) << overview.error().text();
        expect_balance(balance_sat);
    }

    void expect_balance(std::uint64_t balance_sat) {
        auto shown = d().wait_until([&](const ShownFrame& frame) { return shows(frame, btc_amount_text(balance_sat)); },
                                    "the balance " + btc_amount_text(balance_sat), OPEN_LIMIT);
        ASSERT_TRUE(shown) << shown.error().text();
    }

    // Fills the Send screen, goes to the review and returns the fee it shows.
    std::uint64_t review_payment(std::string_view recipient, std::string_view amount) {
        EXPECT_OK(d().click("button", tr("Отправить")));
        EXPECT_OK(d().fill_field(tr("Адрес получателя или bitcoin: ссылка"), recipient));
        EXPECT_OK(d().wait_for("text-edit", recipient));
        EXPECT_OK(d().fill_field(tr("Сумма"), amount));
        EXPECT_OK(d().wait_for("text-edit", amount));
        EXPECT_OK(d().click("button", tr("Продолжить к проверке")));
        auto review = d().wait_for("label", tr("ПРОВЕРКА ПЕРЕВОДА"), OPEN_LIMIT);
        EXPECT_TRUE(review) << (review ? "" : review.error().text());
        EXPECT_OK(d().wait_for("label", btc_amount_text(PAID_SAT) + " BTC"));
        EXPECT_OK(d().wait_for("label", recipient));
        if (std::optional<std::uint64_t> fee = shown_fee(d().frame())) return *fee;
        ADD_FAILURE() << "no fee on the review:" << testing::describe_frame(d().frame());
        return 0;
    }

    // Ticks the review's check box and signs.
    void sign_and_send() {
        reach_and_click(d(), "checkbox", tr("Адрес, сумма и комиссия проверены"));
        reach_and_click(d(), "button", tr("Подписать и отправить"));
    }

    // The program gone, the file opens with its password; what it holds.
    std::size_t pending_in_file() {
        auto session = open_wallet_file(wallet_, PASSWORD);
        EXPECT_TRUE(session) << (session ? "" : session.error().text());
        return session ? session->vault.pending.size() : 0;
    }

private:
    // The wallet file, closed again so that the program can take its lock;
    // its first receive script.
    std::optional<btc::Script> create_wallet_file() {
        auto session = create_seed_wallet(wallet_, PASSWORD, testing::TEST_PHRASE, 20);
        if (!session) {
            ADD_FAILURE() << session.error().text();
            return std::nullopt;
        }
        auto script = session->wallet().peek_address(wallet::KeychainKind::External, 0);
        if (!script) {
            ADD_FAILURE() << script.error().text();
            return std::nullopt;
        }
        return *script;
    }

    Language language_;
    std::unique_ptr<UserDesktop> desktop_;
    std::filesystem::path wallet_;
    btc::Script receive_script_;
    bool ready_ = false;
};

// Holds every broadcast request the servers receive until released, and
// keeps the raw transaction of the first. Released at the latest when it
// goes, so no server thread outlives the test in its hook.
class BroadcastGate {
public:
    explicit BroadcastGate(testing::TestNetwork& network) : network_(network) {
        for (std::size_t i = 0; i < 3; ++i) {
            network_.set_request_hook(i, [this](const std::string& line) {
                if (line.find("blockchain.transaction.broadcast") == std::string::npos) return;
                std::unique_lock lock(mutex_);
                if (raw_.empty()) raw_ = raw_transaction_hex(line);
                ++held_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return released_; });
            });
        }
    }
    ~BroadcastGate() {
        release();
        for (std::size_t i = 0; i < 3; ++i) network_.set_request_hook(i, {});
    }
    BroadcastGate(const BroadcastGate&) = delete;
    BroadcastGate& operator=(const BroadcastGate&) = delete;

    // Waits until a broadcast is being held; its raw transaction in hex.
    std::optional<std::string> wait_for_broadcast(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return held_ > 0; })) return std::nullopt;
        return raw_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    static std::string raw_transaction_hex(const std::string& line) {
        static const std::regex HEX("\"([0-9a-fA-F]{120,})\"");
        std::smatch match;
        return std::regex_search(line, match, HEX) ? match[1].str() : std::string();
    }

    testing::TestNetwork& network_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string raw_;
    int held_ = 0;
    bool released_ = false;
};

void set_broadcast_fault(testing::TestNetwork& network, test::BroadcastFault fault) {
    network.on_all([fault](test::ProtocolFaults& faults) { faults.broadcast = fault; });
}

class FaultsTest : public ::testing::TestWithParam<Language> {};

// The program dies while the signed payment is on its way to the server;
// the chain never got it. The file kept it queued: after a restart the
// user publishes it again with one click, and nothing is lost.
TEST_P(FaultsTest, KilledWhilePublishingThePaymentStaysQueuedAndIsPublishedAfterARestart) {
    FundedDesktop f(GetParam(), "killed-publishing");
    ASSERT_TRUE(f.ready());
    UserDesktop& d = f.d();
    f.start();
    f.open_to_overview(FUNDS_SAT);
    std::uint64_t fee = f.review_payment(FOREIGN_ADDRESS, PAID_BTC);
    ASSERT_GT(fee, 0u);
    ASSERT_OK(d.screenshot("review"));

    std::optional<std::string> raw;
    {
        BroadcastGate gate(d.network());
        f.sign_and_send();
        raw = gate.wait_for_broadcast(60s);
        ASSERT_TRUE(raw.has_value()) << "no broadcast reached a server:" << testing::describe_frame(d.frame());
        d.kill_program();
        // The held request is answered with an error, to a program that is gone.
        set_broadcast_fault(d.network(), test::BroadcastFault::refuse);
    }
    auto bytes = from_hex(*raw);
    ASSERT_TRUE(bytes);
    auto tx = btc::decode_transaction(*bytes);
    ASSERT_TRUE(tx) << tx.error().text();
    const btc::Hash256 txid = btc::txid(*tx);
    const std::string txid_hex = txid_text(txid);
    ASSERT_FALSE(f.chain().in_mempool(txid)) << "the chain must never have got it";
    EXPECT_EQ(f.pending_in_file(), 1u) << "queued on disk before it left";

    // Restarted, the wallet opens with the payment spent from it and queued;
    // a sync against servers that never got it changes neither.
    f.start();
    const std::uint64_t left_sat = FUNDS_SAT - PAID_SAT - fee;
    f.open_to_overview(left_sat);
    ASSERT_OK(d.wait_for("button", "●  " + tr("Синхронизирован"), OPEN_LIMIT));
    ASSERT_OK(d.screenshot("restarted"));
    EXPECT_TRUE(shows(d.frame(), btc_amount_text(left_sat)));
    EXPECT_FALSE(shows(d.frame(), btc_amount_text(FUNDS_SAT))) << "its coins are not spendable again";
    ASSERT_OK(d.click("button", tr("История")));
    auto banner = d.wait_for("label", tr("Публикация не подтверждена"));
    ASSERT_TRUE(banner) << banner.error().text();
    EXPECT_OK(d.wait_for("label", shorten_middle(txid_hex)));  // the queued txid is named
    const std::string paid_row = signed_amount_text(-static_cast<std::int64_t>(PAID_SAT + fee), false);
    EXPECT_OK(d.wait_for("label", paid_row));  // the history lists it as unconfirmed
    EXPECT_OK(d.wait_for("label", tr("Ожидает подтверждения")));
    ASSERT_OK(d.screenshot("queued"));
    EXPECT_FALSE(f.chain().in_mempool(txid));

    // The servers serve again; one click publishes it.
    set_broadcast_fault(d.network(), test::BroadcastFault::none);
    reach_and_click(d, "button", tr("Повторить публикацию"));
    auto confirmed = d.wait_for("label", tr("Публикация подтверждена: 1"), OPEN_LIMIT);
    ASSERT_TRUE(confirmed) << confirmed.error().text();
    EXPECT_TRUE(f.chain().in_mempool(txid));
    EXPECT_OK(d.wait_gone(tr("Повторить публикацию")));
    EXPECT_OK(d.wait_gone(tr("Публикация не подтверждена")));
    EXPECT_OK(d.wait_for("label", paid_row));
    ASSERT_OK(d.screenshot("published"));

    ASSERT_TRUE(d.close_program().has_value());
    EXPECT_EQ(f.pending_in_file(), 0u) << "the queue emptied once the server took it";
}

// The servers gone while the wallet is open: a refresh says so in words a
// user understands, and nothing else changes; once they are back, the next
// refresh brings what the chain did meanwhile.
TEST_P(FaultsTest, UnreachableServersGiveTheNetworkMessageAndTheWalletStaysOpen) {
    FundedDesktop f(GetParam(), "unreachable");
    ASSERT_TRUE(f.ready());
    UserDesktop& d = f.d();
    f.start();
    f.open_to_overview(FUNDS_SAT);
    ASSERT_OK(d.wait_for("button", "●  " + tr("Синхронизирован"), OPEN_LIMIT));

    d.set_servers_reachable(false);
    ASSERT_OK(d.click("button", tr("Обновить баланс")));
    const std::string unreachable =
        tr("Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.");
    auto message = d.wait_for("label", unreachable, OPEN_LIMIT);
    ASSERT_TRUE(message) << message.error().text();
    // It stands at the foot of Overview, below the fold of a window of the
    // first size: the user scrolls to it.
    ASSERT_OK(d.scroll_into_view(*message));
    ASSERT_OK(d.screenshot("unreachable"));
    const ShownFrame shown = d.frame();
    EXPECT_TRUE(shows(shown, tr("Обзор кошелька"))) << "still on Overview";
    EXPECT_TRUE(shows(shown, btc_amount_text(FUNDS_SAT))) << "the balance stays";
    EXPECT_FALSE(find_item(shown, "text-edit", tr("Пароль"))) << "not locked";

    // Meanwhile the chain pays the wallet more; the servers come back.
    constexpr std::uint64_t MORE_SAT = 50'000;
    f.chain().fund(f.receive_script(), MORE_SAT);
    f.chain().mine();
    d.set_servers_reachable(true);
    auto refresh = d.wait_for("button", tr("Обновить баланс"));
    ASSERT_TRUE(refresh) << refresh.error().text();
    ASSERT_OK(d.scroll_into_view(*refresh));
    ASSERT_OK(d.click("button", tr("Обновить баланс")));
    // Well within the minute after which the program refreshes by itself.
    auto refreshed = d.wait_for("label", tr("Баланс и история обновлены"), 40s);
    ASSERT_TRUE(refreshed) << refreshed.error().text();
    EXPECT_OK(d.wait_gone(unreachable));
    f.expect_balance(FUNDS_SAT + MORE_SAT);
    ASSERT_OK(d.screenshot("back"));

    ASSERT_TRUE(d.close_program().has_value());
    EXPECT_EQ(f.pending_in_file(), 0u);
}

// Left alone for five minutes of the program's clock, the wallet locks
// itself: the balance leaves the screen and the password opens it again.
// The program's clock runs twenty times faster here (a seam of the test
// build only), so the five minutes pass in fifteen seconds.
TEST_P(FaultsTest, IdleWalletLocksItselfAndOpensAgainWithThePassword) {
    FundedDesktop f(GetParam(), "idle-lock", 20);
    ASSERT_TRUE(f.ready());
    UserDesktop& d = f.d();
    f.start();
    f.open_to_overview(FUNDS_SAT);
    ASSERT_OK(d.screenshot("open"));

    // Nothing touched from here on.
    auto locked = d.wait_until(
        [&](const ShownFrame& frame) {
            return find_item(frame, "text-edit", tr("Пароль")).has_value() && !shows(frame, tr("Обзор кошелька"));
        },
        "the wallet to lock itself", 120s);
    ASSERT_TRUE(locked) << locked.error().text();
    ASSERT_OK(d.screenshot("locked"));
    const ShownFrame shown = d.frame();
    EXPECT_FALSE(shows(shown, btc_amount_text(FUNDS_SAT))) << "the balance left the screen";
    EXPECT_TRUE(shows(shown, tr("Открыть кошелёк")));
    EXPECT_TRUE(d.program_running());

    f.open_to_overview(FUNDS_SAT);
    ASSERT_TRUE(d.close_program().has_value());
    EXPECT_EQ(f.pending_in_file(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, FaultsTest, ::testing::Values(RUSSIAN, ENGLISH), language_name);

}  // namespace
}  // namespace orvane
