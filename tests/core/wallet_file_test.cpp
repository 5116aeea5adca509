/*
 * Tests the wallet file layer: lock and temporary path naming, the exclusive lock, bounded
 * reading, the sealed file format, password key derivation and atomic replacement. Sealing tests
 * share a fixed key and salt built from byte patterns, so results repeat between runs. Tests that
 * touch disk work inside a TempDir created per test. Failures are checked by their exact
 * user-facing text or by the OS error code they carry.
 */
#include "core/wallet_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "temp_dir.hpp"

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Creates or truncates the file and writes the bytes as they are; used to plant wallets, oversized
// files and leftovers.
void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Unwraps with value(), so any read error, including an oversized file, fails the calling test.
Bytes read_bytes(const fs::path& path) { return read_wallet_file_limited(path).value(); }

Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

const FileKey& test_key() {
    // Built once on first use; byte i is i*7+1, giving 1, 8, 15 and so on, a fixed nonzero key.
    static const FileKey key = [] {
        FileKey k;
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 1);
        return k;
    }();
    return key;
}

WalletSalt test_salt() {
    WalletSalt salt{};
    // Byte i is 0xA0+i, so the salt is known and a single bit can be flipped in the key derivation
    // test.
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xA0 + i);
    return salt;
}

TEST(WalletFilePaths, ExtensionIsReplacedOrAppended) {
    struct Case {
        const char* wallet;
        const char* lock;
        const char* temporary;
    } cases[] = {
        {"/w/personal.orvane", "/w/personal.lock", "/w/personal.murl-00000000000000ff.tmp"},
        {"/w/personal", "/w/personal.lock", "/w/personal.murl-00000000000000ff.tmp"},
        {"/w/.hidden", "/w/.hidden.lock", "/w/.hidden.murl-00000000000000ff.tmp"},
        {"/w/a.b.murl", "/w/a.b.lock", "/w/a.b.murl-00000000000000ff.tmp"},
        {"relative.orvane", "relative.lock", "relative.murl-00000000000000ff.tmp"},
    };
    // Only the last extension is swapped for .lock, as a.b.murl shows, or .lock is appended when
    // there is none; .hidden counts as having no extension, as with
    // std::filesystem::path::extension.
    for (const auto& c : cases) {
        EXPECT_EQ(lock_path_for(c.wallet), fs::path(c.lock)) << c.wallet;
        EXPECT_EQ(temporary_path_for(c.wallet, 0xff), fs::path(c.temporary)) << c.wallet;
    }
    // The counter is written as 16 lowercase, zero-padded hex digits.
    EXPECT_EQ(temporary_path_for("x.orvane", 0x0c41f2a9b3d7e605).filename(), "x.murl-0c41f2a9b3d7e605.tmp");
}

TEST(WalletFileLock, SecondLockIsRefusedUntilTheFirstIsReleased) {
    testing::TempDir dir;
    auto first = acquire_wallet_lock(dir / "w.orvane");
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(fs::exists(dir / "w.lock"));
    // The lock file holds no data; only the lock on it matters.
    EXPECT_EQ(fs::file_size(dir / "w.lock"), 0u);

    // a.orvane and a.murl share one lock file.
    auto second = acquire_wallet_lock(dir / "w.murl");
    // The refusal carries EWOULDBLOCK, so the second attempt reports at once instead of waiting
    // for the first holder.
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(), "Этот кошелёк уже открыт другим процессом");
    EXPECT_EQ(second.error().os_code(), EWOULDBLOCK);

    // Closing the first handle releases the lock, and the same path can be locked again.
    first->close();
    EXPECT_TRUE(acquire_wallet_lock(dir / "w.murl").has_value());
    EXPECT_TRUE(fs::exists(dir / "w.lock"));  // never deleted
}

TEST(WalletFileLock, MissingFolderIsTheOsError) {
    testing::TempDir dir;
    auto lock = acquire_wallet_lock(dir / "missing" / "w.orvane");
    ASSERT_FALSE(lock.has_value());
    // The OS message is passed through with its code appended.
    EXPECT_EQ(lock.error().text(), "No such file or directory (os error 2)");
}

