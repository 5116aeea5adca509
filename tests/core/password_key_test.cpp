#include "core/password_key.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "core/creation.hpp"
#include "core/password.hpp"
#include "core/vault_json.hpp"
#include "orvane/utf8.hpp"
#include "temp_dir.hpp"
#include "test_seed.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view PHRASE = testing::TEST_PHRASE;

// Twelve emoji, every one of them above U+FFFF.
constexpr std::string_view EMOJI = "🔑🦊🌍🚀🎲🍀🐉🌙🔥💎🎯🐙";
// Another twelve of them: the fields of 16 bits kept both as the same text.
constexpr std::string_view OTHER_EMOJI = "🐙🎯💎🔥🌙🐉🍀🎲🚀🌍🦊🐸";
// Letters beyond U+FFFF (Gothic, Deseret, mathematical bold, CJK extension
// B) among letters below it.
constexpr std::string_view LETTERS = "𐌰𐌱𐌲 𐐀𐐁 𝐀𝐁𝐂 𠀀𠀁 Жж";

// "\u{FFFD}" repeated, as the fields of 16 bits left a password of `n`
// characters above U+FFFF.
std::string replacement_characters(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\xEF\xBF\xBD";
    return out;
}

// Opens the file at `path` apart from the wallet's own code: libsodium's
// Argon2id (v1.3, 3 passes, 64 MiB, one lane) over exactly `password`'s
// bytes with the header's salt, then XChaCha20-Poly1305 with the header as
// associated data. Whether the plaintext is a Vault.
bool decrypts_with_bytes(const fs::path& path, std::string_view password) {
    Bytes file = read_wallet_file_limited(path).value();
    if (file.size() < 64) return false;
    unsigned char key[32];
    if (crypto_pwhash(key, sizeof key, password.data(), password.size(), file.data() + 8, 3, 65536ull * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    Bytes plaintext(file.size() - 64);
    unsigned long long length = 0;
    const bool opened =
        crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &length, nullptr, file.data() + 48,
                                                   file.size() - 48, file.data(), 24, file.data() + 24, key) == 0;
    sodium_memzero(key, sizeof key);
    return opened && vault_from_json(std::span<const std::uint8_t>(plaintext.data(), length)).has_value();
}

WalletSalt salt_of(const fs::path& path) { return wallet_file_salt(read_wallet_file_limited(path).value()); }

// Holds the process's file-size limit low while it lives, so that a save
// fails on its write.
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

TEST(PasswordBeyondTheBmp, TheFileIsKeyedWithThePasswordsOwnBytes) {
    for (std::string_view password : {EMOJI, LETTERS}) {
        SCOPED_TRACE(std::string(password));
        testing::TempDir dir;
        const fs::path path = dir / "w.orvane";
        {
            auto created = create_seed_wallet(path, password, PHRASE, 50);
            ASSERT_TRUE(created.has_value()) << created.error().text();
        }
        EXPECT_TRUE(decrypts_with_bytes(path, password));
        EXPECT_FALSE(decrypts_with_bytes(path, replacement_characters(count_code_points(password))));
        auto opened = open_wallet_file(path, password);
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
    }
    testing::TempDir dir;
    ASSERT_TRUE(create_seed_wallet(dir / "w.orvane", EMOJI, PHRASE, 50).has_value());
    const std::string as_the_old_fields_kept_it = replacement_characters(12);
    for (std::string_view wrong : {OTHER_EMOJI, std::string_view("🔑🦊🌍🚀🎲🍀🐉🌙🔥💎🎯"),
                                   std::string_view(as_the_old_fields_kept_it)}) {
        auto refused = open_wallet_file(dir / "w.orvane", wrong);
        ASSERT_FALSE(refused.has_value()) << wrong;
        EXPECT_EQ(refused.error().text(), "Неверный пароль или повреждённый файл");
    }
}

TEST(PasswordBeyondTheBmp, TheFormOfTheOldFieldsReplacesOnlyWhatTheyCouldNotHold) {
    struct Case {
        std::string password;
        std::optional<std::string> form;
    } cases[] = {
        {"plain ascii password", std::nullopt},
        {"пароль из кириллицы", std::nullopt},
        // Private use and the last characters of the plane were held.
        {"\xEE\x80\x80\xEF\xBF\xBF\xEF\xBF\xBD", std::nullopt},
        {std::string(EMOJI), replacement_characters(12)},
        {"a😀b", "a\uFFFDb"},
        {"\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD"},  // U+10FFFF
        // Ill-formed bytes (a surrogate's encoding, a stray continuation,
        // a cut sequence) stay as they are; only whole characters count.
        {"\xED\xA0\x80😀\x80\xF0\x9F", "\xED\xA0\x80\xEF\xBF\xBD\x80\xF0\x9F"},
        {"\xED\xA0\x80", std::nullopt},
    };
    for (const Case& c : cases) {
        auto form = password_as_16_bit_fields_kept_it(c.password);
        ASSERT_EQ(form.has_value(), c.form.has_value()) << c.password;
        if (form) {
            EXPECT_EQ(form->view(), *c.form) << c.password;
        }
    }
}

// A wallet made by a build whose fields kept the emoji as U+FFFD opens with
// the emoji as typed, and is keyed anew at once with their own bytes.
TEST(PasswordBeyondTheBmp, AWalletKeyedTheOldWayOpensAndIsKeyedAnew) {
    testing::TempDir dir;
    const fs::path path = dir / "w.orvane";
    const std::string old_form = replacement_characters(12);
    ASSERT_TRUE(create_seed_wallet(path, old_form, PHRASE, 50).has_value());
    const WalletSalt old_salt = salt_of(path);
    ASSERT_TRUE(decrypts_with_bytes(path, old_form));

    auto opened = open_wallet_file(path, EMOJI);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    EXPECT_EQ(opened->vault.mnemonic.view(), PHRASE);
    EXPECT_NE(salt_of(path), old_salt) << "a new salt";
    EXPECT_EQ(opened->salt, salt_of(path));
    EXPECT_TRUE(decrypts_with_bytes(path, EMOJI));
    EXPECT_FALSE(decrypts_with_bytes(path, old_form));
    // The session saves under the new key.
    opened->vault.last_sync = 5;
    ASSERT_TRUE(save_wallet_file(*opened).has_value());
    EXPECT_TRUE(decrypts_with_bytes(path, EMOJI));
    opened = fail("closed");

    // From now on only the emoji themselves open it.
    EXPECT_TRUE(open_wallet_file(path, EMOJI).has_value());
    auto other = open_wallet_file(path, OTHER_EMOJI);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().text(), "Неверный пароль или повреждённый файл");
    EXPECT_FALSE(open_wallet_file(path, old_form).has_value());
}

