#include "main/data_dir.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>

#include "desktop_env.hpp"

namespace orvane {
namespace {

using testing::EnvironmentScope;

constexpr const char* VARIABLES[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME", "TMPDIR"};
using Values = std::array<std::optional<std::string>, 4>;  // in the order of VARIABLES; none = unset

void set_all(const Values& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]) {
            EnvironmentScope::set(VARIABLES[i], *values[i]);
        } else {
            EnvironmentScope::unset(VARIABLES[i]);
        }
    }
}

// Where HOME's place is taken when it is unset: the user database's home.
std::string database_home() {
    const ::passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string describe(const Values& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += std::string(VARIABLES[i]) + "=" + (values[i] ? "'" + *values[i] + "' " : "(unset) ");
    return text;
}

TEST(DataDir, ListedCases) {
    const std::optional<std::string> unset;
    const std::string home = database_home();
    ASSERT_FALSE(home.empty()) << "this test's user has no home in the user database";
    const struct {
        Values values;
        std::string expected;
    } cases[] = {
        {{"/lad", "/xdg", "/home/u", "/tmpdir"}, "/lad/Orvane"},
        {{unset, "/xdg", "/home/u", "/tmpdir"}, "/xdg/Orvane"},
        {{unset, unset, "/home/u", "/tmpdir"}, "/home/u/.local/share/Orvane"},
        // Without HOME the user database names the home, not the temporary folder.
        {{unset, unset, unset, "/tmpdir"}, home + "/.local/share/Orvane"},
        {{unset, unset, unset, unset}, home + "/.local/share/Orvane"},
        {{"", "/xdg", "/home/u", "/tmpdir"}, "Orvane"},
        {{unset, "", "/home/u", "/tmpdir"}, "Orvane"},
        {{unset, unset, "", "/tmpdir"}, ".local/share/Orvane"},
        {{unset, unset, unset, ""}, home + "/.local/share/Orvane"},
        {{"/lad/", unset, unset, unset}, "/lad/Orvane"},
        {{"relative", unset, unset, unset}, "relative/Orvane"},
    };
    EnvironmentScope saved;
    for (const auto& c : cases) {
        set_all(c.values);
        EXPECT_EQ(data_dir().value().string(), c.expected) << describe(c.values);
        EXPECT_EQ(prefs_path().value().string(), (std::filesystem::path(c.expected) / "ui.json").string());
        EXPECT_EQ(wallets_dir().value().string(), (std::filesystem::path(c.expected) / "wallets").string());
    }
}

TEST(DataDir, EveryCombinationOfSetUnsetAndEmpty) {
    // Each variable unset, empty or set: the first of LOCALAPPDATA and
    // XDG_DATA_HOME that exists wins, else HOME, else the user database's
    // home, whatever the others hold.
    const std::array<const char*, 4> set_values = {"/lad", "/xdg", "/home/u", "/tmpdir"};
    const std::string home = database_home();
    EnvironmentScope saved;
    for (int combination = 0; combination < 81; ++combination) {
        Values values;
        int rest = combination;
        for (std::size_t i = 0; i < values.size(); ++i, rest /= 3) {
            if (rest % 3 == 1) values[i] = "";
            if (rest % 3 == 2) values[i] = set_values[i];
        }
        std::string expected;
        if (values[0]) {
            expected = values[0]->empty() ? "Orvane" : *values[0] + "/Orvane";
        } else if (values[1]) {
            expected = values[1]->empty() ? "Orvane" : *values[1] + "/Orvane";
        } else {
            std::string base = values[2] ? *values[2] : home;
            expected = base.empty() ? ".local/share/Orvane" : base + "/.local/share/Orvane";
        }
        set_all(values);
        EXPECT_EQ(data_dir().value().string(), expected) << describe(values);
    }
}

TEST(DataDir, ValuesAreRawBytesAndTextReplacesWhatIsNotUtf8) {
    EnvironmentScope saved;
    set_all({std::nullopt, std::nullopt, "/home/\xff\xfeu", std::nullopt});
    EXPECT_EQ(data_dir().value().native(), "/home/\xff\xfeu/.local/share/Orvane");
    EXPECT_EQ(path_as_text(wallets_dir().value() / "personal.orvane"),
              "/home/\uFFFD\uFFFDu/.local/share/Orvane/wallets/personal.orvane");
    EXPECT_EQ(path_as_text("/plain/Кошелёк.orvane"), "/plain/Кошелёк.orvane");
}

TEST(DataDir, NothingIsCreated) {
    testing::TempDir dir;
    EnvironmentScope saved;
    set_all({std::nullopt, (dir / "missing").string(), std::nullopt, std::nullopt});
    (void)data_dir();
    (void)prefs_path();
    (void)wallets_dir();
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The temporary base is shared with every user: each folder below it is made
// private now, or must already be this user's own real folder.
TEST(DataDir, UnderATemporaryBaseOnlyPrivateFoldersServe) {
    const std::filesystem::path tail = std::filesystem::path(".local") / "share" / "Orvane";
    const std::string refused(DATA_DIR_REFUSED_MESSAGE);
    {
        testing::TempDir base;
        auto made = private_data_dir_under(base.path());
        ASSERT_TRUE(made.has_value()) << made.error().text();
        EXPECT_EQ(*made, base.path() / tail);
        std::filesystem::path folder = base.path();
        for (const auto& part : tail) {
            folder /= part;
            struct ::stat status {};
            ASSERT_EQ(::lstat(folder.c_str(), &status), 0) << folder;
            EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
        }
        // Found again, already this user's.
        EXPECT_EQ(private_data_dir_under(base.path()).value(), base.path() / tail);
    }
    // A link at any level, even to a folder of this user's, and a file in a
    // folder's place are refused.
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        testing::TempDir base;
        std::filesystem::path folder = base.path();
        auto part = tail.begin();
        for (int i = 0; i < level; ++i) std::filesystem::create_directory(folder /= *part++);
        std::filesystem::create_directory(base / "elsewhere");
        std::filesystem::create_directory_symlink(base / "elsewhere", folder / *part);
        auto linked = private_data_dir_under(base.path());
        ASSERT_FALSE(linked.has_value());
        EXPECT_EQ(linked.error().text(), refused);
        std::filesystem::remove(folder / *part);
        std::ofstream(folder / *part) << "x";
        EXPECT_FALSE(private_data_dir_under(base.path()).has_value());
    }
}

// A folder another user made first under the temporary base would receive
// the wallets: refused at every level. Only root can make one here.
TEST(DataDir, AnotherUsersFolderUnderTheTemporaryBaseIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
    const std::filesystem::path tail = std::filesystem::path(".local") / "share" / "Orvane";
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        testing::TempDir base;
        std::filesystem::path folder = base.path();
        auto part = tail.begin();
        for (int i = 0; i <= level; ++i) std::filesystem::create_directory(folder /= *part++);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        auto refused = private_data_dir_under(base.path());
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().text(), std::string(DATA_DIR_REFUSED_MESSAGE));
    }
}

