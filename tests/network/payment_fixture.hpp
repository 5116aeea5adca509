#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/creation.hpp"
#include "core/hwi.hpp"
#include "core/payments.hpp"
#include "core/publish.hpp"
#include "core/session.hpp"
#include "core/sync.hpp"
#include "core/vault_json.hpp"
#include "core/wallet_file.hpp"
#include "orvane/btc/address.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/sighash.hpp"
#include "temp_dir.hpp"
#include "test_network.hpp"
#include "test_seed.hpp"

namespace orvane::testing {

using testing::TEST_PHRASE;
inline constexpr std::string_view TEST_PASSWORD = "payment test password";
inline constexpr std::string_view TEST_FINGERPRINT = "73c5da0a";  // the phrase's master key
// The same program as FOREIGN_ADDRESS (test_seed.hpp), on testnet.
inline constexpr std::string_view TESTNET_ADDRESS = "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx";
inline constexpr std::string_view REFUSED_PREFIX =
    "Отправка не подтверждена сервером. Транзакция сохранена; синхронизируйте кошелёк перед повторной отправкой.";
inline constexpr std::string_view NO_NETWORK =
    "Нет доступа к сети Bitcoin. Проверьте интернет; кошелёк повторит подключение автоматически.";

inline btc::Script script_of(std::string_view address) { return btc::Address::parse(address)->script_pubkey(); }

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Vault as the wallet file holds it now, read with the session's key
// (no password derivation, no lock: the file may be another process's).
[[nodiscard]] inline Result<Vault> saved_vault(const WalletSession& session) {
    auto file = read_wallet_file_limited(session.wallet_path);
    if (!file) return fail(file.error());
    if (auto header = check_wallet_file_header(*file); !header) return fail(header.error());
    auto plaintext = decrypt_wallet_file(*file, session.file_key);
    if (!plaintext) return fail(plaintext.error());
    return vault_from_json(plaintext->bytes());
}

inline std::vector<std::string> txids_of(const std::vector<btc::Transaction>& transactions) {
    std::vector<std::string> ids;
    for (const auto& tx : transactions) ids.push_back(txid_text(btc::txid(tx)));
    return ids;
}

// The txids queued in the wallet file.
inline std::vector<std::string> saved_queue(const WalletSession& session) {
    auto vault = saved_vault(session);
    if (!vault) {
        ADD_FAILURE() << "the wallet file does not read: " << vault.error().text();
        return {};
    }
    return txids_of(vault->pending);
}

// Checks, apart from the test server, that every input of a transaction the
// chain holds carries a valid BIP 143 signature (SIGHASH_ALL) by the key the
// spent P2WPKH output pays to.
inline void expect_signatures_verify(const test::MiniChain& chain, const btc::Transaction& tx) {
    const btc::SegwitV0Sighasher hasher(tx);
    for (std::size_t i = 0; i < tx.input.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const btc::TxIn& input = tx.input[i];
        auto previous_bytes = chain.transaction(input.previous_output.txid);
        ASSERT_TRUE(previous_bytes.has_value());
        auto previous = btc::decode_transaction(*previous_bytes);
        ASSERT_TRUE(previous.has_value());
        ASSERT_LT(input.previous_output.vout, previous->output.size());
        const btc::TxOut& spent = previous->output[input.previous_output.vout];
        ASSERT_TRUE(btc::is_p2wpkh(spent.script_pubkey));
        EXPECT_TRUE(input.script_sig.empty());
        ASSERT_EQ(input.witness.size(), 2u);
        const btc::Bytes& signature = input.witness[0];
        const btc::Bytes& key = input.witness[1];
        ASSERT_EQ(key.size(), 33u);
        ASSERT_GE(signature.size(), 9u);
        btc::Hash160 key_hash = btc::hash160(key);
        ASSERT_TRUE(std::equal(key_hash.bytes.begin(), key_hash.bytes.end(), spent.script_pubkey.begin() + 2));
        EXPECT_EQ(signature.back(), btc::SIGHASH_ALL);
        auto digest = hasher.p2wpkh_sighash(i, key_hash, spent.value, btc::SIGHASH_ALL);
        ASSERT_TRUE(digest.has_value());
        EXPECT_TRUE(btc::ecdsa_verify(btc::ByteSpan(signature).first(signature.size() - 1), digest->bytes, key));
    }
}

// Holds the process's file-size limit low while it lives, so that a save
// fails on its write (permissions would not stop root).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// Each case: three local servers over one test chain, a wallet folder, and
// the fake hwi on PATH with one Ledger of the test phrase connected.
class PaymentTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t DEPTH = 20;  // the smallest recovery depth keeps scans short

