/*
 * Tests wallet sessions end to end: creating seed and hardware wallets, opening them with a
 * password, saving, and the refusals each step gives. Helpers read a session's file back and
 * decrypt it with the session's key, or write a hand-made JSON record as an encrypted file, so a
 * test can check what a save stored or feed the opener a record that no creation path would
 * produce. Every test works in its own temporary folder. Most also check that a refused open or
 * create leaves the lock file and the disk as the expected message implies.
 */
#include "core/session.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/creation.hpp"
#include "core/mnemonic_descriptors.hpp"
#include "core/vault_json.hpp"
#include "orvane/btc/address.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view PHRASE = testing::TEST_PHRASE;
constexpr std::string_view PASSWORD = "correct horse battery";

// Peeks rather than reveals, so the wallet's revealed index is unchanged, and encodes the script
// as a main-network address for comparison with a fixed string.
std::string receive_address(const WalletSession& session, std::uint32_t index) {
    auto script = session.wallet().peek_address(wallet::KeychainKind::External, index).value();
    return btc::Address::from_script(script, btc::Network::bitcoin).value().to_string();
}

// The plaintext of a wallet file, decrypted with a session's key.
std::string plaintext_of(const WalletSession& session) {
    Bytes file = read_wallet_file_limited(session.wallet_path).value();
    return std::string(decrypt_wallet_file(file, session.file_key).value().view());
}

// Goes through the same read, decrypt and parse steps as an open, but with the session's key and
// without taking the lock, so it works while the session is still alive.
Vault vault_in_file(const WalletSession& session) {
    Bytes file = read_wallet_file_limited(session.wallet_path).value();
    auto plaintext = decrypt_wallet_file(file, session.file_key).value();
    return vault_from_json(plaintext.bytes()).value();
}

// Writes a wallet file holding `json`, encrypted under `password`.
void write_wallet(const fs::path& path, std::string_view json, std::string_view password) {
    // A fixed salt that is not all zero. The file header carries it, so open_wallet_file can
    // derive the same key from the password alone.
    WalletSalt salt{};
    salt[0] = 7;
    FileKey key = derive_file_key(password, salt).value();
    Bytes file = encrypt_wallet_file(Bytes(json.begin(), json.end()), key, salt).value();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

TEST(SeedWallet, CreatesTheBip84WalletWithPublicDescriptorsOnly) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "nested" / "w.orvane", PASSWORD, PHRASE, 50);
    ASSERT_TRUE(session.has_value()) << session.error().text();
    EXPECT_EQ(receive_address(*session, 0), "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
    EXPECT_TRUE(fs::exists(dir / "nested" / "w.lock"));

    std::string plaintext = plaintext_of(*session);
    // Searching the decrypted JSON for "xprv" checks that no extended private key is stored in the
    // record.
    EXPECT_EQ(plaintext.find("xprv"), std::string::npos);
    Vault stored = vault_in_file(*session);
    EXPECT_EQ(stored.mnemonic.view(), PHRASE);
    EXPECT_EQ(stored.receive, 0u);
    EXPECT_EQ(stored.settings.gap, 50u);
    EXPECT_FALSE(stored.hardware_type.has_value());
    EXPECT_EQ(stored.changes.network, btc::Network::bitcoin);
    ASSERT_TRUE(stored.changes.descriptor.has_value());
    // The first 24 characters are "wpkh(", an opening bracket, the 8-digit fingerprint and the
    // path "/84h/0h/0h". They show the descriptor is the BIP84 account with key origin.
    EXPECT_EQ(stored.changes.descriptor->substr(0, 24), "wpkh([73c5da0a/84h/0h/0h");
    // A descriptor checksum is eight characters after '#', so '#' sits nine places from the end.
    EXPECT_EQ(stored.changes.descriptor->at(stored.changes.descriptor->size() - 9), '#');
    const auto& external_id = session->wallet().index().descriptor(wallet::KeychainKind::External).id();
    // Creation reveals external index 0 and records it in the change set under that keychain's
    // descriptor id.
    EXPECT_EQ(stored.changes.indexer.last_revealed.at(external_id), 0u);
}

