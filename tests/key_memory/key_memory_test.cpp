// Searches this process's own memory for the private keys of a seed wallet
// after it was opened and had signed: a key may live only where the session
// holds it on purpose, never in freed heap blocks or dead stack frames.
//
// A test program of its own, so that no other test's leftovers share the
// process. Memory is read through /proc/self/mem, so reading freed blocks
// trips no sanitizer. The test keeps the keys it looks for XORed with a mask
// and compares memory masked the same way, so its search adds no copy.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/creation.hpp"
#include "core/mnemonic_descriptors.hpp"
#include "core/new_file.hpp"
#include "core/session.hpp"
#include "orvane/btc/bip32.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/btc/ecdsa.hpp"
#include "orvane/btc/hash.hpp"
#include "orvane/btc/keys.hpp"
#include "orvane/btc/psbt.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

constexpr std::uint8_t MASK = 0xA5;
constexpr std::string_view PASSWORD = "memory scan password";
constexpr std::uint32_t ADDRESSES = 5;
// Mappings larger than this are the sanitizer's shadow and reserved spaces:
// they hold no data of ours and reading them would take hours.
constexpr std::size_t MAX_MAPPING_BYTES = std::size_t{1} << 30;
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 20;

// A secret as the test keeps it: every byte XORed with MASK.
struct Pattern {
    std::string name;
    std::vector<std::uint8_t> masked;
    std::size_t allowed = 0;  // copies the open session may legitimately hold
    std::size_t found = 0;
};

std::vector<std::uint8_t> masked_copy(std::span<const std::uint8_t> secret) {
    std::vector<std::uint8_t> out(secret.size());
    for (std::size_t i = 0; i < secret.size(); ++i) out[i] = secret[i] ^ MASK;
    return out;
}

std::vector<std::uint8_t> reversed(std::vector<std::uint8_t> masked) {
    std::reverse(masked.begin(), masked.end());
    return masked;
}

// Reads memory without allocating: a scan that allocated would reuse the
// very freed blocks it is meant to search.
class MemoryScanner {
public:
    MemoryScanner() {
        void* area =
            ::mmap(nullptr, CHUNK_BYTES + MAPS_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) std::abort();
        buffer_ = static_cast<std::uint8_t*>(area);
        maps_ = reinterpret_cast<char*>(buffer_ + CHUNK_BYTES);
    }
    ~MemoryScanner() { ::munmap(buffer_, CHUNK_BYTES + MAPS_BYTES); }

    // Counts every occurrence of each pattern in the readable memory that can
    // hold data written at run time: writable mappings and anonymous ones.
    void count(std::vector<Pattern>& patterns) {
        for (auto& pattern : patterns) pattern.found = 0;
        std::size_t overlap = 0;
        for (const auto& pattern : patterns) overlap = std::max(overlap, pattern.masked.size() - 1);
        const std::size_t maps_size = read_maps();
        ASSERT_GT(maps_size, 0u);
        const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(mem, 0);
        for (char* line = maps_; line < maps_ + maps_size;) {
            char* line_end = static_cast<char*>(std::memchr(line, '\n', maps_ + maps_size - line));
            if (line_end == nullptr) line_end = maps_ + maps_size;
            *line_end = '\0';
            scan_mapping(mem, line, overlap, patterns);
            line = line_end + 1;
        }
        ::close(mem);
    }

private:
    static constexpr std::size_t MAPS_BYTES = std::size_t{1} << 20;

    std::size_t read_maps() {
        const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        std::size_t size = 0;
        for (ssize_t n; (n = ::read(fd, maps_ + size, MAPS_BYTES - 1 - size)) > 0;) size += static_cast<std::size_t>(n);
        ::close(fd);
        return size < MAPS_BYTES - 1 ? size : 0;
    }

