#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/creation.hpp"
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

}  // namespace
}  // namespace orvane
