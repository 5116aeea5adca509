/*
 * Tests change_password and export_encrypted_copy. Each test starts from a wallet made by
 * create_seed_wallet in a TempDir with OLD as its password. Files are compared byte for byte
 * through read_wallet_file_limited, reopened through opens_with to show which password works, and
 * compared by wallet_file_salt to show whether the key was made anew. The failure cases check that
 * a refusal leaves both the file and the session unchanged and still usable: a new password that
 * is too short, a wrong current password, a save cut short by the file size limit, a missing or
 * truncated wallet file, and an export target that already exists.
 */
#include "core/password.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "core/creation.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view PHRASE = testing::TEST_PHRASE;
constexpr std::string_view OLD = "old password 1234";
constexpr std::string_view NEW = "new password 5678";

// A full open, so true means this password derives the key that decrypts the file; the session is
// discarded with the temporary Result.
bool opens_with(const fs::path& path, std::string_view password) {
    return open_wallet_file(path, password).has_value();
}

TEST(ChangePassword, RefusalsChangeNothing) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", OLD, PHRASE, 50).value();
    Bytes before = read_wallet_file_limited(session.wallet_path).value();

    // Both passwords are wrong here; "11 chars..." is 11 characters, one short of the minimum, and
    // the length message comes back, which shows the new password is checked first.
    auto short_new = change_password(session, "wrong current password", "11 chars...");
    ASSERT_FALSE(short_new.has_value());
    EXPECT_EQ(short_new.error().text(), "Новый пароль: минимум 12 символов");  // before the current one is tried

    auto wrong = change_password(session, "wrong current password", NEW);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().text(), "Неверный текущий пароль");
    // The file must be byte for byte what it was before either refusal.
    EXPECT_EQ(read_wallet_file_limited(session.wallet_path).value(), before);
    EXPECT_TRUE(save_wallet_file(session).has_value());  // still open and usable
}

TEST(ChangePassword, OnlyTheNewPasswordOpensAndOldBackupsKeepTheOld) {
    testing::TempDir dir;
    fs::path path = dir / "w.orvane";
    WalletSalt old_salt{};
    {
        auto session = create_seed_wallet(path, OLD, PHRASE, 50).value();
        old_salt = session.salt;
        // Made before the change, so this copy stays under OLD and the old salt.
        ASSERT_TRUE(export_encrypted_copy(session, dir / "before.orvane").has_value());
        ASSERT_TRUE(change_password(session, OLD, NEW).has_value());
        EXPECT_NE(session.salt, old_salt);
        // Set only in memory, so a last_sync of 99 in the copy shows that export writes the
        // session's current vault.
        session.vault.last_sync = 99;
        ASSERT_TRUE(export_encrypted_copy(session, dir / "after.orvane").has_value());
    }
    // Checked after the session is gone: the file on disk carries the new salt.
    EXPECT_NE(wallet_file_salt(read_wallet_file_limited(path).value()), old_salt);
    EXPECT_FALSE(opens_with(path, OLD));
    EXPECT_TRUE(opens_with(path, NEW));
    EXPECT_TRUE(opens_with(dir / "before.orvane", OLD));
    auto after = open_wallet_file(dir / "after.orvane", NEW);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->vault.last_sync, 99u);  // the copy saved first
}

TEST(ChangePassword, FailedSaveKeepsTheOldPasswordInMemoryAndOnDisk) {
    testing::TempDir dir;
    fs::path path = dir / "w.orvane";
    auto session = create_seed_wallet(path, OLD, PHRASE, 50).value();
    // A file-size limit below the wallet's size makes the save's write fail
    // while the file can still be read (permissions would not stop root).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved_limit{};
    ::getrlimit(RLIMIT_FSIZE, &saved_limit);
    rlimit small = saved_limit;
    // 32 bytes is below the wallet file's size, so the save's write fails with EFBIG; SIGXFSZ is
    // ignored so the process survives, and the old limit comes back before any assertion.
    small.rlim_cur = 32;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto changed = change_password(session, OLD, NEW);
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().text(), "File too large (os error 27)");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporary left

    // The session still holds the old key after the failed change, so this save writes under OLD,
    // and reopening confirms it.
    ASSERT_TRUE(save_wallet_file(session).has_value());  // written under the old key
    drop_wallet_session(session);
    EXPECT_TRUE(opens_with(path, OLD));
}

TEST(ChangePassword, SessionWithoutItsFileReportsTheReadError) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", OLD, PHRASE, 50).value();
    // The change reads the file first, so a missing file surfaces as the system's ENOENT.
    fs::remove(session.wallet_path);
    auto changed = change_password(session, OLD, NEW);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().os_code(), ENOENT);

    // A file that exists but is far too short is reported as a damaged wallet instead of an OS
    // error.
    std::ofstream(session.wallet_path) << "MURL0001 but far too short";
    changed = change_password(session, OLD, NEW);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().text(), "Файл кошелька повреждён");
}

TEST(Backup, NeverOverwritesAnExistingFile) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", OLD, PHRASE, 50).value();
    std::ofstream(dir / "taken") << "keep me";
    // Both the unrelated file and the wallet's own path are refused with EEXIST; only the
    // unrelated file's bytes are compared afterwards.
    for (const fs::path& target : {dir / "taken", session.wallet_path}) {
        Bytes before = read_wallet_file_limited(target).value();
        auto copied = export_encrypted_copy(session, target);
        ASSERT_FALSE(copied.has_value());
        EXPECT_EQ(copied.error().text(), "File exists (os error 17)");
        if (target == dir / "taken") {
            EXPECT_EQ(read_wallet_file_limited(target).value(), before);
        }
    }
    // A fresh name succeeds, and the copy equals the wallet file byte for byte, salt included.
    ASSERT_TRUE(export_encrypted_copy(session, dir / "copy.orvane").has_value());
    EXPECT_EQ(read_wallet_file_limited(dir / "copy.orvane").value(),
              read_wallet_file_limited(session.wallet_path).value());
}

}  // namespace
}  // namespace orvane