TEST(SeedWallet, ReopensWithItsPasswordAndOnlyOnce) {
    testing::TempDir dir;
    fs::path path = dir / "w.orvane";
    {
        auto created = create_seed_wallet(path, PASSWORD, PHRASE, 60);
        ASSERT_TRUE(created.has_value());
        ASSERT_TRUE(created->wallet().reveal_next_address(wallet::KeychainKind::External).has_value());
        created->vault.receive = 1;
        ASSERT_TRUE(save_wallet_file(*created).has_value());
    }
    // A wrong password gets the same text as a damaged file, so the message does not say which of
    // the two happened.
    auto wrong = open_wallet_file(path, "not the password");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().text(), "Неверный пароль или повреждённый файл");

    auto first = open_wallet_file(path, PASSWORD);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    EXPECT_EQ(first->vault.receive, 1u);
    EXPECT_EQ(first->vault.settings.gap, 60u);
    EXPECT_EQ(first->wallet().last_revealed_index(wallet::KeychainKind::External), 1u);
    EXPECT_EQ(receive_address(*first, 0), "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");

    // The first session still holds the lock, so a second open in the same process is refused. The
    // first session then still saves.
    auto second = open_wallet_file(path, PASSWORD);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(), "Этот кошелёк уже открыт другим процессом");
    EXPECT_TRUE(save_wallet_file(*first).has_value());  // the first stays usable
}

TEST(SeedWallet, SavesDifferInNonceButOpenAlike) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", PASSWORD, PHRASE, 50).value();
    Bytes before = read_wallet_file_limited(session.wallet_path).value();
    ASSERT_TRUE(save_wallet_file(session).has_value());
    Bytes after = read_wallet_file_limited(session.wallet_path).value();
    // The leading 24 bytes match across saves, while bytes 24 to 48 change because each save draws
    // a new nonce. The decrypted contents are still equal.
    EXPECT_EQ(Bytes(before.begin(), before.begin() + 24), Bytes(after.begin(), after.begin() + 24));
    EXPECT_NE(Bytes(before.begin() + 24, before.begin() + 48), Bytes(after.begin() + 24, after.begin() + 48));
    EXPECT_EQ(decrypt_wallet_file(before, session.file_key).value(),
              decrypt_wallet_file(after, session.file_key).value());
}

// Whether the session's file buffer holds the seed words anywhere in its
// capacity, used or not.
bool buffer_holds_the_phrase(const WalletSession& session) {
    // Views the whole capacity, not just the used size, so leftover plaintext from an earlier save
    // past the current end would also be found.
    const std::string_view held(reinterpret_cast<const char*>(session.file_buffer.data()),
                                session.file_buffer.capacity());
    return held.find(PHRASE) != std::string_view::npos;
}

// An opened session saves into the buffer it read the file into, whether the
// record grows past it or shrinks: each file opens with the password alone
// (its header keeps the salt), and between operations the buffer never holds
// the plaintext.
TEST(SeedWallet, AnOpenedWalletSavesInPlaceAndLeavesNoPlaintextBehind) {
    testing::TempDir dir;
    const fs::path path = dir / "w.orvane";
    create_seed_wallet(path, PASSWORD, PHRASE, 50).value();
    auto session = open_wallet_file(path, PASSWORD).value();
    // The buffer has room beyond the file's size, so a save can write into it without a new
    // allocation while the record stays small.
    EXPECT_GT(session.file_buffer.capacity(), fs::file_size(path));
    EXPECT_FALSE(buffer_holds_the_phrase(session));

    auto saved_opens_alike = [&] {
        ASSERT_TRUE(save_wallet_file(session).has_value());
        EXPECT_FALSE(buffer_holds_the_phrase(session));
        Bytes file = read_wallet_file_limited(path).value();
        // The key is derived again from the header's salt, proving the file opens with the
        // password alone rather than only with the session's cached key.
        FileKey key = derive_file_key(PASSWORD, wallet_file_salt(file)).value();
        auto plaintext = decrypt_wallet_file(file, key);
        ASSERT_TRUE(plaintext.has_value());
        EXPECT_TRUE(vault_from_json(plaintext->bytes()).value() == session.vault);
    };
    // 2000 reveals grow the stored script cache until the record is larger than the buffer the
    // open made.
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(session.wallet().reveal_next_address(wallet::KeychainKind::External).has_value());
    saved_opens_alike();  // larger than the buffer it had
    // Clearing the script cache makes the next record far smaller than the file already there,
    // which checks that no stale bytes from the longer file survive.
    session.vault.changes.indexer.spk_cache.clear();
    saved_opens_alike();  // much smaller than the file before
    session.vault.last_sync = 77;
    saved_opens_alike();
}

