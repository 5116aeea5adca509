#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/creation.hpp"
#include "core/session.hpp"
#include "core/vault_json.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The address space the process holds now, in bytes.
rlim_t address_space_in_use() {
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Bounds the address space of this process to a little more than it holds,
// for its lifetime.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t headroom) {
        ::getrlimit(RLIMIT_AS, &saved_);
        rlimit bounded = saved_;
        bounded.rlim_cur = address_space_in_use() + headroom;
        ::setrlimit(RLIMIT_AS, &bounded);
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit saved_{};
};

// A queued transaction whose JSON takes about 16 MiB: a save of a Vault
// holding it needs a buffer far larger than the one the session has.
btc::Transaction bulky_transaction() {
    btc::Transaction tx;
    btc::TxIn input;
    input.witness.push_back(btc::Bytes(8 << 20, 0xAB));
    tx.input.push_back(std::move(input));
    tx.output.push_back({1000, {0x00, 0x14}});
    return tx;
}

// The address sanitizer maps shadow memory as the program allocates, which
// fails under a bound on the address space (and then hangs): the bound
// tests cannot run in that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Runs `check` in a child process and returns its exit status: a check
// that bounds the process's address space cannot run in the test's own. A
// child that hangs is ended by an alarm.
int in_child(const std::function<int()>& check) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(300);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A save that cannot have the memory it needs fails with its own message,
// without an exception: the file stays as it was, and the session stays
// usable and in memory as it was, so that the next save, with memory to
// spare, writes all of it.
TEST(SaveMemory, ASaveOutOfMemoryFailsAndTheSessionStays) {
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "the address sanitizer cannot run under a bounded address space";
    testing::TempDir dir;
    auto session = create_seed_wallet(dir / "w.orvane", "memory test password", testing::TEST_PHRASE, 50).value();
    const std::vector<std::uint8_t> before = bytes_of(session.wallet_path);
    const int status = in_child([&]() -> int {
        session.vault.pending.push_back(bulky_transaction());
        session.vault.last_sync = 77;
        // A staged change too, which the failed save must not lose; the
        // address itself is not needed.
        (void)session.wallet().reveal_next_address(wallet::KeychainKind::External);
        Result<void> saved;
        try {
            AddressSpaceLimit limit(4 << 20);
            saved = save_wallet_file(session);
        } catch (...) {
            return 10;  // the exception the save must not let out
        }
        if (saved) return 11;
        if (saved.error().text() != SAVE_OUT_OF_MEMORY_MESSAGE) {
            std::fprintf(stderr, "%s\n", saved.error().text().c_str());
            return 12;
        }
        if (bytes_of(session.wallet_path) != before) return 13;
        if (session.vault.pending.size() != 1 || session.vault.last_sync != 77) return 14;
        // With memory again, everything is written, the revealed address too.
        if (!save_wallet_file(session)) return 15;
        auto file = read_wallet_file_limited(session.wallet_path);
        if (!file) return 16;
        auto plaintext = decrypt_wallet_file(*file, session.file_key);
        if (!plaintext) return 16;
        auto stored = vault_from_json(plaintext->bytes());
        if (!stored || stored->pending.size() != 1 || stored->last_sync != 77) return 17;
        if (stored->changes != session.vault.changes || !session.wallet().staged().empty()) return 18;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// The writer of the Vault reports a buffer that cannot grow instead of
// throwing, with what it wrote so far wiped by the caller.
TEST(SaveMemory, TheVaultWriterReportsABufferThatCannotGrow) {
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "the address sanitizer cannot run under a bounded address space";
    Vault vault;
    vault.pending.push_back(bulky_transaction());
    const int status = in_child([&]() -> int {
        SecretBuffer out(128);
        Result<void> written;
        try {
            AddressSpaceLimit limit(4 << 20);
            written = vault_to_json(vault, out);
        } catch (...) {
            return 10;
        }
        if (written) return 11;
        if (written.error().text() != SAVE_OUT_OF_MEMORY_MESSAGE) return 12;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace orvane