    void SetUp() override {
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        for (const char* name : {"ORVANE_FAKE_HWI_MODE", "ORVANE_FAKE_HWI_REPLY", "ORVANE_FAKE_HWI_FAULT_COMMAND"})
            ::unsetenv(name);
        ::setenv("PATH", ORVANE_FAKE_HWI_DIR, 1);
        std::ofstream(dir_ / "devices", std::ios::binary) << "ledger\tusb:1-2\t" << TEST_FINGERPRINT << "\tnanos\n";
        ::setenv("ORVANE_FAKE_HWI_DEVICES", (dir_ / "devices").c_str(), 1);
        ::setenv("ORVANE_FAKE_HWI_ARGV_LOG", (dir_ / "argv.log").c_str(), 1);
    }
    void TearDown() override {
        if (saved_path_) ::setenv("PATH", saved_path_->c_str(), 1);
        for (const char* name : {"ORVANE_FAKE_HWI_DEVICES", "ORVANE_FAKE_HWI_ARGV_LOG"}) ::unsetenv(name);
    }

    std::filesystem::path wallet_path() const { return dir_ / "w.orvane"; }

    WalletSession seed_wallet() {
        auto session = create_seed_wallet(wallet_path(), TEST_PASSWORD, TEST_PHRASE, DEPTH);
        if (!session) throw std::runtime_error(session.error().text());
        return std::move(*session);
    }

    // The road of the onboarding: the device list, the account key, the file.
    WalletSession hardware_wallet() {
        auto devices = hwi_enumerate();
        if (!devices || devices->size() != 1) throw std::runtime_error("the fake device is not listed");
        auto account = hwi_get_account_xpub(devices->front());
        if (!account) throw std::runtime_error(account.error().text());
        auto session = create_hardware_wallet(wallet_path(), TEST_PASSWORD, *account, DEPTH);
        if (!session) throw std::runtime_error(session.error().text());
        return std::move(*session);
    }

    // Pays each value to the next receive address (indices 0, 1, ...), mines
    // them into one block and synchronises the wallet.
    void fund(WalletSession& session, const std::vector<std::uint64_t>& values) {
        for (std::uint64_t value : values) {
            auto script = session.wallet().peek_address(wallet::KeychainKind::External, next_funded_++);
            ASSERT_TRUE(script.has_value());
            network_.chain().fund(*script, value);
        }
        network_.chain().mine();
        auto synced = sync_wallet(session);
        ASSERT_TRUE(synced.has_value()) << synced.error().text();
    }

    // The transaction the chain now holds under this txid, with its
    // signatures checked independently.
    btc::Transaction published(const std::string& txid) {
        auto id = btc::Hash256::from_display_hex(txid);
        EXPECT_TRUE(id.has_value());
        if (!id) return {};
        auto bytes = network_.chain().transaction(*id);
        EXPECT_TRUE(bytes.has_value()) << "the chain does not hold " << txid;
        if (!bytes) return {};
        auto tx = btc::decode_transaction(*bytes);
        EXPECT_TRUE(tx.has_value());
        if (!tx) return {};
        EXPECT_EQ(btc::txid(*tx), *id);
        expect_signatures_verify(network_.chain(), *tx);
        return *tx;
    }

    std::uint64_t connections() {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < 3; ++i) total += network_.server(i).connections();
        return total;
    }
    void broadcast_fault(test::BroadcastFault fault) {
        network_.on_all([fault](auto& faults) { faults.broadcast = fault; });
    }
    // Requests the hwi tool was started with so far.
    std::size_t hwi_runs() const {
        std::string log = file_bytes(dir_ / "argv.log");
        std::size_t runs = 0;
        for (std::size_t at = 0; at < log.size();) {
            std::size_t end = log.find('\0', at);
            std::size_t count = std::stoul(log.substr(at, end - at));
            at = end + 1;
            for (std::size_t i = 0; i < count; ++i) at = log.find('\0', at) + 1;
            ++runs;
        }
        return runs;
    }

    TempDir dir_;
    // Long enough that no request of a loaded machine times out by accident.
    TestNetwork network_{std::chrono::milliseconds(10000)};

private:
    std::optional<std::string> saved_path_;
    std::uint32_t next_funded_ = 0;
};

}  // namespace orvane::testing