// The whole rule in a process whose user has no entry in the user database
// and no HOME: the temporary base serves, privately; another user's folder
// there is refused. The child takes a user id no entry names (root only).
TEST(DataDir, AUserWithoutHomeFallsBackToAPrivateTemporaryFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing to a user without an entry needs root";
    ::uid_t nobody_known = 54321;
    while (::getpwuid(nobody_known) != nullptr) ++nobody_known;
    for (bool squatted : {false, true}) {
        SCOPED_TRACE(squatted ? "another user made .local first" : "nothing there");
        testing::TempDir base;
        ASSERT_EQ(::chmod(base.path().c_str(), 01777), 0);
        if (squatted) std::filesystem::create_directory(base / ".local");  // root's, not the child's
        const std::filesystem::path expected = base.path() / ".local" / "share" / "Orvane";
        ::pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(nobody_known) != 0 || ::setuid(nobody_known) != 0) ::_exit(10);
            ::unsetenv("LOCALAPPDATA");
            ::unsetenv("XDG_DATA_HOME");
            ::unsetenv("HOME");
            ::setenv("TMPDIR", base.path().c_str(), 1);
            auto folder = data_dir();
            if (squatted) ::_exit(!folder && folder.error().text() == DATA_DIR_REFUSED_MESSAGE ? 0 : 11);
            if (!folder || *folder != expected) ::_exit(12);
            struct ::stat status {};
            if (::lstat(expected.c_str(), &status) != 0 || status.st_uid != nobody_known ||
                (status.st_mode & 07777) != 0700)
                ::_exit(13);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user change, 11: not refused, 12: another folder, 13: not private";
    }
}

}  // namespace
}  // namespace orvane