    // One line of /proc/self/maps: "start-end perms offset device inode   path".
    void scan_mapping(int mem, char* line, std::size_t overlap, std::vector<Pattern>& patterns) {
        char* cursor = line;
        const std::uintptr_t start = std::strtoull(cursor, &cursor, 16);
        const std::uintptr_t end = std::strtoull(cursor + 1, &cursor, 16);
        const char* perms = cursor + 1;
        const char* path = perms;
        for (int field = 0; field < 4; ++field) path = std::strchr(path, ' ') + 1;  // perms, offset, device, inode
        while (*path == ' ') ++path;
        const bool anonymous = *path == '\0';
        if (perms[0] != 'r' || (perms[1] != 'w' && !anonymous)) return;
        for (const char* special : {"[vvar]", "[vvar_vclock]", "[vsyscall]"})
            if (std::strcmp(path, special) == 0) return;
        if (end - start > MAX_MAPPING_BYTES) return;
        const auto own = reinterpret_cast<std::uintptr_t>(buffer_);
        if (own >= start && own < end) return;
        // Chunks overlap by the longest pattern so nothing straddles unseen.
        for (std::uintptr_t at = start; at < end;) {
            const std::size_t length = std::min<std::uintptr_t>(CHUNK_BYTES, end - at);
            if (::pread(mem, buffer_, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length))
                search(length, patterns);
            std::memset(buffer_, 0, length);
            if (at + length >= end) break;
            at += length - overlap;
        }
    }

    // Masks the chunk in place and looks for the masked patterns in it, so
    // that no key is ever formed in the clear, not even in a register spill.
    // Optimised and uninstrumented even in the sanitizer build, where it would
    // otherwise take minutes over the sanitizer's large heap.
    [[gnu::optimize("O2"), gnu::no_sanitize_address]] void search(std::size_t length,
                                                                  std::vector<Pattern>& patterns) const {
        for (std::size_t i = 0; i < length; ++i) buffer_[i] ^= MASK;
        for (auto& pattern : patterns) {
            const std::size_t size = pattern.masked.size();
            for (std::size_t i = 0; i + size <= length; ++i) {
                const void* hit = std::memchr(buffer_ + i, pattern.masked[0], length - size + 1 - i);
                if (hit == nullptr) break;
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - buffer_);
                if (std::memcmp(buffer_ + i, pattern.masked.data(), size) == 0) ++pattern.found;
            }
        }
    }

    std::uint8_t* buffer_;
    char* maps_;
};

// A key's chain code is secret only above the account: from m/84h/0h/0h on,
// the public keys the wallet derives its addresses with carry it too.
enum class ChainCode { secret, public_ };

void add_key(std::vector<Pattern>& patterns, const std::string& name, const btc::ExtendedPrivKey& key,
             std::size_t allowed, ChainCode chain_code = ChainCode::public_) {
    auto secret = masked_copy(key.private_key().bytes());
    patterns.push_back({name + " key", secret, allowed});
    // The byte order a 256-bit scalar has in the curve library's limbs.
    patterns.push_back({name + " key reversed", reversed(secret), 0});
    if (chain_code == ChainCode::secret)
        patterns.push_back({name + " chain code", masked_copy(key.chain_code().bytes()), allowed});
}

// The secrets of the test phrase's BIP84 wallet, and how many copies of each
// the open session holds on purpose: each of its two signing descriptors
// keeps the master key (it prints the descriptor) and its chain's key
// m/84h/0h/0h/k (it derives the address keys). Nothing else.
std::vector<Pattern> wallet_secrets() {
    std::vector<Pattern> patterns;
    auto mnemonic = btc::Mnemonic::parse(testing::TEST_PHRASE).value();
    auto seed = mnemonic.to_seed("").value();
    patterns.push_back({"BIP39 seed", masked_copy(seed.bytes()), 0});
    auto master = btc::ExtendedPrivKey::from_seed(seed.bytes(), btc::Network::bitcoin).value();
    seed.wipe();
    // Base58 is positional: the text's last 48 characters spell the key's
    // 32 bytes and the checksum. Searching only them still finds a text whose
    // start an allocator overwrote with its links when the block was freed.
    SecretBuffer text = master.to_string();
    patterns.push_back({"master xprv text", masked_copy(text.bytes().last(48)), 0});
    text.wipe();
    add_key(patterns, "m", master, 2, ChainCode::secret);
    const std::uint32_t hardened[] = {84 | btc::HARDENED, 0 | btc::HARDENED, 0 | btc::HARDENED};
    add_key(patterns, "m/84h", master.derive_path(std::span(hardened, 1)).value(), 0, ChainCode::secret);
    add_key(patterns, "m/84h/0h", master.derive_path(std::span(hardened, 2)).value(), 0, ChainCode::secret);
    auto account = master.derive_path(hardened).value();
    add_key(patterns, "m/84h/0h/0h", account, 0);
    for (std::uint32_t keychain : {0u, 1u}) {
        auto chain = account.derive_child(keychain).value();
        const std::string path = "m/84h/0h/0h/" + std::to_string(keychain);
        add_key(patterns, path, chain, 1);
        for (std::uint32_t index = 0; index < ADDRESSES; ++index)
            add_key(patterns, path + "/" + std::to_string(index), chain.derive_child(index).value(), 0);
    }
    return patterns;
}