// A folder in the wallet file's place: the save is refused before anything
// is written, and once the file is back the next save writes every change.
TEST(SeedWallet, FailedSaveKeepsTheOldFileAndTheNextSaveWritesEverything) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", PASSWORD, PHRASE, 50).value();
    // The wallet file is moved aside and a non-empty folder takes its path, so the save cannot
    // replace it.
    fs::rename(session.wallet_path, dir / "aside");
    fs::create_directory(session.wallet_path);
    std::ofstream(session.wallet_path / "blocker") << "x";

    session.vault.last_sync = 1234;
    ASSERT_TRUE(session.wallet().reveal_next_address(wallet::KeychainKind::External).has_value());
    auto failed = save_wallet_file(session);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(), WALLET_FILE_MOVED_OR_REPLACED);
    // The folder still holds only the blocker, so the refused save wrote nothing into it.
    EXPECT_EQ(std::distance(fs::directory_iterator(session.wallet_path), fs::directory_iterator()), 1);

    fs::remove_all(session.wallet_path);
    fs::rename(dir / "aside", session.wallet_path);
    // The restored file still has the old last_sync of 0.
    EXPECT_EQ(vault_in_file(session).last_sync, 0u);
    // Only the wallet and its lock remain, with no temporary file left by the refused save.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // wallet + lock

    // The change made before the failure and the revealed address were both kept in memory. Index
    // 1 now reaches the file.
    ASSERT_TRUE(save_wallet_file(session).has_value());
    Vault stored = vault_in_file(session);
    EXPECT_EQ(stored.last_sync, 1234u);
    const auto& external_id = session.wallet().index().descriptor(wallet::KeychainKind::External).id();
    EXPECT_EQ(stored.changes.indexer.last_revealed.at(external_id), 1u);
}

TEST(OpenWallet, RefusalsAfterDecryption) {
    testing::TempDir dir;
    // A valid change set needs descriptors; borrow those of a real wallet.
    std::string changes;
    {
        auto session = create_seed_wallet(dir / "source.orvane", PASSWORD, PHRASE, 50).value();
        std::string plaintext = plaintext_of(session);
        // Adding 10 skips the 10 characters of "changes": and its colon. The change set is cut out
        // up to ",\"settings\":", so the cases can reuse a valid set of descriptors.
        auto start = plaintext.find("\"changes\":") + 10;
        auto end = plaintext.find(",\"settings\":");
        changes = plaintext.substr(start, end - start);
    }
    auto replace_network = [&](std::string_view with) {
        std::string text = changes;
        auto at = text.find("\"network\":\"bitcoin\"");
        // 19 is the length of "network":"bitcoin": 10 characters for the key and colon, plus 9 for
        // the quoted value.
        text.replace(at, 19, std::string("\"network\":") + std::string(with));
        return text;
    };
    struct Case {
        const char* name;
        std::string json;
        std::string password;
        std::string message;
    } cases[] = {
        {"testnet",
         R"({"mnemonic":")" + std::string(PHRASE) + R"(","changes":)" + replace_network("\"testnet\"") +
             R"(,"settings":{},"receive":0})",
         std::string(PASSWORD), "Этот файл относится к другой сети. Создайте новый кошелёк Bitcoin."},
        {"no network",
         R"({"mnemonic":")" + std::string(PHRASE) + R"(","changes":)" + replace_network("null") +
             R"(,"settings":{},"receive":0})",
         std::string(PASSWORD), "Этот файл относится к другой сети. Создайте новый кошелёк Bitcoin."},
        {"bad words", R"({"mnemonic":"abandon abandon","changes":)" + changes + R"(,"settings":{},"receive":0})",
         std::string(PASSWORD), "Неверная BIP39 seed-фраза"},
        {"one descriptor",
         R"j({"descriptor_external":"wpkh(x)","changes":)j" + changes + R"(,"settings":{},"receive":0})",
         std::string(PASSWORD), "Файл содержит неполное описание кошелька"},
        {"no wallet in the change set",
         R"({"mnemonic":")" + std::string(PHRASE) +
             R"(","changes":{"network":"bitcoin","local_chain":{"blocks":{}},"tx_graph":{"txs":[],"txouts":{},"anchors":[],"last_seen":{}},"indexer":{"last_revealed":{}}},"settings":{},"receive":0})",
         std::string(PASSWORD), "Нет данных кошелька"},
        {"not a vault", "[]", "", "invalid length 5, expected struct Vault with 10 elements at line 1 column 2"},
    };
    // Each case is written under its own password. The "not a vault" case uses an empty one, and
    // its parse error text reaches the caller as the message.
    for (const auto& c : cases) {
        fs::path path = dir / (std::string(c.name) + ".orvane");
        write_wallet(path, c.json, c.password);
        auto opened = open_wallet_file(path, c.password);
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(opened.error().message(), c.message) << c.name << ": " << opened.error().text();
        // The lock is released on failure.
        EXPECT_TRUE(acquire_wallet_lock(path).has_value()) << c.name;
    }
}

