#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/hwi.hpp"
#include "fake_hwi_fixture.hpp"
#include "orvane/btc/base64.hpp"
#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/psbt.hpp"

namespace orvane {
namespace {

constexpr const char* TEST_PHRASE =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* DID_NOT_SIGN = "Устройство не подписало перевод. Проверьте его экран и подтвердите операцию.";

const btc::ExtendedPrivKey& test_master() {
    static const btc::ExtendedPrivKey master = [] {
        auto seed = btc::Mnemonic::parse(TEST_PHRASE)->to_seed("");
        return std::move(*btc::ExtendedPrivKey::from_seed(seed->bytes(), btc::Network::bitcoin));
    }();
    return master;
}

// A payment from two receive addresses of the test phrase, as the wallet
// prepares it: previous transaction, spent output and key origin on each input.
// `padding` bytes of an unrelated output script make the previous transaction
// as large as a test needs.
btc::Psbt test_payment(std::size_t padding = 0) {
    const btc::ExtendedPrivKey& master = test_master();
    std::vector<std::uint32_t> paths[2] = {{84 | btc::HARDENED, btc::HARDENED, btc::HARDENED, 0, 0},
                                           {84 | btc::HARDENED, btc::HARDENED, btc::HARDENED, 0, 1}};
    btc::Transaction previous;
    previous.input.push_back(btc::TxIn{{btc::Hash256{{0x11}}, 3}, {}, 0xFFFFFFFF, {}});
    std::vector<btc::PublicKey> keys;
    for (const auto& path : paths) {
        keys.push_back(master.derive_path(path)->public_key());
        previous.output.push_back(btc::TxOut{60'000, btc::p2wpkh_script(keys.back())});
    }
    if (padding > 0) previous.output.push_back(btc::TxOut{0, btc::Script(padding, 0x6a)});

    btc::Transaction payment;
    payment.lock_time = 840'000;
    for (std::uint32_t vout = 0; vout < 2; ++vout) {
        payment.input.push_back(btc::TxIn{{btc::txid(previous), vout}, {}, 0xFFFFFFFD, {}});
    }
    payment.output.push_back(btc::TxOut{100'000, btc::Script(22, 0x00)});
    payment.output.front().script_pubkey[1] = 0x14;
    payment.output.push_back(btc::TxOut{19'000, btc::p2wpkh_script(keys[0])});

    btc::Psbt psbt = *btc::psbt_from_unsigned_tx(payment);
    for (std::size_t i = 0; i < 2; ++i) {
        psbt.inputs[i].non_witness_utxo = previous;
        psbt.inputs[i].witness_utxo = previous.output[i];
        btc::Bytes key(keys[i].bytes().begin(), keys[i].bytes().end());
        psbt.inputs[i].bip32_derivation[key] = btc::KeySource{master.fingerprint(), paths[i]};
    }
    return psbt;
}

// A payment whose PSBT is exactly `size` characters of Base64 (a multiple of 4).
btc::Psbt payment_of_base64_size(std::size_t size) {
    // Each byte of padding sits in the previous transaction of both inputs.
    const std::size_t bare = btc::psbt_to_base64(test_payment(300)).size();
    const std::size_t estimate = 300 + (size > bare ? (size - bare) * 3 / 8 : 0);
    for (std::size_t padding = estimate > 40 ? estimate - 40 : 0; padding < estimate + 40; ++padding) {
        btc::Psbt psbt = test_payment(padding);
        if (btc::psbt_to_base64(psbt).size() == size) return psbt;
    }
    ADD_FAILURE() << "no padding gives " << size << " characters";
    return test_payment();
}

// The signed PSBT is the payment with a valid signature on every input.
void expect_signed(const btc::Psbt& sent, btc::Psbt returned) {
    EXPECT_EQ(returned.unsigned_tx, sent.unsigned_tx);
    for (std::size_t i = 0; i < returned.inputs.size(); ++i) {
        auto finalized = btc::finalize_p2wpkh_input(returned, i);
        EXPECT_TRUE(finalized.has_value()) << finalized.error().text();
    }
}

class HwiSign : public testing::FakeHwiTest {
protected:
    void SetUp() override {
        FakeHwiTest::SetUp();
        devices({"ledger\tother\t00000000", "trezor\ttrezor one\t73c5da0a", "ledger\tusb 2;$(x)\t73c5da0a"});
    }
};

TEST_F(HwiSign, DeviceSignsEveryInputOfThePayment) {
    btc::Psbt payment = test_payment();
    auto signed_psbt = hwi_sign_psbt("ledger", "73C5DA0A", payment);
    ASSERT_TRUE(signed_psbt.has_value()) << signed_psbt.error().text();

    auto log = runs();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], std::vector<std::string>{"enumerate"});
    EXPECT_EQ(log[1], (std::vector<std::string>{"--chain", "main", "-t", "ledger", "-d", "usb 2;$(x)", "signtx",
                                                btc::psbt_to_base64(payment)}));

    // What came back is a real signature of each input: finalising checks it
    // against the spent key and the BIP 143 digest.
    btc::Psbt psbt = *signed_psbt;
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        ASSERT_EQ(psbt.inputs[i].partial_sigs.size(), 1u);
        const btc::Bytes& signature = psbt.inputs[i].partial_sigs.begin()->second;
        EXPECT_EQ(signature[3], 0x20) << "R not low";
        EXPECT_EQ(signature.back(), 0x01);
        auto finalized = btc::finalize_p2wpkh_input(psbt, i);
        ASSERT_TRUE(finalized.has_value()) << finalized.error().text();
    }
    auto transaction = btc::extract_transaction(psbt);
    ASSERT_TRUE(transaction.has_value()) << transaction.error().text();
    EXPECT_EQ(btc::txid(*transaction), btc::txid(payment.unsigned_tx));
}

TEST_F(HwiSign, DeviceFoundByUpperCaseFingerprint) {
    mode("upper-fingerprint");
    only_for("enumerate");
    auto signed_psbt = hwi_sign_psbt("trezor", "73c5da0a", test_payment());
    ASSERT_TRUE(signed_psbt.has_value()) << signed_psbt.error().text();
    EXPECT_EQ(runs().back()[5], "trezor one");
}

TEST_F(HwiSign, NoMatchingDeviceStopsBeforeSigning) {
    for (const char* type : {"Ledger", "trezor_t", "coldcard"}) {
        auto signed_psbt = hwi_sign_psbt(type, "73c5da0a", test_payment());
        ASSERT_FALSE(signed_psbt.has_value());
        EXPECT_EQ(signed_psbt.error().text(), "Не найдено подключённое устройство с сохранённым отпечатком");
    }
    auto other = hwi_sign_psbt("ledger", "73c5da0b", test_payment());
    ASSERT_FALSE(other.has_value());
    for (const auto& run : runs()) EXPECT_EQ(run, std::vector<std::string>{"enumerate"});
}

TEST_F(HwiSign, DeviceListErrorsComeFirst) {
    mode("error");
    only_for("enumerate");
    auto signed_psbt = hwi_sign_psbt("ledger", "73c5da0a", test_payment());
    ASSERT_FALSE(signed_psbt.has_value());
    EXPECT_EQ(signed_psbt.error().text(), "HWI: Device is locked; enter the PIN first");
    EXPECT_EQ(runs().size(), 1u);
}

TEST_F(HwiSign, RepliesThatAreNoSignature) {
    struct Case {
        const char* mode;
        std::string reply;
        std::string message;
    };
    std::vector<Case> cases = {
        {"unsigned", "", DID_NOT_SIGN},
        {"signed-text", "", DID_NOT_SIGN},
        {"", R"({"psbt": "cHNidP8=", "signed": 1})", DID_NOT_SIGN},
        {"", R"({"psbt": "cHNidP8="})", DID_NOT_SIGN},
        {"", R"([true])", DID_NOT_SIGN},
        {"", R"({"signed": false, "signed": true, "psbt": "cHNidP8="})", "HWI вернул некорректный ответ"},
        {"no-psbt", "", "HWI не вернул подписанный PSBT"},
        {"", R"({"signed": true, "psbt": null})", "HWI не вернул подписанный PSBT"},
        {"bad-base64", "", "HWI вернул некорректный PSBT"},
        {"", R"({"signed": true, "psbt": "cHNidP9="})", "HWI вернул некорректный PSBT"},
        {"bad-psbt", "", "Не удалось разобрать подписанный PSBT"},
        {"altered", "", "HWI изменил неподписанную транзакцию. Отправка остановлена."},
        {"error", "", "HWI: Device is locked; enter the PIN first"},
        {"error-exit", "", "HWI завершился с ошибкой. Проверьте подключение и состояние устройства."},
        {"huge", "", "HWI вернул некорректный ответ"},
        {"deep", "", "HWI вернул некорректный ответ"},
        {"binary", "", "HWI вернул некорректный ответ"},
    };
    only_for("signtx");
    for (const Case& c : cases) {
        ::unsetenv("ORVANE_FAKE_HWI_REPLY");
        mode(c.mode);
        if (!c.reply.empty()) reply(c.reply);
        auto signed_psbt = hwi_sign_psbt("ledger", "73c5da0a", test_payment());
        ASSERT_FALSE(signed_psbt.has_value()) << c.mode << c.reply;
        EXPECT_EQ(signed_psbt.error().message(), c.message) << c.mode << c.reply << ": " << signed_psbt.error().text();
    }
}

TEST_F(HwiSign, AnotherTransactionWithTheSameShapeIsRefused) {
    // A device that signs a different payment of its own: valid PSBT, valid
    // signatures, but not what was sent.
    btc::Psbt sent = test_payment();
    btc::Psbt other = sent;
    other.unsigned_tx.output[1].value -= 1;
    reply("{\"signed\": true, \"psbt\": \"" + btc::psbt_to_base64(other) + "\"}");
    only_for("signtx");
    auto signed_psbt = hwi_sign_psbt("ledger", "73c5da0a", sent);
    ASSERT_FALSE(signed_psbt.has_value());
    EXPECT_EQ(signed_psbt.error().text(), "HWI изменил неподписанную транзакцию. Отправка остановлена.");

    // The same PSBT handed back unsigned passes this check; whether it is
    // signed is for the finalising step to find out.
    reply("{\"signed\": true, \"psbt\": \"" + btc::psbt_to_base64(sent) + "\"}");
    auto unchanged = hwi_sign_psbt("ledger", "73c5da0a", sent);
    ASSERT_TRUE(unchanged.has_value()) << unchanged.error().text();
    EXPECT_EQ(*unchanged, sent);
}

// The kernel refuses a single argument of 128 KiB or more: a PSBT of that
// size goes to the tool's standard input with the rest of its arguments, one
// per line; a smaller one keeps the command line.
TEST_F(HwiSign, PsbtTooLongForOneArgumentTravelsOnStandardInput) {
    for (std::size_t size : {HWI_MAX_ARGUMENT_BYTES - 4, HWI_MAX_ARGUMENT_BYTES, 3 * HWI_MAX_ARGUMENT_BYTES}) {
        SCOPED_TRACE(size);
        std::filesystem::remove(dir_ / "argv.log");
        btc::Psbt payment = payment_of_base64_size(size);
        const std::string encoded = btc::psbt_to_base64(payment);
        auto signed_psbt = hwi_sign_psbt("ledger", "73c5da0a", payment);
        ASSERT_TRUE(signed_psbt.has_value()) << signed_psbt.error().text();
        expect_signed(payment, *signed_psbt);

        std::vector<std::string> command = {"--chain", "main", "-t", "ledger", "-d", "usb 2;$(x)", "signtx", encoded};
        if (size >= HWI_MAX_ARGUMENT_BYTES) command.insert(command.begin(), "--stdin");
        auto log = runs();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], std::vector<std::string>{"enumerate"});
        EXPECT_TRUE(log[1] == command) << "the tool saw other arguments";
    }
}

TEST_F(HwiSign, StandardInputKeepsEveryByteOfTheArguments) {
    const std::string path = "a 'b' \"c\" \\d $e `f` ;|&*? ''";
    devices({"ledger\t" + path + "\t73c5da0a"});
    btc::Psbt payment = test_payment(200'000);
    auto signed_psbt = hwi_sign_psbt("ledger", "73c5da0a", payment);
    ASSERT_TRUE(signed_psbt.has_value()) << signed_psbt.error().text();
    expect_signed(payment, *signed_psbt);
    auto log = runs();
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(log[1].size(), 9u);
    EXPECT_EQ(log[1][6], path);
}

TEST_F(HwiSign, ArgumentWithALineBreakCannotGoOnStandardInput) {
    only_for("enumerate");
    reply(R"([{"type": "ledger", "path": "usb\n--chain test", "fingerprint": "73c5da0a"}])");
    auto signed_psbt = hwi_sign_psbt("ledger", "73c5da0a", test_payment(200'000));
    ASSERT_FALSE(signed_psbt.has_value());
    EXPECT_EQ(signed_psbt.error().text(), "HWI не удалось запустить: an argument holds a line break or a NUL byte");
    EXPECT_EQ(runs().size(), 1u);
}

// The device list inside a signature has its time limit too; the signature
// itself is never started when the list does not come.
TEST_F(HwiSign, DeviceListThatNeverComesEndsTheSignature) {
    mode("hang");
    only_for("enumerate");
    auto signed_psbt = hwi_sign_psbt("ledger", "73c5da0a", test_payment(), std::chrono::milliseconds(300));
    ASSERT_FALSE(signed_psbt.has_value());
    EXPECT_EQ(signed_psbt.error().text(), "HWI не ответил за 20 с. Проверьте подключение и состояние устройства.");
    // On a loaded machine the tool may be killed before it logged its run.
    for (const auto& run : runs()) EXPECT_EQ(run, std::vector<std::string>{"enumerate"});
}

}  // namespace
}  // namespace orvane
