// The lock and the saves belong to the file a wallet path names, not to the
// path: links, hard links, moved folders and replaced files, in one process
// and across two (the second a real process, tests/core/wallet_holder.cpp).
#include "core/wallet_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "core/creation.hpp"
#include "core/current_job.hpp"
#include "core/session.hpp"
#include "core/vault_json.hpp"
#include "temp_dir.hpp"
#include "test_process/child_process.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view PHRASE = testing::TEST_PHRASE;
constexpr std::string_view PASSWORD = "correct horse battery";
constexpr std::string_view ALREADY_OPEN = "Этот кошелёк уже открыт другим процессом";
constexpr std::string_view FILE_EXISTS = "Файл уже существует. Выберите новое имя.";

Bytes file_bytes(const fs::path& path) { return read_wallet_file_limited(path).value(); }

// The Vault a wallet file holds, read with a session's key.
Vault vault_at(const fs::path& path, const FileKey& key) {
    auto plaintext = decrypt_wallet_file(file_bytes(path), key).value();
    return vault_from_json(plaintext.bytes()).value();
}

void make_wallet(const fs::path& path) {
    auto created = create_seed_wallet(path, PASSWORD, PHRASE, 50);
    ASSERT_TRUE(created.has_value()) << created.error().text();
}

WalletSession open_wallet(const fs::path& path) {
    auto session = open_wallet_file(path, PASSWORD);
    if (!session) ADD_FAILURE() << path << ": " << session.error().text();
    return std::move(session.value());
}

// The names in a folder.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The wallet opened in a second process, which holds it until the object
// goes; what it said (“open”, or “refused: ” and the error).
struct OtherProcess {
    std::optional<testing::ChildProcess> child;
    std::string said;
};

OtherProcess open_in_another_process(const fs::path& path) {
    OtherProcess other;
    auto child = testing::ChildProcess::start({ORVANE_WALLET_HOLDER, path.string(), std::string(PASSWORD)},
                                              {.capture_stdout = true});
    if (!child) {
        ADD_FAILURE() << child.error().text();
        return other;
    }
    auto line = child->read_line(120s);
    if (!line) ADD_FAILURE() << "the other process said nothing: " << line.error().text();
    other.said = line ? *line : "";
    other.child.emplace(std::move(*child));
    return other;
}

