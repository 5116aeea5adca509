/*
 * Tests how Prefs are read, written and defaulted. Defaults come from the desktop environment
 * (COLORFGBG, LANG) and from the data directory, which FakeDesktop redirects. parse_prefs accepts
 * a JSON object or a positional array, and refuses the whole input on any fault, giving an error
 * with its line and column. save_prefs writes prefs_bytes into ui.json by replacing the file, not
 * by rewriting it, honours the umask, never creates the directory and keeps the old file whole on
 * failure. load_prefs falls back to the defaults whenever the file is absent, malformed, oversized
 * or not a regular file.
 */
#include "main/prefs.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_env.hpp"
#include "main/data_dir.hpp"

namespace orvane {

// googletest calls this overload to print a Prefs in failure messages, since EXPECT_EQ compares
// whole Prefs values.
void PrintTo(const Prefs& prefs, std::ostream* out) {
    *out << "{dark " << prefs.dark << ", path \"" << prefs.path << "\", animations " << prefs.animations << ", english "
         << prefs.english << ", theme_override " << prefs.theme_override << ", language_override "
         << prefs.language_override << "}";
}

namespace {

using testing::EnvironmentScope;
using testing::FakeDesktop;

// A desktop whose detections give light and Russian, so that a default is
// never mistaken for a value read from the file (the type's own initial
// values are dark and English).
class PrefsTest : public ::testing::Test {
protected:
    PrefsTest() {
        EnvironmentScope::set("COLORFGBG", "0;15");
        EnvironmentScope::set("LANG", "ru_RU.UTF-8");
    }

    // The value default_prefs is expected to give under the fixture's environment; the proposed
    // wallet sits under the fake app data directory.
    Prefs defaults() const {
        Prefs prefs;
        prefs.dark = false;
        prefs.path = (desktop.app_data() / "wallets" / "personal.orvane").string();
        prefs.animations = true;
        prefs.english = false;
        prefs.theme_override = false;
        prefs.language_override = false;
        return prefs;
    }

    void make_data_dir() const { std::filesystem::create_directories(desktop.app_data()); }

