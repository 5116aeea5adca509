#include "core/hwi.hpp"
#include "electrum_server/mini_chain.hpp"
#include "payment_fixture.hpp"

namespace orvane {
namespace {

using testing::file_bytes;
using testing::FOREIGN_ADDRESS;
using testing::script_of;

constexpr std::string_view DEVICE_SIGNING_FAILED = "Устройство вернуло неполную подпись. Средства не отправлены.";
constexpr std::string_view SEED_SIGNING_FAILED = "Не удалось завершить подпись";
constexpr std::string_view DEVICE_CHANGED_TRANSACTION = "HWI изменил неподписанную транзакцию. Отправка остановлена.";

// Payments signed by a device that misbehaves, and by our own signer: only
// the reviewed transaction, each input signed over all of it by its own
// key, may be queued, saved or broadcast.
class PaymentSignatures : public testing::PaymentTest {
protected:
    PreparedPayment payment(WalletSession& session, std::uint64_t amount = 50'000) {
        auto prepared = prepare_payment(session, FOREIGN_ADDRESS, amount, 4);
        if (!prepared) throw std::runtime_error(prepared.error().text());
        return std::move(*prepared);
    }
    std::uint64_t broadcasts() { return network_.service(0).calls("blockchain.transaction.broadcast"); }
    void device_mode(const char* mode) {
        ::setenv("ORVANE_FAKE_HWI_FAULT_COMMAND", "signtx", 1);
        ::setenv("ORVANE_FAKE_HWI_MODE", mode, 1);
    }

    // The payment fails with `message` and leaves no trace: nothing queued in
    // memory, the wallet file byte for byte as it was, nothing broadcast.
    void expect_refused(WalletSession& session, const PreparedPayment& prepared, std::string_view message) {
        const std::string before = file_bytes(wallet_path());
        const std::uint64_t broadcast_before = broadcasts();
        auto sent = sign_and_publish(session, prepared);
        ASSERT_FALSE(sent.has_value()) << "published " << *sent;
        EXPECT_EQ(sent.error().text(), message);
        EXPECT_TRUE(session.vault.pending.empty());
        EXPECT_TRUE(file_bytes(wallet_path()) == before) << "the wallet file changed";
        EXPECT_EQ(broadcasts(), broadcast_before);
    }