TEST(WalletBehindALink, ASaveUpdatesTheFileItNamesAndTheLinkStaysALink) {
    testing::TempDir dir;
    fs::create_directories(dir / "synced");
    const fs::path target = dir / "synced" / "w.orvane";
    make_wallet(target);
    // A relative link, and a link to that link.
    fs::create_symlink("synced/w.orvane", dir / "link.orvane");
    fs::create_symlink("link.orvane", dir / "w.orvane");

    auto session = open_wallet(dir / "w.orvane");
    EXPECT_EQ(session.wallet_path, fs::canonical(target));
    EXPECT_EQ(session.chosen_path, dir / "w.orvane") << "the open form proposes the link again";
    session.vault.last_sync = 4321;
    ASSERT_TRUE(save_wallet_file(session).has_value());
    session.vault.last_sync = 4322;
    ASSERT_TRUE(save_wallet_file(session).has_value());

    EXPECT_TRUE(fs::is_symlink(dir / "w.orvane"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.orvane"));
    EXPECT_EQ(vault_at(target, session.file_key).last_sync, 4322u);
    // The lock is the target's; nothing was written beside the links.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"synced", "link.orvane", "w.orvane"}));
    EXPECT_EQ(names_in(dir / "synced"), (std::set<std::string>{"w.orvane", "w.lock"}));

    // Reopened through the link, the wallet holds what was saved.
    drop_wallet_session(session);
    auto reopened = open_wallet(dir / "w.orvane");
    EXPECT_EQ(reopened.vault.last_sync, 4322u);
}

TEST(WalletBehindALink, ANewWalletInALinkedFolderIsWrittenWhereTheLinkPoints) {
    testing::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink("real", dir / "linked");
    auto session = create_seed_wallet(dir / "linked" / "w.orvane", PASSWORD, PHRASE, 50);
    ASSERT_TRUE(session.has_value()) << session.error().text();
    EXPECT_EQ(session->wallet_path, fs::canonical(dir / "real") / "w.orvane");
    EXPECT_EQ(session->chosen_path, dir / "linked" / "w.orvane");
    EXPECT_EQ(names_in(dir / "real"), (std::set<std::string>{"w.orvane", "w.lock"}));
    EXPECT_TRUE(fs::is_symlink(dir / "linked"));
}

// Every way of reaching one file twice, in one process: the second open is
// refused with the text of any second open, and the first stays usable.
TEST(SameFileTwice, IsRefusedThroughLinksAndHardLinksInOneProcess) {
    struct Case {
        const char* first;
        const char* second;
    } cases[] = {
        {"w.orvane", "link.orvane"},       {"link.orvane", "w.orvane"},    {"w.orvane", "hard.orvane"},
        {"hard.orvane", "other/w.orvane"}, {"link.orvane", "hard.orvane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        testing::TempDir dir;
        make_wallet(dir / "w.orvane");
        fs::create_symlink(dir / "w.orvane", dir / "link.orvane");
        fs::create_hard_link(dir / "w.orvane", dir / "hard.orvane");
        fs::create_directories(dir / "other");
        fs::create_hard_link(dir / "w.orvane", dir / "other" / "w.orvane");

        auto first = open_wallet(dir / c.first);
        auto second = open_wallet_file(dir / c.second, PASSWORD);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().message(), ALREADY_OPEN);
        first.vault.last_sync = 5;
        EXPECT_TRUE(save_wallet_file(first).has_value());
    }
}

TEST(SameFileTwice, IsRefusedAcrossTwoProcesses) {
    testing::TempDir dir;
    make_wallet(dir / "w.orvane");
    fs::create_symlink(dir / "w.orvane", dir / "link.orvane");
    fs::create_hard_link(dir / "w.orvane", dir / "hard.orvane");

    {
        auto session = open_wallet(dir / "w.orvane");
        for (const char* name : {"w.orvane", "link.orvane", "hard.orvane"}) {
            SCOPED_TRACE(name);
            OtherProcess other = open_in_another_process(dir / name);
            EXPECT_TRUE(other.said.starts_with("refused: " + std::string(ALREADY_OPEN))) << other.said;
        }
    }

    // The other way round: the other process holds it through the link.
    OtherProcess other = open_in_another_process(dir / "link.orvane");
    ASSERT_EQ(other.said, "open");
    for (const char* name : {"w.orvane", "link.orvane", "hard.orvane"}) {
        SCOPED_TRACE(name);
        auto refused = open_wallet_file(dir / name, PASSWORD);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), ALREADY_OPEN);
    }
    other.child->stop();
    EXPECT_TRUE(open_wallet_file(dir / "hard.orvane", PASSWORD).has_value()) << "the lock went with the process";
}

// A save puts a new file in the wallet's place; the hold moves to it before
// the rename, so a name given to the new file afterwards is refused too.
TEST(SameFileTwice, TheHoldMovesToTheFileEachSaveWrites) {
    testing::TempDir dir;
    make_wallet(dir / "w.orvane");
    auto session = open_wallet(dir / "w.orvane");
    for (int save = 0; save < 3; ++save) {
        SCOPED_TRACE("after save " + std::to_string(save));
        session.vault.last_sync = 100 + save;
        ASSERT_TRUE(save_wallet_file(session).has_value());
        const fs::path alias = dir / ("alias" + std::to_string(save) + ".orvane");
        fs::create_hard_link(dir / "w.orvane", alias);
        auto here = open_wallet_file(alias, PASSWORD);
        ASSERT_FALSE(here.has_value());
        EXPECT_EQ(here.error().message(), ALREADY_OPEN);
        OtherProcess other = open_in_another_process(alias);
        EXPECT_TRUE(other.said.starts_with("refused: " + std::string(ALREADY_OPEN))) << other.said;
    }
}