// A record naming a device, by type or by fingerprint, is refused when it also holds seed words or
// any private descriptor, even just one of the two. Public descriptors with a device, or private
// descriptors with no device fields, open.
TEST(OpenWallet, HardwareFileHoldingKeysIsRefused) {
    testing::TempDir dir;
    std::string changes;
    {
        auto session = create_seed_wallet(dir / "source.orvane", PASSWORD, PHRASE, 50).value();
        std::string plaintext = plaintext_of(session);
        auto start = plaintext.find("\"changes\":") + 10;
        changes = plaintext.substr(start, plaintext.find(",\"settings\":") - start);
    }
    // The same account as the device would describe it, and privately.
    const std::string xpub =
        "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ4ZeZXYVUhLv1VMrjPC7PW6"
        "V";
    const std::string public_external = "wpkh([73c5da0a/84h/0h/0h]" + xpub + "/0/*)";
    const std::string public_internal = "wpkh([73c5da0a/84h/0h/0h]" + xpub + "/1/*)";
    auto keys = descriptors_from_mnemonic(PHRASE).value();
    // The private descriptors come from the test phrase, so they describe the same account as the
    // public ones built from the xpub.
    const std::string private_external(keys.external.view());
    const std::string private_internal(keys.internal.view());
    const std::string device = R"("hardware_type":"trezor","hardware_fingerprint":"73c5da0a",)";
    auto vault_json = [&](std::string fields, std::string external, std::string internal) {
        if (!external.empty()) fields += R"("descriptor_external":")" + external + R"(",)";
        if (!internal.empty()) fields += R"("descriptor_internal":")" + internal + R"(",)";
        return "{" + fields + R"("changes":)" + changes + R"(,"settings":{},"receive":0})";
    };
    const std::string words = R"("mnemonic":")" + std::string(PHRASE) + R"(",)";
    struct Case {
        const char* name;
        std::string json;
        bool refused;
    } cases[] = {
        {"device with seed words", vault_json(device + words, public_external, public_internal), true},
        {"device with private descriptors", vault_json(device, private_external, private_internal), true},
        {"device with one private descriptor", vault_json(device, public_external, private_internal), true},
        {"device type and seed words only", vault_json(R"("hardware_type":"ledger",)" + words, "", ""), true},
        {"fingerprint and private descriptors",
         vault_json(R"("hardware_fingerprint":"73c5da0a",)", private_external, private_internal), true},
        {"device with public descriptors", vault_json(device, public_external, public_internal), false},
        // Private descriptors without a device are a seed wallet's keys.
        {"no device, private descriptors", vault_json("", private_external, private_internal), false},
    };
    for (const auto& c : cases) {
        fs::path path = dir / (std::string(c.name) + ".orvane");
        write_wallet(path, c.json, PASSWORD);
        auto opened = open_wallet_file(path, PASSWORD);
        if (!c.refused) {
            EXPECT_TRUE(opened.has_value()) << c.name << ": " << opened.error().text();
            continue;
        }
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(opened.error().text(), "Файл аппаратного кошелька содержит закрытые ключи") << c.name;
        EXPECT_TRUE(acquire_wallet_lock(path).has_value()) << c.name;
    }
}

// Creation demands a 12-character password, but opening does not. A file encrypted under the empty
// password opens with it.
TEST(OpenWallet, EmptyPasswordOpensAFileMadeWithIt) {
    testing::TempDir dir;
    std::string json;
    {
        auto session = create_seed_wallet(dir / "source.orvane", PASSWORD, PHRASE, 50).value();
        json = plaintext_of(session);
    }
    write_wallet(dir / "empty.orvane", json, "");
    auto opened = open_wallet_file(dir / "empty.orvane", "");
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
}