TEST(WalletFileRead, SizeLimitIsInclusive) {
    testing::TempDir dir;
    // Exactly WALLET_FILE_MAX_SIZE bytes is read whole; one more byte is refused with a size
    // error.
    write_bytes(dir / "max", Bytes(WALLET_FILE_MAX_SIZE, 0x11));
    EXPECT_EQ(read_bytes(dir / "max").size(), WALLET_FILE_MAX_SIZE);
    write_bytes(dir / "over", Bytes(WALLET_FILE_MAX_SIZE + 1, 0x11));
    auto over = read_wallet_file_limited(dir / "over");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().text(), "Слишком большой файл кошелька");
    auto missing = read_wallet_file_limited(dir / "none");
    ASSERT_FALSE(missing.has_value());
    // A missing file reports the OS code, not a format error.
    EXPECT_EQ(missing.error().os_code(), ENOENT);
}

TEST(WalletFileFormat, HeaderCheck) {
    Bytes file = as_bytes(WALLET_FILE_MAGIC);
    // 64 bytes is the shortest length the header check accepts; the 63-byte copy below is refused.
    file.resize(64, 0);
    EXPECT_TRUE(check_wallet_file_header(file).has_value());
    Bytes short_file(file.begin(), file.end() - 1);
    EXPECT_EQ(check_wallet_file_header(short_file).error().text(), "Неподдерживаемый формат файла");
    Bytes lower = file;
    // Lowercasing the first four bytes must fail, so the magic is compared exactly.
    for (std::size_t i = 0; i < 4; ++i) lower[i] = static_cast<std::uint8_t>(std::tolower(lower[i]));
    EXPECT_EQ(check_wallet_file_header(lower).error().text(), "Неподдерживаемый формат файла");
}

TEST(WalletFileFormat, SealedFileRoundTripsAndEveryByteIsAuthenticated) {
    Bytes plaintext = as_bytes(R"({"mnemonic":"abandon"})");
    Bytes file = encrypt_wallet_file(plaintext, test_key(), test_salt()).value();
    // Sealing adds a fixed 64 bytes: the 22 bytes of JSON become an 86-byte file.
    ASSERT_EQ(file.size(), 64 + plaintext.size());
    // The salt can be read back from the file before any key is derived.
    EXPECT_EQ(wallet_file_salt(file), test_salt());
    EXPECT_EQ(decrypt_wallet_file(file, test_key()).value().view(), std::string_view(R"({"mnemonic":"abandon"})"));

    // Fresh nonce every time.
    Bytes again = encrypt_wallet_file(plaintext, test_key(), test_salt()).value();
    // Bytes 24 to 47 hold the nonce; two seals of the same plaintext with the same key and salt
    // must differ there.
    EXPECT_NE(Bytes(file.begin() + 24, file.begin() + 48), Bytes(again.begin() + 24, again.begin() + 48));

    // Any changed byte after the magic (salt, nonce, ciphertext, tag) fails
    // authentication; a changed magic fails the header check first.
    for (std::size_t i = 0; i < file.size(); ++i) {
        Bytes altered = file;
        altered[i] ^= 0x01;
        // Bytes 0 to 7 hold the magic, so a change there is caught by the header check.
        if (i < 8) {
            EXPECT_FALSE(check_wallet_file_header(altered).has_value()) << i;
            continue;
        }
        auto opened = decrypt_wallet_file(altered, test_key());
        ASSERT_FALSE(opened.has_value()) << i;
        // Every tampered byte, the salt included, gives the same message as a wrong key.
        EXPECT_EQ(opened.error().text(), "Неверный пароль или повреждённый файл");
    }
}