// Runs `work` below 64 KiB of unused stack. What its frames leave there is
// beyond the reach of the calls a later scan makes from the caller's level,
// so the scan sees the dead frames as the work left them.
template <class Work>
[[gnu::noinline]] void below_stack_pad(Work work) {
    volatile std::uint8_t pad[64 * 1024];
    pad[0] = 0;
    work();
    asm volatile("" : : "r"(pad) : "memory");
}

// A transaction spending one made-up output at each of the first receive
// and change addresses, as the wallet would build it, signed by the session.
void sign_spends(WalletSession& session) {
    btc::Transaction tx;
    std::vector<btc::TxOut> spent;
    for (auto keychain : {wallet::KeychainKind::External, wallet::KeychainKind::Internal}) {
        for (std::uint32_t index = 0; index < ADDRESSES; ++index) {
            btc::OutPoint outpoint;
            outpoint.txid.bytes.fill(static_cast<std::uint8_t>(tx.input.size() + 1));
            tx.input.push_back(btc::TxIn{outpoint, {}, 0xFFFFFFFD, {}});
            spent.push_back(btc::TxOut{100'000, session.wallet().peek_address(keychain, index).value()});
        }
    }
    tx.output.push_back(btc::TxOut{900'000, spent[0].script_pubkey});
    auto psbt = btc::psbt_from_unsigned_tx(tx).value();
    for (std::size_t i = 0; i < spent.size(); ++i) psbt.inputs[i].witness_utxo = spent[i];
    auto finished = session.wallet().sign(psbt);
    ASSERT_TRUE(finished.has_value()) << finished.error().text();
    ASSERT_TRUE(*finished);
    for (const auto& input : psbt.inputs) ASSERT_EQ(input.final_script_witness->size(), 2u);
}

// The patterns found more often than allowed. Copies are allowed only while
// their owners (the open session, the test's own secret) are alive.
std::string report(const std::vector<Pattern>& patterns, bool owners_alive) {
    std::string text;
    for (const auto& pattern : patterns) {
        const std::size_t allowed = owners_alive ? pattern.allowed : 0;
        if (pattern.found > allowed)
            text += pattern.name + ": " + std::to_string(pattern.found) + " copies, at most " +
                    std::to_string(allowed) + " allowed\n";
    }
    return text;
}

// Each step runs below the stack pad and is followed by a scan, so that what
// the step's own calls left is searched before the next step's calls
// overwrite it.
TEST(KeyMemory, NoStrayCopyOfAPrivateKeyWhileTheSessionIsOpenAndNoneAfter) {
    std::vector<Pattern> patterns;
    below_stack_pad([&] { patterns = wallet_secrets(); });
    MemoryScanner scanner;
    testing::TempDir dir;
    const auto path = dir / "w.orvane";
    auto scan = [&](const char* step, bool session_open) {
        scanner.count(patterns);
        EXPECT_EQ(report(patterns, session_open), "") << "after " << step;
    };
    // The test's own derivations above went through the same key code.
    scan("deriving the keys", false);

    below_stack_pad([&] {
        auto created = create_seed_wallet(path, PASSWORD, testing::TEST_PHRASE, 50);
        ASSERT_TRUE(created.has_value()) << created.error().text();
    });
    scan("creating the wallet", false);

    // The file key, which the open session keeps to save with.
    below_stack_pad([&] {
        auto file = read_wallet_file_limited(path).value();
        FileKey key = derive_file_key(PASSWORD, wallet_file_salt(file)).value();
        patterns.push_back({"file key", masked_copy(key.bytes()), 1});
        patterns.push_back({"file key reversed", reversed(masked_copy(key.bytes())), 0});
    });
    scan("deriving the file key", false);

    // A file that names a device yet holds the seed's private descriptors is
    // refused, and the texts it held go with the record.
    below_stack_pad([&] {
        auto file = read_wallet_file_limited(path).value();
        const WalletSalt salt = wallet_file_salt(file);
        FileKey key = derive_file_key(PASSWORD, salt).value();
        SecretBuffer plaintext = decrypt_wallet_file(file, key).value();
        const std::string public_part(plaintext.view().substr(plaintext.view().find("\"changes\":")));
        auto keys = descriptors_from_mnemonic(testing::TEST_PHRASE).value();
        SecretBuffer json;
        json.append(R"({"hardware_type":"trezor","hardware_fingerprint":"73c5da0a","descriptor_external":")");
        json.append(keys.external.view());
        json.append(R"(","descriptor_internal":")");
        json.append(keys.internal.view());
        json.append("\",");
        json.append(public_part);
        auto sealed = encrypt_wallet_file(json.bytes(), key, salt).value();
        ASSERT_TRUE(write_new_file(dir / "hardware.orvane", sealed, OWNER_ONLY_FILE_MODE).has_value());
        auto opened = open_wallet_file(dir / "hardware.orvane", PASSWORD);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().text(), "Файл аппаратного кошелька содержит закрытые ключи");
    });
    scan("refusing a hardware wallet file that holds keys", false);

    std::optional<WalletSession> session;
    below_stack_pad([&] {
        auto opened = open_wallet_file(path, PASSWORD);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        session.emplace(std::move(*opened));
    });
    ASSERT_TRUE(session.has_value());
    scan("opening the wallet", true);

    below_stack_pad([&] {
        sign_spends(*session);
        sign_spends(*session);
    });
    scan("signing", true);

    below_stack_pad([&] { ASSERT_TRUE(save_wallet_file(*session).has_value()); });
    scan("saving", true);

    below_stack_pad([&] { session.reset(); });
    scan("closing the wallet", false);
}

// Each primitive that is handed a secret, run on its own below the pad and
// then searched for: the only copies left are the caller's, and nothing of
// what it produced survives the release of its result. A wallet operation
// runs so many of them that its last steps overwrite what its first ones left,
// so each is tried where nothing comes after it.
TEST(KeyMemory, EveryPrimitiveHandedASecretLeavesNoCopyBehind) {
    SecretArray<32> secret;  // a valid private key, a file key, entropy
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(0x40 + 3 * i);
    SecretBuffer plaintext(64);
    // Scrambled, so that no table of the C++ library (which hold runs of
    // consecutive byte values) happens to match it.
    for (std::uint32_t i = 0, x = 12345; i < 64; ++i)
        plaintext.push_back(static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16));
    const std::array<std::uint8_t, 32> digest{1, 2, 3};
    const std::array<std::uint8_t, 37> data{4, 5, 6};
    const WalletSalt salt{7, 8, 9};
    auto file_key = [&] {
        FileKey key;
        std::copy(secret.bytes().begin(), secret.bytes().end(), key.data());
        return key;
    };
    auto to_buffer = [](std::span<const std::uint8_t> bytes) { return SecretBuffer::from(bytes); };
    const std::vector<std::uint8_t> sealed = encrypt_wallet_file(plaintext.bytes(), file_key(), salt).value();

    struct Step {
        const char* name;
        std::function<SecretBuffer()> run;  // returns the secret it produced, if any
    } steps[] = {
        {"checking a private key",
         [&] {
             EXPECT_TRUE(btc::PrivateKey::from_bytes(secret.bytes()).has_value());
             return SecretBuffer();
         }},
        {"making its public key",
         [&] {
             (void)btc::PrivateKey::from_bytes(secret.bytes())->public_key();
             return SecretBuffer();
         }},
        {"tweaking it",
         [&] { return to_buffer(btc::PrivateKey::from_bytes(secret.bytes())->tweak_add(digest)->bytes()); }},
        {"signing with it",
         [&] {
             EXPECT_TRUE(btc::ecdsa_sign(digest, secret).has_value());
             return SecretBuffer();
         }},
        {"keying HMAC-SHA512 with it", [&] { return to_buffer(btc::hmac_sha512(secret.bytes(), data).bytes()); }},
        {"hashing it with HMAC-SHA512", [&] { return to_buffer(btc::hmac_sha512(data, secret.bytes()).bytes()); }},
        {"stretching it with PBKDF2",
         [&] { return to_buffer(btc::pbkdf2_hmac_sha512(secret.bytes(), data, 2048).bytes()); }},
        {"spelling it as BIP39 words", [&] { return btc::Mnemonic::from_entropy(secret.bytes())->phrase().clone(); }},
        {"deriving a file key from it",
         [&] {
             return to_buffer(
                 derive_file_key(std::string_view(reinterpret_cast<const char*>(secret.data()), 32), salt)->bytes());
         }},
        {"encrypting with it",
         [&] {
             EXPECT_TRUE(encrypt_wallet_file(plaintext.bytes(), file_key(), salt).has_value());
             return SecretBuffer();
         }},
        // What it decrypts is the plaintext, whose copies are counted already.
        {"decrypting with it",
         [&] {
             EXPECT_EQ(decrypt_wallet_file(sealed, file_key()).value(), plaintext);
             return SecretBuffer();
         }},
    };
    MemoryScanner scanner;
    for (const auto& step : steps) {
        std::vector<Pattern> patterns = {{"the secret", masked_copy(secret.bytes()), 1},
                                         {"the secret reversed", reversed(masked_copy(secret.bytes())), 0},
                                         {"the plaintext", masked_copy(plaintext.bytes()), 1}};
        below_stack_pad([&] {
            SecretBuffer produced = step.run();
            if (produced.size() >= 16) {
                patterns.push_back({"its result", masked_copy(produced.bytes()), 0});
                patterns.push_back({"its result reversed", reversed(masked_copy(produced.bytes())), 0});
            }
        });
        below_stack_pad([&] { (void)step.run(); });
        scanner.count(patterns);
        EXPECT_EQ(report(patterns, true), "") << "after " << step.name;
    }
}

[[gnu::noinline]] void plant_on_stack(const std::vector<std::uint8_t>& masked) {
    std::uint8_t frame[512];
    for (std::size_t i = 0; i < masked.size(); ++i) frame[100 + i] = masked[i] ^ MASK;
    asm volatile("" : : "r"(frame) : "memory");
}

TEST(KeyMemory, TheScanFindsASecretLeftOnADeadStack) {
    std::vector<Pattern> patterns;
    std::vector<std::uint8_t> masked(32);
    for (std::size_t i = 0; i < masked.size(); ++i) masked[i] = static_cast<std::uint8_t>(0x5C + 11 * i) ^ MASK;
    patterns.push_back({"planted", masked, 0});
    MemoryScanner scanner;
    below_stack_pad([&] { plant_on_stack(masked); });
    scanner.count(patterns);
    EXPECT_GE(patterns[0].found, 1u);
}

// The scanner itself: a secret left in a freed heap block must be found.
TEST(KeyMemory, TheScanFindsASecretLeftInFreedMemory) {
    std::vector<Pattern> patterns;
    std::vector<std::uint8_t> masked(32);
    for (std::size_t i = 0; i < masked.size(); ++i) masked[i] = static_cast<std::uint8_t>(0x3C + 7 * i) ^ MASK;
    patterns.push_back({"planted", masked, 0});
    MemoryScanner scanner;
    {
        // Near the end of a large block: allocators keep their links at a
        // block's start and hand out the front of a freed block first.
        constexpr std::size_t size = 100'000;
        auto* block = new std::uint8_t[size];
        for (std::size_t i = 0; i < masked.size(); ++i) block[size - 64 + i] = masked[i] ^ MASK;
        asm volatile("" : : "r"(block) : "memory");  // the stores must happen before the block is freed
        delete[] block;
    }
    scanner.count(patterns);
    EXPECT_GE(patterns[0].found, 1u);
}

}  // namespace
}  // namespace orvane