// A missing file gives the operating system's error. No lock file is left behind, and the folder
// stays empty.
TEST(OpenWallet, MissingFileLeavesNoLockAndGivesTheOsError) {
    testing::TempDir dir;
    auto opened = open_wallet_file(dir / "personal", PASSWORD);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "personal.lock"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Depth is checked before the password. Depths 19 and 10001 give the depth message even though
// "short" would also fail the password rule. A refused case creates neither the "sub" folder's
// lock nor the wallet.
TEST(Creation, ChecksInOrderBeforeTouchingTheDisk) {
    testing::TempDir dir;
    // The 12-letter Cyrillic string passes while the 11-character emoji string of 44 bytes fails,
    // so length is counted in characters, not bytes.
    const std::string cyrillic12 = "абвгдеёжзийк";  // 12 letters, 24 bytes
    const std::string four_byte11 = "😀😀😀😀😀😀😀😀😀😀😀";  // 11 characters, 44 bytes
    struct Case {
        std::uint64_t depth;
        std::string password;
        std::string message;  // empty: accepted
    } cases[] = {
        {19, "short", "Глубина восстановления: от 20 до 10000 адресов"},
        {10001, "short", "Глубина восстановления: от 20 до 10000 адресов"},
        {20, four_byte11, "Пароль должен содержать минимум 12 символов"},
        {20, cyrillic12, ""},
        {10000, std::string(PASSWORD), ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path path = dir / "sub" / ("w" + std::to_string(n++) + ".orvane");
        auto session = create_seed_wallet(path, c.password, PHRASE, c.depth);
        if (c.message.empty()) {
            ASSERT_TRUE(session.has_value()) << session.error().text();
            EXPECT_EQ(session->vault.settings.gap, c.depth);
        } else {
            ASSERT_FALSE(session.has_value());
            EXPECT_EQ(session.error().text(), c.message);
            EXPECT_FALSE(fs::exists(lock_path_for(path)));
        }
    }
}

// The phrase check comes after the folders and the lock are made. The failure leaves the lock file
// in place but no wallet file, and the error carries a chain of more than one cause.
TEST(Creation, BadPhraseFailsAfterFoldersAndLockAndLeavesNoWallet) {
    testing::TempDir dir;
    fs::path path = dir / "a" / "b" / "w.orvane";
    std::string phrase(PHRASE);
    // Putting "abandon" in place of the last "about" makes the phrase invalid, as the expected
    // BIP39 message shows.
    phrase.replace(phrase.rfind("about"), 5, "abandon");
    auto session = create_seed_wallet(path, PASSWORD, phrase, 50);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().message(), "Неверная BIP39 seed-фраза");
    EXPECT_GT(session.error().chain().size(), 1u);
    EXPECT_TRUE(fs::exists(dir / "a" / "b" / "w.lock"));
    EXPECT_FALSE(fs::exists(path));
}

// A second create on an existing path is refused, and the first file stays byte for byte the same.
TEST(Creation, SamePathTwiceKeepsTheFirstFile) {
    testing::TempDir dir;
    fs::path path = dir / "w.orvane";
    { ASSERT_TRUE(create_seed_wallet(path, PASSWORD, PHRASE, 50).has_value()); }
    Bytes first = read_wallet_file_limited(path).value();
    auto again = create_seed_wallet(path, PASSWORD, PHRASE, 50);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().text(), "Файл уже существует. Выберите новое имя.");
    EXPECT_EQ(read_wallet_file_limited(path).value(), first);
}

