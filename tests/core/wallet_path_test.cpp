// What the wallet does with the files and names it finds on disk: who may
// read what it creates, names it must refuse, special files and the
// temporary files that killed saves leave behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <set>

#include "core/creation.hpp"
#include "core/new_file.hpp"
#include "core/password.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view PHRASE = testing::TEST_PHRASE;
constexpr std::string_view PASSWORD = "correct horse battery";
constexpr const char* LOCK_EXTENSION_REFUSED =
    "Расширение .lock зарезервировано для файла блокировки. Выберите другое имя.";
constexpr const char* NOT_A_REGULAR_FILE = "Файл кошелька должен быть обычным файлом";
const std::string XPUB =
    "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ4ZeZXYVUhLv1VMrjPC7PW6V";

// lstat reads the entry itself, so a link reports its own mode and not its target's. The 07777
// mask keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits: a
// regular file with st_mode 0100600 gives 0600.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Only the folder's direct entries, not recursive. A std::set lets the tests compare contents
// regardless of directory order.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Sets the process umask for the length of a test.
class UmaskScope {
public:
    // umask returns the previous mask. The destructor puts it back so later tests run with the
    // original one. The mask is process-wide, so any thread creating files meanwhile gets it too.
    explicit UmaskScope(::mode_t mask) : saved_(::umask(mask)) {}
    ~UmaskScope() { ::umask(saved_); }

private:
    ::mode_t saved_;
};

TEST(WalletFileModes, WalletLockTemporaryAndBackupAreOwnerOnlyWhateverTheUmask) {
    // With no umask at all a file gets exactly the mode it is created with.
    UmaskScope no_mask(0);
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", PASSWORD, PHRASE, 50);
    ASSERT_TRUE(session.has_value()) << session.error().text();
    // The lock file's name is the wallet's stem with a .lock extension, beside the wallet. 0600 is
    // owner read and write only.
    EXPECT_EQ(mode_of(dir / "w.orvane"), 0600u);
    EXPECT_EQ(mode_of(dir / "w.lock"), 0600u);

    // The temporary file of a save becomes the wallet file.
    ASSERT_TRUE(save_wallet_file(*session).has_value());
    // The file checked here is the renamed temporary, not the one created above.
    EXPECT_EQ(mode_of(dir / "w.orvane"), 0600u);
    ASSERT_TRUE(export_encrypted_copy(*session, dir / "backup.orvane").has_value());
    EXPECT_EQ(mode_of(dir / "backup.orvane"), 0600u);

    // The shared writer keeps whatever mode its caller asks for.
    ASSERT_TRUE(write_new_file(dir / "export.txn", Bytes{1, 2, 3}, 0666).has_value());
    // The 0666 comes back unchanged only because the mask is 0. Under a usual 022 mask the same
    // call would give 0644.
    EXPECT_EQ(mode_of(dir / "export.txn"), 0666u);
}

TEST(WalletPath, LockExtensionIsRefusedBeforeAnythingIsCreated) {
    testing::TempDir dir;
    // The parent folder does not exist yet. Any folder made before the refusal would show up in
    // the emptiness check below.
    const fs::path nested = dir / "new folder" / "w.lock";
    auto seed = create_seed_wallet(nested, PASSWORD, PHRASE, 50);
    ASSERT_FALSE(seed.has_value());
    EXPECT_EQ(seed.error().text(), LOCK_EXTENSION_REFUSED);
    auto hardware = create_hardware_wallet(nested, PASSWORD, DeviceAccount{"trezor", "73c5da0a", XPUB}, 50);
    ASSERT_FALSE(hardware.has_value());
    EXPECT_EQ(hardware.error().text(), LOCK_EXTENSION_REFUSED);
    // No such file exists, yet the error is the extension refusal, not ENOENT. The name is checked
    // before anything touches the disk.
    auto opened = open_wallet_file(dir / "w.lock", PASSWORD);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), LOCK_EXTENSION_REFUSED);
    // The lock acquisition itself refuses the name, so the check holds for any caller of the lock,
    // not only for creation and opening.
    auto locked = acquire_wallet_lock(dir / "w.lock");
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().text(), LOCK_EXTENSION_REFUSED);
    // Nothing was created by the four refused calls: neither "new folder" nor any lock file.
    EXPECT_TRUE(names_in(dir.path()).empty());

    // Other names that end in "lock" are ordinary wallet names.
    for (const char* name : {"w.LOCK", "wlock", "w.lock.orvane"}) {
        // The comparison is case-sensitive and looks only at the final extension. "w.lock.orvane"
        // ends in .orvane, so it is accepted.
        auto session = create_seed_wallet(dir / name, PASSWORD, PHRASE, 50);
        EXPECT_TRUE(session.has_value()) << name << ": " << session.error().text();
    }
}