// Keying anew is a save like any other: when it fails the wallet is open all
// the same, file and session under the old key; the next open tries again.
TEST(PasswordBeyondTheBmp, AFailedKeyingAnewLeavesTheWalletOpenUnderTheOldKey) {
    testing::TempDir dir;
    const fs::path path = dir / "w.orvane";
    const std::string old_form = replacement_characters(12);
    ASSERT_TRUE(create_seed_wallet(path, old_form, PHRASE, 50).has_value());
    const Bytes before = read_wallet_file_limited(path).value();
    {
        Result<WalletSession> opened = fail("not yet");
        {
            FileSizeLimit limit(32);
            opened = open_wallet_file(path, EMOJI);
        }
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        EXPECT_EQ(read_wallet_file_limited(path).value(), before);
        EXPECT_EQ(opened->salt, wallet_file_salt(before));
        opened->vault.last_sync = 9;
        ASSERT_TRUE(save_wallet_file(*opened).has_value());
        EXPECT_TRUE(decrypts_with_bytes(path, old_form)) << "later saves keep the old key";
        // The current password is the emoji, in the form the file knows.
        ASSERT_TRUE(change_password(*opened, EMOJI, LETTERS).has_value());
        EXPECT_TRUE(decrypts_with_bytes(path, LETTERS));
        ASSERT_TRUE(change_password(*opened, LETTERS, old_form).has_value());
    }
    EXPECT_TRUE(decrypts_with_bytes(path, old_form));
    ASSERT_TRUE(open_wallet_file(path, EMOJI).has_value());
    EXPECT_TRUE(decrypts_with_bytes(path, EMOJI)) << "the next open keyed it anew";
}

}  // namespace
}  // namespace orvane