TEST(WalletFileFormat, SmallestFileFailsAuthenticationNotTheHeader) {
    Bytes file = as_bytes(WALLET_FILE_MAGIC);
    // A valid header padded with filler has the minimum length but no valid tag.
    file.resize(64, 0x5A);
    ASSERT_TRUE(check_wallet_file_header(file).has_value());
    EXPECT_EQ(decrypt_wallet_file(file, test_key()).error().text(), "Неверный пароль или повреждённый файл");
    // An empty plaintext makes exactly the smallest valid file.
    Bytes empty = encrypt_wallet_file({}, test_key(), test_salt()).value();
    // So WALLET_FILE_MIN_SIZE equals the 64-byte overhead.
    EXPECT_EQ(empty.size(), WALLET_FILE_MIN_SIZE);
    EXPECT_TRUE(decrypt_wallet_file(empty, test_key()).value().empty());
}

TEST(WalletFileFormat, OversizedOutputIsRefused) {
    // One byte over MAX_SIZE minus the overhead is refused; one byte less seals to exactly
    // MAX_SIZE, so the output limit is inclusive.
    Bytes plaintext(WALLET_FILE_MAX_SIZE - 64 + 1, 'x');
    auto sealed = encrypt_wallet_file(plaintext, test_key(), test_salt());
    ASSERT_FALSE(sealed.has_value());
    EXPECT_EQ(sealed.error().text(),
              "Файл кошелька превысил допустимый размер. Предыдущая сохранённая версия не изменена.");
    plaintext.pop_back();
    EXPECT_EQ(encrypt_wallet_file(plaintext, test_key(), test_salt()).value().size(), WALLET_FILE_MAX_SIZE);
}

TEST(WalletFileKey, Argon2idKeyDependsOnPasswordAndSaltAndAcceptsEmptyPassword) {
    WalletSalt salt = test_salt();
    // Derivation is deterministic; a trailing space or one flipped salt bit must give a different
    // key.
    FileKey a = derive_file_key("пароль-пароль", salt).value();
    FileKey b = derive_file_key("пароль-пароль", salt).value();
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == derive_file_key("пароль-пароль ", salt).value());
    salt[0] ^= 1;
    EXPECT_FALSE(a == derive_file_key("пароль-пароль", salt).value());
    EXPECT_TRUE(derive_file_key("", salt).has_value());
}

TEST(WalletFileReplace, ReplacesAndLeavesNoTemporaryFile) {
    testing::TempDir dir;
    fs::path wallet = dir / "w.orvane";
    write_bytes(wallet, as_bytes("old"));
    ASSERT_TRUE(replace_file_atomically(wallet, as_bytes("new contents")).has_value());
    EXPECT_EQ(read_bytes(wallet), as_bytes("new contents"));
    // Only the wallet remains, so the temporary file was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WalletFileReplace, FailedRenameKeepsTheOldFileAndRemovesTheTemporary) {
    testing::TempDir dir;
    // A non-empty folder in the wallet's place makes the rename fail.
    fs::path wallet = dir / "w.orvane";
    fs::create_directory(wallet);
    write_bytes(wallet / "inside", as_bytes("x"));
    auto replaced = replace_file_atomically(wallet, as_bytes("new"));
    ASSERT_FALSE(replaced.has_value());
    EXPECT_NE(replaced.error().os_code(), 0);
    EXPECT_TRUE(fs::is_directory(wallet));
    // The directory survives and the temporary file was removed, leaving a single entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WalletFileReplace, LeftoverTemporaryIsNeitherReplacedNorUsed) {
    testing::TempDir dir;
    fs::path wallet = dir / "w.orvane";
    write_bytes(wallet, as_bytes("old"));
    fs::path leftover = temporary_path_for(wallet, 42);
    write_bytes(leftover, as_bytes("leftover"));
    // The temporary path is passed in; since it already exists, creation fails with EEXIST, and
    // neither the wallet nor the leftover is changed.
    auto replaced = replace_file_through(wallet, leftover, as_bytes("new"));
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().text(),
              "Не удалось создать временный файл; проверьте остаток .murl.tmp: File exists (os error 17)");
    EXPECT_EQ(read_bytes(wallet), as_bytes("old"));
    EXPECT_EQ(read_bytes(leftover), as_bytes("leftover"));
}

}  // namespace
}  // namespace orvane