TEST(WalletPath, BackupUnderALockFileNameIsRefusedAndNothingIsWritten) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", PASSWORD, PHRASE, 50).value();
    Bytes before = read_wallet_file_limited(session.wallet_path).value();
    auto copied = export_encrypted_copy(session, dir / "copy.lock");
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().text(), LOCK_EXTENSION_REFUSED);
    EXPECT_FALSE(fs::exists(dir / "copy.lock"));
    // The bytes match those read before the export, so a refused export did not save the wallet
    // first.
    EXPECT_EQ(read_wallet_file_limited(session.wallet_path).value(), before);  // not even saved
}

TEST(WalletPath, SpecialFilesAreRefusedWithoutWaitingOnThem) {
    testing::TempDir dir;
    const fs::path fifo = dir / "fifo.orvane";
    // Opening a FIFO for reading blocks until a writer appears. An open that waited on it would
    // hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socket_path = dir / "socket.orvane";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zero-initialised address keeps the last byte zero, so sun_path stays terminated. A path
    // longer than sun_path minus one would be cut short.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/dev/null", dir / "null.orvane");
    fs::create_symlink("/dev/zero", dir / "zero.orvane");
    fs::create_directory(dir / "folder.orvane");

    struct Case {
        fs::path path;
        std::string error;
    } cases[] = {
        {fifo, NOT_A_REGULAR_FILE},
        {socket_path, NOT_A_REGULAR_FILE},
        {dir / "null.orvane", NOT_A_REGULAR_FILE},
        {dir / "zero.orvane", NOT_A_REGULAR_FILE},
        {dir / "folder.orvane", "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        // The open runs on its own thread, so a blocked open shows up as a time-out rather than a
        // hung test.
        auto opening = std::async(std::launch::async, [&] { return open_wallet_file(c.path, PASSWORD); });
        if (opening.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Let a reader stuck on the FIFO go before failing.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << c.path << " blocked the open";
        }
        auto opened = opening.get();
        ASSERT_FALSE(opened.has_value()) << c.path;
        EXPECT_EQ(opened.error().text(), c.error) << c.path;
        // This succeeds only if the refused open no longer holds the lock for that path.
        EXPECT_TRUE(acquire_wallet_lock(c.path).has_value()) << "lock kept after refusing " << c.path;
    }
    ::close(listener);
}

TEST(LeftoverTemporaries, ExactlyTheWalletsOwnAreRemovedOnceTheLockIsHeld) {
    testing::TempDir dir;
    const fs::path wallet = dir / "w.orvane";
    { ASSERT_TRUE(create_seed_wallet(wallet, PASSWORD, PHRASE, 50).has_value()); }
    fs::create_directory(dir / "elsewhere");
    std::ofstream(dir / "elsewhere" / "target") << "not ours";

    // These names are the wallet's stem "w", then ".murl-", exactly 16 lower-case hexadecimal
    // digits, then ".tmp". Each kept name breaks one part of that pattern.
    const std::set<std::string> removed = {"w.murl-0123456789abcdef.tmp", "w.murl-0000000000000000.tmp"};
    const std::set<std::string> kept = {
        "w.murl-0123456789ABCDEF.tmp",      // upper-case digits are not ours
        "w.murl-0123456789abcde.tmp",       // 15 digits
        "w.murl-0123456789abcdef0.tmp",     // 17 digits
        "w.murl-0123456789abcdeg.tmp",      // not hexadecimal
        "w.murl-0123456789abcdef.tmp.old",  // another suffix
        "w.murl-0123456789abcdef.TMP",
        "x.murl-0123456789abcdef.tmp",  // another wallet's
        "w.orvane.murl-0123456789abcdef.tmp", "w.murl.tmp",
    };
    for (const auto& name : removed) std::ofstream(dir / name) << "leftover";
    for (const auto& name : kept) std::ofstream(dir / name) << "keep";
    // A link and a folder with matching names are still kept. The cleanup removes only regular
    // files and never follows a link to its target.
    fs::create_symlink(dir / "elsewhere" / "target", dir / "w.murl-1111111111111111.tmp");
    fs::create_directory(dir / "w.murl-2222222222222222.tmp");
    std::ofstream(dir / "w.murl-2222222222222222.tmp" / "inside") << "keep";

    // While another session holds the lock, its save may be writing one of
    // them: nothing is touched.
    {
        auto holder = open_wallet_file(wallet, PASSWORD);
        ASSERT_TRUE(holder.has_value()) << holder.error().text();
        // The files are rewritten while the lock is held. The refused second open must leave them,
        // since the holder's save could be writing one.
        for (const auto& name : removed) std::ofstream(dir / name) << "in flight";
        auto second = open_wallet_file(wallet, PASSWORD);
        ASSERT_FALSE(second.has_value());
        for (const auto& name : removed) EXPECT_TRUE(fs::exists(dir / name)) << name;
    }

    // The holder's scope has ended, so this open takes the lock and then removes exactly the names
    // in `removed`.
    auto session = open_wallet_file(wallet, PASSWORD);
    ASSERT_TRUE(session.has_value()) << session.error().text();
    std::set<std::string> expected = kept;
    // Left in the folder: every kept name, the wallet, its lock, the outside folder, and the link
    // and folder that only look like temporaries.
    expected.insert({"w.orvane", "w.lock", "elsewhere", "w.murl-1111111111111111.tmp", "w.murl-2222222222222222.tmp"});
    EXPECT_EQ(names_in(dir.path()), expected);
    std::ifstream target(dir / "elsewhere" / "target");
    std::string contents;
    std::getline(target, contents);
    EXPECT_EQ(contents, "not ours");
    EXPECT_TRUE(fs::exists(dir / "w.murl-2222222222222222.tmp" / "inside"));
}

TEST(LeftoverTemporaries, AWalletWithoutExtensionCleansItsOwnAndAWalletInTheWorkingFolderToo) {
    testing::TempDir dir;
    { ASSERT_TRUE(create_seed_wallet(dir / "plain", PASSWORD, PHRASE, 50).has_value()); }
    // With no extension the stem is the whole name "plain". "plainer" shares the prefix but is
    // another stem, so its file stays.
    std::ofstream(dir / "plain.murl-00000000000000ff.tmp") << "leftover";
    std::ofstream(dir / "plainer.murl-00000000000000ff.tmp") << "keep";
    const fs::path previous = fs::current_path();
    // The bare name "plain" has no parent folder, so the cleanup must scan the working folder.
    fs::current_path(dir.path());
    auto session = open_wallet_file("plain", PASSWORD);
    // The working folder is restored before any assertion can return early. Otherwise the process
    // would stay in a folder that TempDir removes.
    fs::current_path(previous);
    ASSERT_TRUE(session.has_value()) << session.error().text();
    EXPECT_FALSE(fs::exists(dir / "plain.murl-00000000000000ff.tmp"));
    EXPECT_TRUE(fs::exists(dir / "plainer.murl-00000000000000ff.tmp"));
}

}  // namespace
}  // namespace orvane