// The folder is renamed and a copy of the wallet put back under the old name
// (what sync tools and tidy-ups do), and another process opens the copy: the
// next save of the first session writes nothing, neither over the copy nor
// beside the file it opened, and keeps its changes in memory.
TEST(MovedWallet, AFolderMovedAndACopyPutBackIsNeverSavedOver) {
    testing::TempDir dir;
    const fs::path folder = dir / "W";
    fs::create_directories(folder);
    make_wallet(folder / "w.orvane");
    auto session = open_wallet(folder / "w.orvane");

    fs::rename(folder, dir / "W-moved");
    fs::create_directories(folder);
    fs::copy_file(dir / "W-moved" / "w.orvane", folder / "w.orvane");
    OtherProcess other = open_in_another_process(folder / "w.orvane");
    ASSERT_EQ(other.said, "open") << "the copy's lock file is new";

    const Bytes copy = file_bytes(folder / "w.orvane");
    const Bytes moved = file_bytes(dir / "W-moved" / "w.orvane");
    session.vault.last_sync = 99;
    auto revealed = session.wallet().reveal_next_address(wallet::KeychainKind::External);
    ASSERT_TRUE(revealed.has_value());
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto saved = save_wallet_file(session);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().text(), WALLET_FILE_MOVED_OR_REPLACED);
    }
    EXPECT_EQ(session.wallet().last_revealed_index(wallet::KeychainKind::External), revealed->index)
        << "the revealed address stays in memory";
    EXPECT_EQ(session.vault.last_sync, 99u) << "the change stays in memory";
    EXPECT_EQ(file_bytes(folder / "w.orvane"), copy);
    EXPECT_EQ(file_bytes(dir / "W-moved" / "w.orvane"), moved);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"w.orvane", "w.lock"}));
    EXPECT_EQ(names_in(dir / "W-moved"), (std::set<std::string>{"w.orvane", "w.lock"}));
}

TEST(MovedWallet, AFileReplacedOrRemovedIsNeverSavedOver) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& wallet, const fs::path& dir)> change;
        bool file_left;
    } cases[] = {
        {"another file renamed over it",
         [](const fs::path& wallet, const fs::path& dir) {
             std::ofstream(dir / "other", std::ios::binary) << "MURL0001 someone else's file";
             fs::rename(dir / "other", wallet);
         },
         true},
        {"moved away", [](const fs::path& wallet, const fs::path& dir) { fs::rename(wallet, dir / "aside"); }, false},
        {"a link to it in its place",
         [](const fs::path& wallet, const fs::path& dir) {
             fs::rename(wallet, dir / "aside");
             fs::create_symlink(dir / "aside", wallet);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path wallet = dir / "w.orvane";
        make_wallet(wallet);
        auto session = open_wallet(wallet);
        c.change(wallet, dir.path());
        const std::set<std::string> before = names_in(dir.path());
        std::string contents;
        if (c.file_left) {
            std::ifstream in(wallet, std::ios::binary);
            contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }

        session.vault.last_sync = 7;
        auto saved = save_wallet_file(session);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().text(), WALLET_FILE_MOVED_OR_REPLACED);
        EXPECT_EQ(names_in(dir.path()), before) << "nothing written there, no temporary file left";
        if (c.file_left) {
            std::ifstream in(wallet, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), contents);
        }
    }
}

// Saves go to the file that was opened, wherever the link points by now:
// never to a file the user did not open.
TEST(MovedWallet, ALinkPointedElsewhereAfterTheOpenDoesNotMoveTheSaves) {
    testing::TempDir dir;
    make_wallet(dir / "a.orvane");
    make_wallet(dir / "b.orvane");
    fs::create_symlink(dir / "a.orvane", dir / "w.orvane");
    auto session = open_wallet(dir / "w.orvane");
    const Bytes b = file_bytes(dir / "b.orvane");
    fs::remove(dir / "w.orvane");
    fs::create_symlink(dir / "b.orvane", dir / "w.orvane");

    session.vault.last_sync = 31;
    ASSERT_TRUE(save_wallet_file(session).has_value());
    EXPECT_EQ(vault_at(dir / "a.orvane", session.file_key).last_sync, 31u);
    EXPECT_EQ(file_bytes(dir / "b.orvane"), b);
    EXPECT_TRUE(fs::is_symlink(dir / "w.orvane"));
}