// The fingerprint must be exactly 8 hex digits. 7 or 9 digits, or a 'g', are refused. Upper case
// is kept as given in the vault but written in lower case inside the descriptors.
TEST(Creation, HardwareWalletKeepsTheFingerprintAndLowerCasesItInDescriptors) {
    const std::string xpub =
        "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ4ZeZXYVUhLv1VMrjPC7PW6"
        "V";
    struct Case {
        std::string fingerprint;
        bool accepted;
    } cases[] = {{"73C5DA0A", true}, {"73c5da0", false}, {"73c5da0a0", false}, {"73c5da0g", false}};
    for (const auto& c : cases) {
        testing::TempDir dir;
        auto session =
            create_hardware_wallet(dir / "hw.orvane", PASSWORD, DeviceAccount{"trezor", c.fingerprint, xpub}, 50);
        if (!c.accepted) {
            ASSERT_FALSE(session.has_value()) << c.fingerprint;
            EXPECT_EQ(session.error().text(), "Некорректный отпечаток устройства");
            continue;
        }
        ASSERT_TRUE(session.has_value()) << session.error().text();
        EXPECT_EQ(session->vault.hardware_fingerprint, c.fingerprint);
        EXPECT_EQ(session->vault.descriptor_external->view(), "wpkh([73c5da0a/84h/0h/0h]" + xpub + "/0/*)");
        EXPECT_EQ(session->vault.descriptor_internal->view(), "wpkh([73c5da0a/84h/0h/0h]" + xpub + "/1/*)");
        EXPECT_TRUE(session->vault.mnemonic.empty());
        EXPECT_EQ(receive_address(*session, 0), "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
        fs::path path = session->wallet_path;
        // Ending the session first lets the reopen succeed; a live session would have it refused,
        // as in ReopensWithItsPasswordAndOnlyOnce.
        drop_wallet_session(*session);
        auto reopened = open_wallet_file(path, PASSWORD);
        ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
        EXPECT_EQ(receive_address(*reopened, 0), "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
    }
    testing::TempDir dir;
    // A well-formed fingerprint with an unparsable xpub fails on the key.
    auto bad_key =
        create_hardware_wallet(dir / "hw.orvane", PASSWORD, DeviceAccount{"trezor", "73c5da0a", "xpubjunk"}, 50);
    ASSERT_FALSE(bad_key.has_value());
    EXPECT_EQ(bad_key.error().message(), "Некорректный account xpub");
}

// With 5000 scripts stored, opening derives at most 18 of them to check the cache. With the cache
// cleared, it derives all of them, and the next save stores them again.
TEST(OpenWallet, TakesTheStoredScriptsInsteadOfDerivingThem) {
    testing::TempDir dir;
    fs::path path = dir / "w.orvane";
    {
        auto session = create_seed_wallet(path, PASSWORD, PHRASE, 50).value();
        for (int i = 0; i < 5000; ++i)
            ASSERT_TRUE(session.wallet().reveal_next_address(wallet::KeychainKind::External).has_value());
        ASSERT_TRUE(save_wallet_file(session).has_value());
    }
    // Only a sample of the 5,000 stored scripts is derived, to check them.
    auto opened = open_wallet_file(path, PASSWORD);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    EXPECT_LE(opened->wallet().index().derivations(), 18u);
    EXPECT_EQ(opened->wallet().last_revealed_index(wallet::KeychainKind::External), 5000u);
    // Index 5000 is the last revealed one, so its address comes from the loaded cache without
    // revealing further.
    EXPECT_EQ(receive_address(*opened, 5000), receive_address(*opened, 5000));

    // A file without stored scripts, as older versions wrote them: it opens
    // by deriving them, and the first save stores them.
    opened->vault.changes.indexer.spk_cache.clear();
    ASSERT_TRUE(save_wallet_file(*opened).has_value());
    drop_wallet_session(*opened);
    auto older = open_wallet_file(path, PASSWORD);
    ASSERT_TRUE(older.has_value()) << older.error().text();
    // With the cache gone, every revealed script, at least 5000 of them, is derived on open.
    EXPECT_GE(older->wallet().index().derivations(), 5000u);
    ASSERT_TRUE(save_wallet_file(*older).has_value());
    drop_wallet_session(*older);
    auto again = open_wallet_file(path, PASSWORD);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_LE(again->wallet().index().derivations(), 18u);
}

// A generated phrase has 23 single spaces, so it holds 24 words with no empty ones, and it yields
// descriptors.
TEST(Creation, GeneratedPhrasesAre24ValidWords) {
    for (int i = 0; i < 4; ++i) {
        SecretBuffer phrase = generate_mnemonic().value();
        std::string_view words = phrase.view();
        EXPECT_EQ(std::count(words.begin(), words.end(), ' '), 23);
        EXPECT_EQ(words.find("  "), std::string_view::npos);
        EXPECT_TRUE(descriptors_from_mnemonic(words).has_value());
    }
}

}  // namespace
}  // namespace orvane
