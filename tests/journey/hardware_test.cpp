// The hardware road through the window: a Ledger or Trezor found by the
// hwi tool (here the fake one, holding the test phrase's keys), a
// watch-only wallet file made for it, paid, and a payment the device signs.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/creation.hpp"
#include "core/publish.hpp"
#include "core/session.hpp"
#include "electrum_server/mini_chain.hpp"
#include "journey.hpp"
#include "model/display_text.hpp"
#include "orvane/btc/address.hpp"
#include "screens/amount_text.hpp"
#include "step_asserts.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

namespace orvane {
namespace {

constexpr std::string_view PASSWORD = "journey hardware password";
// The fake device holds the test phrase; its master fingerprint.
constexpr std::string_view DEVICE_LINE = "trezor\twebusb:002:5\t73c5da0a\tTrezor T\n";
constexpr std::string_view DEVICE_LABEL = "Trezor T · 73c5da0a";
// The published first BIP84 receive address of the test phrase.
constexpr std::string_view FIRST_ADDRESS = "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu";
constexpr std::uint64_t FUNDS_SAT = 500'000;
constexpr std::uint64_t PAID_SAT = 200'000;
constexpr std::string_view PAID_BTC = "0.002";
constexpr auto JOB_LIMIT = 120s;

// The device's first receive script, derived as the seed's own wallet
// derives it: the same phrase, BIP84, account 0.
btc::Script device_first_receive_script() {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir.path() / "seed.orvane", "derivation only password", testing::TEST_PHRASE, 20);
    EXPECT_TRUE(session) << (session ? "" : session.error().text());
    if (!session) return {};
    auto script = session->wallet().peek_address(wallet::KeychainKind::External, 0);
    EXPECT_TRUE(script);
    return script ? *script : btc::Script{};
}

class HardwareJourney : public ::testing::TestWithParam<Language> {};

TEST_P(HardwareJourney, DeviceFoundWalletCreatedPaidAndAPaymentSignedOnTheDevice) {
    const Language& language = GetParam();
    set_ui_language(language.flag);
    const btc::Script script = device_first_receive_script();
    auto address = btc::Address::from_script(script, btc::Network::bitcoin);
    ASSERT_TRUE(address);
    ASSERT_EQ(address->to_string(), FIRST_ADDRESS);

    auto made = UserDesktop::start({.lang = language.locale,
                                    .name = std::string("hardware-") + language.tag,
                                    .screenshot_dir = ORVANE_SCREENSHOT_DIR});
    ASSERT_TRUE(made) << made.error().text();
    UserDesktop& d = **made;
    test::MiniChain& chain = d.network().chain();
    chain.set_fee_estimate(2, 0.00004);
    chain.set_fee_estimate(6, 0.00002);
    chain.set_fee_estimate(12, 0.00001);
    d.connect_devices(std::string(DEVICE_LINE));
    ASSERT_OK(d.start_program(language.locale));

    // Entry: the hardware mode, the device found and its key read.
    ASSERT_OK(d.click("selectable", tr("Ledger / Trezor")));
    ASSERT_OK(d.click("button", tr("Найти подключённое устройство")));
    auto chooser = d.wait_for("combo-box", tr("Устройство"));
    ASSERT_TRUE(chooser) << chooser.error().text();
    EXPECT_EQ(chooser->text, DEVICE_LABEL);
    ASSERT_OK(d.click("button", tr("Подключить и сверить отпечаток")));
    auto confirmed = d.wait_for("label", tr("ПУБЛИЧНЫЙ КЛЮЧ ПОЛУЧЕН"), JOB_LIMIT);
    ASSERT_TRUE(confirmed) << confirmed.error().text();

    // The file: its password twice, its place picked in the file chooser.
    ASSERT_OK(d.fill_field(tr("Пароль для зашифрованного файла · от 12 символов"), PASSWORD));
    ASSERT_OK(d.fill_field(tr("Повторите пароль"), PASSWORD));
    const std::filesystem::path wallet = d.home() / "hardware.orvane";
    ASSERT_OK(d.answer_file_dialogs({"pick:" + wallet.string()}));
    reach_and_click(d, "button", tr("Изменить расположение…"));
    auto path_shown = d.wait_for("text-edit", wallet.string());
    ASSERT_TRUE(path_shown) << path_shown.error().text();
    ASSERT_OK(d.screenshot("confirmed"));
    reach_and_click(d, "button", tr("Создать watch-only кошелёк"));

    // Overview, and the device's first address to receive at.
    auto overview = d.wait_for("label", tr("Обзор кошелька"), JOB_LIMIT);
    ASSERT_TRUE(overview) << overview.error().text();
    EXPECT_TRUE(std::filesystem::exists(wallet));
    ASSERT_OK(d.wait_for("button", "●  " + tr("Синхронизирован"), JOB_LIMIT));
    ASSERT_OK(d.click("button", tr("Получить")));
    auto receive = d.wait_for("", FIRST_ADDRESS);
    ASSERT_TRUE(receive) << receive.error().text();
    ASSERT_OK(d.screenshot("receive"));

    // The chain pays it; a refresh shows the exact balance.
    chain.fund(script, FUNDS_SAT);
    chain.mine();
    ASSERT_OK(d.click("button", tr("Обзор")));
    ASSERT_OK(d.click("button", tr("Обновить баланс"), JOB_LIMIT));
    auto balance = d.wait_for("label", btc_amount_text(FUNDS_SAT), JOB_LIMIT);
    ASSERT_TRUE(balance) << balance.error().text();
    EXPECT_OK(d.wait_for("label", tr("Подтверждено: ") + btc_amount_text(FUNDS_SAT) + " BTC"));
    ASSERT_OK(d.screenshot("funded"));

    // A payment reviewed and signed on the device.
    ASSERT_OK(d.click("button", tr("Отправить")));
    ASSERT_OK(d.fill_field(tr("Адрес получателя или bitcoin: ссылка"), FOREIGN_ADDRESS));
    ASSERT_OK(d.wait_for("text-edit", FOREIGN_ADDRESS));
    ASSERT_OK(d.fill_field(tr("Сумма"), PAID_BTC));
    ASSERT_OK(d.wait_for("text-edit", PAID_BTC));
    ASSERT_OK(d.click("button", tr("Продолжить к проверке")));
    auto review = d.wait_for("label", tr("ПРОВЕРКА ПЕРЕВОДА"), JOB_LIMIT);
    ASSERT_TRUE(review) << review.error().text();
    EXPECT_OK(d.wait_for("label", btc_amount_text(PAID_SAT) + " BTC"));
    std::optional<std::uint64_t> fee = shown_fee(d.frame());
    ASSERT_TRUE(fee) << "no fee on the review:" << testing::describe_frame(d.frame());
    reach_and_click(d, "checkbox", tr("Адрес, сумма и комиссия проверены"));
    ASSERT_OK(d.screenshot("review"));
    reach_and_click(d, "button", tr("Подтвердить на устройстве и отправить"));

    // Published: the chain's mempool holds it and Activity lists it.
    auto published = d.wait_for("label", tr("История операций"), JOB_LIMIT);
    ASSERT_TRUE(published) << published.error().text();
    std::optional<btc::Hash256> txid;
    for (const test::HistoryItem& item : chain.history(test::script_hash(script)))
        if (item.height <= 0) txid = item.txid;
    ASSERT_TRUE(txid) << "the chain's mempool has no spend of the device's coins";
    EXPECT_TRUE(chain.in_mempool(*txid));
    const std::string txid_hex = txid_text(*txid);
    EXPECT_OK(d.wait_for("label", tr("Перевод опубликован: " + txid_hex)));
    EXPECT_OK(d.wait_for("label", shorten_middle(txid_hex)));  // Activity lists the payment
    auto row = d.wait_for("label", signed_amount_text(-static_cast<std::int64_t>(PAID_SAT + *fee), false));
    EXPECT_TRUE(row) << row.error().text();
    ASSERT_OK(d.screenshot("published"));

    // Nothing lost: the file opens with its password, a watch-only wallet
    // of this device with nothing queued.
    ASSERT_TRUE(d.close_program().has_value());
    auto session = open_wallet_file(wallet, PASSWORD);
    ASSERT_TRUE(session) << session.error().text();
    EXPECT_TRUE(session->vault.mnemonic.empty());
    EXPECT_EQ(session->vault.hardware_type, "trezor");
    EXPECT_EQ(session->vault.hardware_fingerprint, "73c5da0a");
    EXPECT_TRUE(session->vault.pending.empty());
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, HardwareJourney, ::testing::Values(RUSSIAN, ENGLISH), language_name);

}  // namespace
}  // namespace orvane