TEST(Links, ThatLoopOrPointNowhereFailClearlyAndWriteNothing) {
    testing::TempDir dir;
    fs::create_symlink(dir / "missing.orvane", dir / "nowhere.orvane");
    fs::create_symlink(dir / "b.orvane", dir / "a.orvane");
    fs::create_symlink(dir / "a.orvane", dir / "b.orvane");
    const std::set<std::string> links = names_in(dir.path());

    struct Case {
        const char* name;
        std::string opened;  // the error of an open
    } cases[] = {
        {"nowhere.orvane", "No such file or directory (os error 2)"},
        {"a.orvane", "Too many levels of symbolic links (os error 40)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open_wallet_file(dir / c.name, PASSWORD);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().text(), c.opened);
        // A new wallet is not written in place of the link either.
        auto created = create_seed_wallet(dir / c.name, PASSWORD, PHRASE, 50);
        ASSERT_FALSE(created.has_value());
        EXPECT_EQ(created.error().text(), FILE_EXISTS);
        EXPECT_EQ(names_in(dir.path()), links);
    }
}

TEST(OpenWallet, APathThatNamesNoFileLeavesNoLockFile) {
    testing::TempDir dir;
    for (const char* name : {"personal", "personal.orvane", "sub/w.orvane"}) {
        SCOPED_TRACE(name);
        auto opened = open_wallet_file(dir / name, PASSWORD);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().os_code(), ENOENT);
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// An existing file keeps the order of an open: the lock first, then the
// read and its checks. What is no file gets no lock file, wherever a link
// to it leads.
TEST(OpenWallet, AnExistingFileIsLockedBeforeItIsReadAndNothingElseIs) {
    testing::TempDir dir;
    std::ofstream(dir / "short.orvane") << "MURL0001";
    auto opened = open_wallet_file(dir / "short.orvane", PASSWORD);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), "Неподдерживаемый формат файла");
    EXPECT_TRUE(fs::exists(dir / "short.lock"));

    fs::create_directories(dir / "deep" / "folder");
    fs::create_directory_symlink(dir / "deep" / "folder", dir / "folder.orvane");
    fs::create_symlink("/dev/null", dir / "null.orvane");
    for (const char* name : {"folder.orvane", "null.orvane"}) {
        ASSERT_FALSE(open_wallet_file(dir / name, PASSWORD).has_value()) << name;
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"short.orvane", "short.lock", "deep", "folder.orvane", "null.orvane"}));
    EXPECT_EQ(names_in(dir / "deep"), (std::set<std::string>{"folder"}));
    EXPECT_FALSE(fs::exists("/dev/null.lock"));
}

// A job of this process that still holds the file after the window gave it
// up says so, whether it opened the file itself or was handed its session;
// while the job is not abandoned, or once it let go, the usual rules hold.
TEST(AbandonedJob, ThatStillHoldsTheFileIsNamedAsSuch) {
    enum class Held { opened_by_the_job, handed_to_the_job };
    for (Held how : {Held::opened_by_the_job, Held::handed_to_the_job}) {
        SCOPED_TRACE(how == Held::opened_by_the_job ? "opened by the job" : "handed to the job");
        testing::TempDir dir;
        make_wallet(dir / "w.orvane");
        fs::create_hard_link(dir / "w.orvane", dir / "hard.orvane");
        auto job = Cancellation::make();
        std::optional<WalletSession> held;
        if (how == Held::opened_by_the_job) {
            JobScope scope(job);
            held.emplace(open_wallet(dir / "w.orvane"));
        } else {
            held.emplace(open_wallet(dir / "w.orvane"));
            held->lock_file.set_job(job);
        }

        auto refused = open_wallet_file(dir / "w.orvane", PASSWORD);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), ALREADY_OPEN) << "a job at work is any other holder";

        job->cancel();
        for (const char* name : {"w.orvane", "hard.orvane"}) {
            refused = open_wallet_file(dir / name, PASSWORD);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error().text(), WALLET_HELD_BY_ABANDONED_JOB) << name;
        }
        held.reset();
        EXPECT_TRUE(open_wallet_file(dir / "w.orvane", PASSWORD).has_value());
    }
}

}  // namespace
}  // namespace orvane