    // Writes in binary mode and truncates, so invalid and NUL bytes reach the file exactly as
    // given; creates the directory first.
    void write_prefs_file(std::string_view bytes) const {
        make_data_dir();
        std::ofstream(desktop.app_data() / "ui.json", std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string prefs_file() const {
        std::ifstream in(desktop.app_data() / "ui.json", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Sorted so the result does not depend on directory iteration order; the tests use it to catch
    // temporary files left behind.
    std::vector<std::string> data_dir_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(desktop.app_data()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    FakeDesktop desktop;
};

// Swapping the COLORFGBG pair from 0;15 to 15;0 turns dark on, and an en_US locale turns english
// on.
TEST_F(PrefsTest, DefaultsFollowTheDesktop) {
    EXPECT_EQ(default_prefs(data_dir()), defaults());
    EnvironmentScope::set("COLORFGBG", "15;0");
    EnvironmentScope::set("LANG", "en_US.UTF-8");
    Prefs expected = defaults();
    expected.dark = true;
    expected.english = true;
    EXPECT_EQ(default_prefs(data_dir()), expected);
}

// The array form is positional, in the same field order as the Prefs aggregate: dark, path,
// animations, english, theme_override, language_override. Object keys may come in any order, and
// unknown keys with nested values are skipped.
TEST_F(PrefsTest, ReadingGivesTheFieldsThatAreThereAndDefaultsForTheRest) {
    auto with = [this](auto change) {
        Prefs prefs = defaults();
        change(prefs);
        return prefs;
    };
    const struct {
        std::string input;
        Prefs expected;
    } cases[] = {
        {R"({"dark": true})", with([](Prefs& p) { p.dark = true; })},
        {"{}", defaults()},
        {"[]", defaults()},
        {"[true]", with([](Prefs& p) { p.dark = true; })},
        {R"([true, "/w.orvane"])", with([](Prefs& p) {
             p.dark = true;
             p.path = "/w.orvane";
         })},
        {R"({"dark": false, "extra": [{"a": [1, {"b": null}]}, {"c": "d"}], "x": {"y": [[]]}})", defaults()},
        {R"({"Dark": true, "ENGLISH": true})", defaults()},  // keys are case-sensitive; unknown ones skipped
        {"{\"dark\": true}  \n\r\n\t ", with([](Prefs& p) { p.dark = true; })},
        {"\n {\"english\": true}", with([](Prefs& p) { p.english = true; })},
        {R"({"language_override": true, "theme_override": true, "english": true, "animations": false,
             "path": "/a/b", "dark": true})",
         Prefs{true, "/a/b", false, true, true, true}},
        {R"([false, "/a", false, true, false, true])", Prefs{false, "/a", false, true, false, true}},
        {R"({"path": "/\u00e9\"\\\n"})", with([](Prefs& p) { p.path = "/\u00e9\"\\\n"; })},
    };
    for (const auto& c : cases) {
        auto prefs = parse_prefs(c.input, data_dir());
        ASSERT_TRUE(prefs.has_value()) << c.input << ": " << prefs.error().text();
        EXPECT_EQ(*prefs, c.expected) << c.input;
    }
}

// The column points at the last byte read; in the duplicate case, the second "dark" key spans
// columns 16 to 21, so the error reports 21. Empty input reports column 0, and a seventh array
// element is refused as trailing characters.
TEST_F(PrefsTest, AnyFaultRefusesTheWholeFile) {
    const struct {
        std::string input;
        std::string error;
    } cases[] = {
        {R"({"dark": true, "dark": true})", "duplicate field `dark` at line 1 column 21"},
        {R"([true, "/a", true, true, true, true, true])", "trailing characters at line 1 column 38"},
        {R"({"path": null})", "invalid type: null, expected a string at line 1 column 13"},
        {R"({"animations": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 16"},
        {R"([null])", "invalid type: null, expected a boolean at line 1 column 5"},
        {R"({"dark": "true"})", "invalid type: string \"true\", expected a boolean at line 1 column 15"},
        {R"({"dark": true} x)", "trailing characters at line 1 column 16"},
        {R"({"dark": true}{})", "trailing characters at line 1 column 15"},
        {R"("prefs")", "invalid type: string \"prefs\", expected struct Prefs at line 1 column 7"},
        {"true", "invalid type: boolean `true`, expected struct Prefs at line 1 column 4"},
        {"7", "invalid type: integer `7`, expected struct Prefs at line 1 column 1"},
        {"null", "invalid type: null, expected struct Prefs at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {R"({"dark": true)", "EOF while parsing an object at line 1 column 13"},
        {"{\"path\": \"\xff\"}", "invalid unicode code point at line 1 column 11"},
    };
    for (const auto& c : cases) {
        auto prefs = parse_prefs(c.input, data_dir());
        ASSERT_FALSE(prefs.has_value()) << c.input;
        EXPECT_EQ(prefs.error().text(), c.error) << c.input;
    }
}

TEST_F(PrefsTest, FileBytesAreTheEightLines) {
    const Prefs prefs{true, "/home/u/a\"b\\c\x01\n\t\x7f Кошелёк.orvane", false, true, true, false};
    EXPECT_EQ(prefs_bytes(prefs),
              "{\n"
              "  \"dark\": true,\n"
              "  \"path\": \"/home/u/a\\\"b\\\\c\\u0001\\n\\t\x7f Кошелёк.orvane\",\n"
              "  \"animations\": false,\n"
              "  \"english\": true,\n"
              "  \"theme_override\": true,\n"
              "  \"language_override\": false\n"
              "}");
    make_data_dir();
    save_prefs(prefs);
    EXPECT_EQ(prefs_file(), prefs_bytes(prefs));
    // Saving leaves only ui.json, so any temporary name is gone by the time save_prefs returns.
    EXPECT_EQ(data_dir_entries(), std::vector<std::string>{"ui.json"});
}

TEST_F(PrefsTest, SavedPreferencesReadBackTheSame) {
    // The control-byte path is built with explicit lengths so that its embedded NUL bytes survive
    // into the string.
    const std::string paths[] = {
        "",
        "/home/u/.local/share/Orvane/wallets/personal.orvane",
        "/q\"uo\"tes/and\\back\\slashes\\\"",
        std::string("/ctl\x01\x02\x1f\b\f\n\r\t", 13) + std::string(1, '\0') + "nul",
        "/non-ascii/Кошелёк €/🙂.orvane",
        "C:\\Users\\u\\wallet.orvane",
    };
    make_data_dir();
    for (const auto& path : paths) {
        // bits takes the values 0, 7, 14, 21 and 28; for example 7 sets dark, animations and
        // english, and 28 sets english, theme_override and language_override.
        for (int bits = 0; bits < 32; bits += 7) {
            const Prefs prefs{(bits & 1) != 0, path, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                              (bits & 16) != 0};
            save_prefs(prefs);
            EXPECT_EQ(load_prefs(data_dir()), prefs) << path;
        }
    }
    // A path that is not text is stored with replacement characters rather
    // than making the file unreadable.
    save_prefs(Prefs{true, "/bad\xff.orvane", true, true, true, true});
    EXPECT_EQ(load_prefs(data_dir()), (Prefs{true, "/bad\uFFFD.orvane", true, true, true, true}));
}

TEST_F(PrefsTest, LoadingFallsBackToTheDefaults) {
    EXPECT_EQ(load_prefs(data_dir()), defaults());  // no data directory, no file

    const std::string bad_files[] = {
        R"({"dark": true, "dark": true})",
        R"({"dark": true, "path": null})",
        "[true, \"/a\", true, true, true, true, true]",
        "{\"dark\": true} x",
        std::string("\x00\x01\xfe\xff", 4),
    };
    for (const auto& bytes : bad_files) {
        write_prefs_file(bytes);
        EXPECT_EQ(load_prefs(data_dir()), defaults()) << bytes;
        // A refused file is never rewritten with the defaults.
        EXPECT_EQ(prefs_file(), bytes);  // left as it was
    }
    // A valid file with some fields sets only those fields; the rest keep the desktop defaults.
    write_prefs_file(R"({"dark": true, "theme_override": true})");
    Prefs stored = defaults();
    stored.dark = true;
    stored.theme_override = true;
    EXPECT_EQ(load_prefs(data_dir()), stored);
}

// Without a data directory (data_dir() refused one) no file is read and no
// wallet is proposed: the open form shows the refusal instead.
TEST_F(PrefsTest, WithoutADataDirectoryTheDefaultsProposeNoWallet) {
    write_prefs_file(R"({"dark": true, "theme_override": true})");  // where data_dir() finds it: not read
    // A failed Result stands for a data directory that could not be had; every function then
    // proposes an empty path and ignores the file that exists.
    const Result<std::filesystem::path> none = fail(std::string(DATA_DIR_REFUSED_MESSAGE));
    Prefs expected = defaults();
    expected.path.clear();
    EXPECT_EQ(default_prefs(none), expected);
    EXPECT_EQ(load_prefs(none), expected);
    auto parsed = parse_prefs(std::string_view(R"({"dark": true})"), none);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(parsed->path, "");
}

TEST_F(PrefsTest, HostileFilesGiveTheDefaultsInBoundedTime) {
    std::mt19937 random(18);
    std::string binary(200000, '\0');
    for (char& c : binary) c = static_cast<char>(random());
    // The surrounding JSON pushes this over PREFS_FILE_MAX_BYTES, so it is refused by size even
    // though it is well-formed.
    std::string huge_string = "{\"path\": \"" + std::string(PREFS_FILE_MAX_BYTES, 'a') + "\"}";
    // These inputs cover deep array nesting, a long escape run and random bytes; each must give
    // the defaults rather than exhaust the stack or run for long.
    const std::string hostile[] = {
        std::string(1'000'000, '['),
        "{\"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}",
        "{\"dark\": true, \"x\": \"" + std::string(300'001, '\\') + "\"}",
        huge_string,
        binary,
    };
    for (const auto& bytes : hostile) {
        write_prefs_file(bytes);
        EXPECT_EQ(load_prefs(data_dir()), defaults()) << bytes.substr(0, 40);
    }

    // A long but well-formed file up to the bound is still read.
    std::string padded = "{\"dark\": true}";
    // At exactly PREFS_FILE_MAX_BYTES bytes the file is still read; one byte more and it is
    // refused, so the bound is inclusive.
    padded.resize(PREFS_FILE_MAX_BYTES, ' ');
    write_prefs_file(padded);
    EXPECT_TRUE(load_prefs(data_dir()).dark);
    padded.push_back(' ');
    write_prefs_file(padded);
    EXPECT_EQ(load_prefs(data_dir()), defaults());

    // Not a file: a folder, and a FIFO nobody writes to (reading must not wait).
    std::filesystem::remove(desktop.app_data() / "ui.json");
    std::filesystem::create_directory(desktop.app_data() / "ui.json");
    EXPECT_EQ(load_prefs(data_dir()), defaults());
    std::filesystem::remove(desktop.app_data() / "ui.json");
    // With a FIFO that has no writer, an open that waited would hang this test, so load_prefs must
    // return without blocking.
    ASSERT_EQ(::mkfifo((desktop.app_data() / "ui.json").c_str(), 0600), 0);
    EXPECT_EQ(load_prefs(data_dir()), defaults());
}

// No app data directory exists here, so saving writes nothing, and desktop.data() stays empty.
TEST_F(PrefsTest, SavingNeverCreatesTheDataDirectory) {
    save_prefs(defaults());
    EXPECT_FALSE(std::filesystem::exists(desktop.app_data()));
    EXPECT_TRUE(std::filesystem::is_empty(desktop.data()));
}

TEST_F(PrefsTest, NewFileModeIsTheDefaultLessTheUmask) {
    make_data_dir();
    // The resulting mode is 0666 & ~mask: 022 gives 0644, 0 gives 0666 and 077 gives 0600. The
    // file is removed first, so each save creates it anew.
    for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
        std::filesystem::remove(desktop.app_data() / "ui.json");
        // The umask is restored before any assertion runs, so a failure cannot leave the process
        // with a changed mask.
        mode_t previous = ::umask(mask);
        save_prefs(defaults());
        ::umask(previous);
        struct stat info {};
        ASSERT_EQ(::stat((desktop.app_data() / "ui.json").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST_F(PrefsTest, SavingReplacesTheFileInsteadOfRewritingIt) {
    write_prefs_file("old contents");
    // A second name for the old file: rewriting in place would change it too.
    std::filesystem::create_hard_link(desktop.app_data() / "ui.json", desktop.app_data() / "old-link");
    save_prefs(defaults());
    EXPECT_EQ(prefs_file(), prefs_bytes(defaults()));
    std::ifstream old(desktop.app_data() / "old-link", std::ios::binary);
    std::string old_contents((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(old_contents, "old contents");
}

TEST_F(PrefsTest, FailedSaveLeavesTheOldFileWhole) {
    const Prefs stored{true, "/stored.orvane", false, true, true, true};
    make_data_dir();
    save_prefs(stored);
    // In a child whose file-size limit is below the file's size, as a full
    // disk would be: the write fails part way.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            40, 40
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The 500-byte path makes the file far larger than the 40-byte limit.
        save_prefs(Prefs{false, std::string(500, 'x'), true, false, false, false});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(load_prefs(data_dir()), stored);
    EXPECT_EQ(data_dir_entries(), std::vector<std::string>{"ui.json"});  // no temporary file left

    // A ui.json that cannot be replaced (a folder of that name) is left alone.
    std::filesystem::remove(desktop.app_data() / "ui.json");
    // A directory named ui.json cannot be replaced by a file, so the save fails; it must leave the
    // directory and no stray files.
    std::filesystem::create_directory(desktop.app_data() / "ui.json");
    save_prefs(stored);
    EXPECT_TRUE(std::filesystem::is_directory(desktop.app_data() / "ui.json"));
    EXPECT_EQ(data_dir_entries(), std::vector<std::string>{"ui.json"});
}

}  // namespace
}  // namespace orvane
