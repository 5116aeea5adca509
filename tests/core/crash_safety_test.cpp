#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "core/creation.hpp"
#include "core/new_file.hpp"
#include "core/password.hpp"
#include "core/vault_json.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view PHRASE = testing::TEST_PHRASE;

// The wallet file as it is now, decrypted with the session's key; -1 when it
// does not open.
std::int64_t saved_counter(const WalletSession& session) {
    auto file = read_wallet_file_limited(session.wallet_path);
    if (!file || !check_wallet_file_header(*file)) return -1;
    auto plaintext = decrypt_wallet_file(*file, session.file_key);
    if (!plaintext) return -1;
    auto vault = vault_from_json(plaintext->bytes());
    if (!vault) return -1;
    return static_cast<std::int64_t>(vault->last_sync);
}

// A child process saves in a loop, each save with a higher counter, and is
// killed at random moments. Whatever the moment, the wallet file must open
// and hold a state that was completely saved, never older than the last one
// seen; leftover temporary files never take the wallet's place.
TEST(CrashSafety, KilledSavesNeverDamageTheWallet) {
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", "crash test password", PHRASE, 50).value();
    const FileKey key = session.file_key.clone();
    std::mt19937 random(12345);
    std::int64_t last = 0;
    for (int kill_round = 0; kill_round < 200; ++kill_round) {
        // The child's saves put new files in the wallet's place, which this
        // process's session did not write: it opens the wallet again, as the
        // user would after the crash (the key kept, so without Argon2).
        if (kill_round > 0) {
            drop_wallet_session(session);
            auto reopened = read_locked_wallet_file(dir / "w.orvane");
            ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
            auto unlocked = unlock_wallet_file(std::move(*reopened), key.clone());
            ASSERT_TRUE(unlocked.has_value()) << unlocked.error().text();
            session = std::move(*unlocked);
        }
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child owns a copy of the session; it saves forever.
            for (std::uint64_t counter = static_cast<std::uint64_t>(last) + 1;; ++counter) {
                session.vault.last_sync = counter;
                if (!save_wallet_file(session)) ::_exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 15000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";
        std::int64_t now = saved_counter(session);
        ASSERT_GE(now, last) << "round " << kill_round;
        last = now;
        // Every child starts from the same random state and so the same
        // temporary names; clear what a kill left behind, as a user would.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().extension() == ".tmp") fs::remove(entry.path());
    }
    EXPECT_GT(last, 0);
}

// Runs `body` in a child process that stops at the entry and at the exit of
// every system call it makes, and kills it with SIGKILL at stop number
// `kill_at` (counting from 1): the child dies before that call runs (at an
// entry) or right after it returned (at an exit). Returns how many stops
// the child made; when it was not killed, it must have ended by itself with
// status 0.
int run_killed_at(int kill_at, const std::function<bool()>& body) {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::_exit(body() ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int stops = 0;
    int deliver = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
        deliver = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed by itself";
            return stops;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);  // a signal of its own: passed on
            continue;
        }
        if (++stops == kill_at) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return stops;
        }
    }
}

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `path` holds a wallet file that opens with the session's key.
bool opens_with(const WalletSession& session, const fs::path& path) {
    auto file = read_wallet_file_limited(path);
    if (!file || !check_wallet_file_header(*file)) return false;
    auto plaintext = decrypt_wallet_file(*file, session.file_key);
    return plaintext && vault_from_json(plaintext->bytes()).has_value();
}