    // Pays the wallet's first receive address from one transaction with
    // `outputs` outputs, the others to a foreign script, and synchronises.
    void fund_from_wide_parent(WalletSession& session, std::uint64_t value, std::size_t outputs) {
        const btc::Hash256 faucet = network_.chain().fund(test::MiniChain::FAUCET_SCRIPT, value + 10'000);
        network_.chain().mine();
        btc::Transaction parent;
        parent.input.push_back(btc::TxIn{{faucet, 0}, {}, 0xFFFFFFFD, {}});
        auto script = session.wallet().peek_address(wallet::KeychainKind::External, 0);
        ASSERT_TRUE(script.has_value());
        parent.output.push_back(btc::TxOut{value, *script});
        for (std::size_t i = 1; i < outputs; ++i) parent.output.push_back(btc::TxOut{1, script_of(FOREIGN_ADDRESS)});
        auto accepted = network_.chain().broadcast(btc::encode_transaction(parent));
        ASSERT_TRUE(accepted.has_value()) << accepted.error().text();
        network_.chain().mine();
        auto synced = sync_wallet(session);
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
    }

    // The arguments of the last hwi run.
    std::vector<std::string> last_hwi_run() const {
        std::string log = file_bytes(dir_ / "argv.log");
        std::vector<std::string> run;
        for (std::size_t at = 0; at < log.size();) {
            std::size_t end = log.find('\0', at);
            std::size_t count = std::stoul(log.substr(at, end - at));
            at = end + 1;
            run.clear();
            for (std::size_t i = 0; i < count; ++i) {
                end = log.find('\0', at);
                run.push_back(log.substr(at, end - at));
                at = end + 1;
            }
        }
        return run;
    }
};

TEST_F(PaymentSignatures, DeviceSignaturesThatDoNotCoverTheReviewedPaymentAreRefused) {
    WalletSession session = hardware_wallet();
    fund(session, {300'000, 200'000});
    const PreparedPayment prepared = payment(session, 400'000);  // both coins, so two inputs
    ASSERT_EQ(prepared.psbt.inputs.size(), 2u);
    const std::pair<const char*, std::string_view> cases[] = {
        // Partial signatures, finalised by the wallet, that commit to less
        // than the whole transaction: anyone could change what they leave open.
        {"sighash-none", DEVICE_SIGNING_FAILED},
        {"sighash-single-acp", DEVICE_SIGNING_FAILED},
        {"sighash-all-acp", DEVICE_SIGNING_FAILED},
        // Handed back already final, with witnesses the wallet never checked.
        {"final-wrong-key", DEVICE_SIGNING_FAILED},
        {"final-extra-item", DEVICE_SIGNING_FAILED},
        {"final-garbage", DEVICE_SIGNING_FAILED},
        {"final-high-s", DEVICE_SIGNING_FAILED},
        {"final-script-sig", DEVICE_SIGNING_FAILED},
        // Another payment, signed or not.
        {"altered", DEVICE_CHANGED_TRANSACTION},
        {"altered-signed", DEVICE_CHANGED_TRANSACTION},
    };
    for (const auto& [mode, message] : cases) {
        SCOPED_TRACE(mode);
        device_mode(mode);
        expect_refused(session, prepared, message);
    }

    // Read back with the session's key, the file still queues nothing.
    auto saved = testing::saved_vault(session);
    ASSERT_TRUE(saved.has_value()) << saved.error().text();
    EXPECT_TRUE(saved->pending.empty());

    // A device that finalises the very payment properly is taken at its word.
    device_mode("final-valid");
    auto sent = sign_and_publish(session, prepared);
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    published(*sent);
}

// Our own signer goes through the same check: a payment whose reviewed PSBT
// does not derive the key that signs an input is not sent, although the
// engine, which finds its keys by script, signs and finalises it.
TEST_F(PaymentSignatures, SeedSignaturesAreCheckedAgainstTheReviewedDerivations) {
    WalletSession session = seed_wallet();
    fund(session, {500'000});
    PreparedPayment prepared = payment(session);
    PreparedPayment underived = prepared;
    for (auto& input : underived.psbt.inputs) input.bip32_derivation.clear();
    expect_refused(session, underived, SEED_SIGNING_FAILED);

    auto sent = sign_and_publish(session, prepared);
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    published(*sent);
}

// A coin from a transaction with 4,000 outputs: the PSBT carries that whole
// transaction, far beyond what one argument of a command line may hold, so
// the device gets it on its standard input, and the payment goes through.
TEST_F(PaymentSignatures, PaymentFromAParentOfFourThousandOutputsSignsOnTheDevice) {
    WalletSession session = hardware_wallet();
    fund_from_wide_parent(session, 600'000, 4000);
    const PreparedPayment prepared = payment(session, 100'000);
    const std::string encoded = btc::psbt_to_base64(prepared.psbt);
    ASSERT_GT(encoded.size(), HWI_MAX_ARGUMENT_BYTES);

    // Hostile over that road too.
    device_mode("sighash-none");
    expect_refused(session, prepared, DEVICE_SIGNING_FAILED);
    device_mode("final-garbage");
    expect_refused(session, prepared, DEVICE_SIGNING_FAILED);
    ::unsetenv("ORVANE_FAKE_HWI_MODE");
    ::unsetenv("ORVANE_FAKE_HWI_FAULT_COMMAND");

    auto sent = sign_and_publish(session, prepared);
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    const std::vector<std::string> command = {"--stdin", "--chain", "main",   "-t",   "ledger",
                                              "-d",      "usb:1-2", "signtx", encoded};
    EXPECT_TRUE(last_hwi_run() == command) << "the device saw other arguments";
    btc::Transaction tx = published(*sent);
    ASSERT_EQ(tx.input.size(), 1u);
    EXPECT_TRUE(session.vault.pending.empty());
    EXPECT_TRUE(testing::saved_queue(session).empty());
}

}  // namespace
}  // namespace orvane