// A backup killed before or after any system call it makes, the save it
// starts with included: the chosen path then holds nothing or the whole
// copy, which opens; nothing else appears beside it; the wallet file still
// opens; and a new backup to the same path succeeds.
TEST(CrashSafety, BackupKilledAtEveryStepLeavesNothingOrTheWholeCopy) {
    testing::TempDir dir;
    fs::create_directory(dir / "backups");
    const fs::path destination = dir / "backups" / "orvane-backup-1700000000.orvane";
    auto session = create_seed_wallet(dir / "w.orvane", "crash test password", PHRASE, 50).value();
    const FileKey key = session.file_key.clone();
    auto backup = [&] { return export_encrypted_copy(session, destination).has_value(); };
    // The backup starts with a save, which puts a new file in the wallet's
    // place that this process's session did not write: it opens the wallet
    // again after each child, as the user would after the crash (the key
    // kept, so without Argon2).
    auto reopen = [&] {
        drop_wallet_session(session);
        auto reopened = read_locked_wallet_file(dir / "w.orvane");
        ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
        auto unlocked = unlock_wallet_file(std::move(*reopened), key.clone());
        ASSERT_TRUE(unlocked.has_value()) << unlocked.error().text();
        session = std::move(*unlocked);
    };

    const int all_stops = run_killed_at(-1, backup);
    ASSERT_GT(all_stops, 0);
    reopen();
    ASSERT_TRUE(opens_with(session, destination));
    fs::remove(destination);

    int whole = 0;
    for (int kill_at = 1; kill_at <= all_stops; ++kill_at) {
        SCOPED_TRACE("killed at stop " + std::to_string(kill_at) + " of " + std::to_string(all_stops));
        run_killed_at(kill_at, backup);
        reopen();
        ASSERT_TRUE(opens_with(session, session.wallet_path));
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(dir / "backups"))
            beside.push_back(entry.path().filename().string());
        if (fs::exists(fs::symlink_status(destination))) {
            ASSERT_EQ(bytes_of(destination), bytes_of(session.wallet_path)) << "the copy is cut short";
            ASSERT_TRUE(opens_with(session, destination));
            ASSERT_EQ(beside, std::vector<std::string>{destination.filename().string()});
            ++whole;
            fs::remove(destination);
        } else {
            ASSERT_TRUE(beside.empty()) << beside.front();
        }
        // A save killed after it made its temporary file leaves it; opening
        // the wallet would remove it, and the lock is held here.
        remove_leftover_temporaries(session.wallet_path);
    }
    EXPECT_GT(whole, 0) << "some kills come after the copy was linked into place";
    ASSERT_TRUE(export_encrypted_copy(session, destination).has_value());
    EXPECT_TRUE(opens_with(session, destination));
}

// The same for each way the writer of new files may take, with a file of a
// wallet's size: nothing or everything at the path. A temporary file beside
// it may survive a kill on the routes that name one; it is never the path.
TEST(CrashSafety, NewFileKilledAtEveryStepOnEveryRoute) {
    const std::vector<std::uint8_t> contents(300'000, 0xC3);
    for (NewFileRoute route :
         {NewFileRoute::nameless, NewFileRoute::linked_temporary, NewFileRoute::renamed_temporary}) {
        SCOPED_TRACE("route " + std::to_string(static_cast<int>(route)));
        testing::TempDir dir;
        const fs::path path = dir / "copy.orvane";
        auto write = [&] { return write_new_file_by(route, path, contents, 0600).has_value(); };
        const int all_stops = run_killed_at(-1, write);
        ASSERT_EQ(bytes_of(path), contents);
        fs::remove(path);
        for (int kill_at = 1; kill_at <= all_stops; ++kill_at) {
            SCOPED_TRACE("killed at stop " + std::to_string(kill_at));
            run_killed_at(kill_at, write);
            if (fs::exists(fs::symlink_status(path))) {
                ASSERT_EQ(bytes_of(path), contents) << "cut short";
            }
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                if (entry.path() == path) continue;
                ASSERT_NE(route, NewFileRoute::nameless) << "left behind: " << entry.path();
                ASSERT_EQ(entry.path().extension(), ".tmp");
            }
            fs::remove_all(dir.path());
            fs::create_directory(dir.path());
        }
    }
}

}  // namespace
}  // namespace orvane
