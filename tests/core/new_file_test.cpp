/*
 * Tests write_new_file and write_new_file_by, which create a file at a path with the given bytes
 * and mode, once for each NewFileRoute. Every test works in a fresh testing::TempDir and checks
 * the contents, the mode and the whole sorted listing of the folder, so any leftover temporary
 * file shows up as an extra name. Refusals are checked through the error's os_code: EEXIST for
 * anything already at the path, ENOENT or ENOTDIR for a bad folder, and EFBIG when a lowered file
 * size limit cuts a write short. For that last case, FileSizeLimit installs on_file_too_large for
 * SIGXFSZ, and the global path_taker tells that handler whether to move another file onto the
 * target path while the writer is failing.
 */
#include "core/new_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Each loop test runs once per entry here, so a route left out of this array is never tested.
constexpr NewFileRoute ROUTES[] = {NewFileRoute::nameless, NewFileRoute::linked_temporary,
                                   NewFileRoute::renamed_temporary};

// Only labels the SCOPED_TRACE of each loop pass; "?" is returned only for a value that none of
// the listed enumerators match.
const char* name_of(NewFileRoute route) {
    switch (route) {
        case NewFileRoute::nameless: return "nameless";
        case NewFileRoute::linked_temporary: return "linked temporary";
        case NewFileRoute::renamed_temporary: return "renamed temporary";
    }
    return "?";
}

Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted so that comparisons against an expected vector do not depend on directory order, and
// every entry is kept, so one stray temporary file fails the comparison.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// While armed, the SIGXFSZ handler plays someone sharing the folder: between
// a write failing and the writer cleaning up, it puts a file of theirs at
// the path the writer was given. Plain arrays, for the handler's sake.
struct PathTaker {
    // The SIGXFSZ handler reads this flag, so it is a volatile sig_atomic_t; the test sets it only
    // around the one write whose failure should find the path taken.
    volatile std::sig_atomic_t armed = 0;
    char path[512] = {};
    char theirs[512] = {};
};
PathTaker path_taker;

void on_file_too_large(int) {
    // Only fixed char arrays and rename are used here, so the handler allocates nothing; when the
    // flag is unset, the signal is simply absorbed.
    if (path_taker.armed) ::rename(path_taker.theirs, path_taker.path);
}

// The size must be under 512 so that the terminating NUL that strcpy writes still fits, e.g. a
// path of 511 bytes fills the array exactly.
void copy_path(char (&to)[512], const fs::path& from) {
    ASSERT_LT(from.native().size(), sizeof to);
    std::strcpy(to, from.c_str());
}

// Lowers the process's file size limit for its lifetime, so that a write past
// `bytes` really fails (EFBIG), and catches the SIGXFSZ that comes with the
// failure instead of dying of it.
class FileSizeLimit {
public:
    // The handler is installed before the limit is lowered, so the first write past `bytes` raises
    // SIGXFSZ into on_file_too_large instead of getting the default action, which ends the
    // process; the previous action and limit are kept for the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction action {};
        action.sa_handler = on_file_too_large;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGXFSZ, &action, &saved_action_);
        ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
        rlimit lowered = saved_limit_;
        // Only the soft limit drops; the hard limit stays as it was, which lets the destructor
        // raise the soft limit back without privileges.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit is restored before the old signal action, so no write can trip SIGXFSZ while the
    // default action is back.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
        ::sigaction(SIGXFSZ, &saved_action_, nullptr);
    }
    // Copying is forbidden because each copy would restore the saved limit and action on its own
    // destruction.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct sigaction saved_action_ {};
    rlimit saved_limit_{};
};

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type;
// lstat reports on the path itself, even when it is a link.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(NewFile, EveryRouteWritesTheWholeFileWithItsModeAndLeavesNothingElse) {
    // A zero umask lets the requested mode reach the file unchanged, so an exact 0640 can be
    // expected whatever mask the test runner has; the mask is restored after the loop.
    const mode_t saved_mask = ::umask(0);
    for (NewFileRoute route : ROUTES) {
        SCOPED_TRACE(name_of(route));
        testing::TempDir dir;
        // A large buffer of a single value, so that any short write shows up as a mismatch in the
        // byte comparison.
        const Bytes contents(100'000, 0x5C);
        bool unsupported = false;
        // `unsupported` is expected to stay false: every route has to work on the temporary
        // folder's filesystem.
        auto written = write_new_file_by(route, dir / "copy.orvane", contents, 0640, &unsupported);
        ASSERT_TRUE(written.has_value()) << written.error().text();
        EXPECT_FALSE(unsupported);
        EXPECT_EQ(read_bytes(dir / "copy.orvane"), contents);
        EXPECT_EQ(mode_of(dir / "copy.orvane"), 0640u);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"copy.orvane"}) << "no temporary file is left";
    }
    ::umask(saved_mask);
}

TEST(NewFile, TheWriterTakesTheFirstRouteTheFolderOffers) {
    testing::TempDir dir;
    ASSERT_TRUE(write_new_file(dir / "export.txn", as_bytes("raw"), 0600).has_value());
    EXPECT_EQ(read_bytes(dir / "export.txn"), as_bytes("raw"));
    // A second write to the same name must be refused with EEXIST, leave the first bytes and add
    // no temporary file.
    auto again = write_new_file(dir / "export.txn", as_bytes("other"), 0600);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().os_code(), EEXIST);
    EXPECT_EQ(read_bytes(dir / "export.txn"), as_bytes("raw"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"export.txn"});
}

// Whatever stands at the path (a file, a folder, a link to a file, a link
// to nowhere) stays as it was: the write is refused with "File exists".
TEST(NewFile, NothingAtThePathIsEverReplaced) {
    for (NewFileRoute route : ROUTES) {
        SCOPED_TRACE(name_of(route));
        testing::TempDir dir;
        write_bytes(dir / "file", as_bytes("theirs"));
        fs::create_directory(dir / "folder");
        write_bytes(dir / "target", as_bytes("target"));
        fs::create_symlink(dir / "target", dir / "link");
        fs::create_symlink(dir / "nowhere", dir / "dangling");
        const std::vector<std::string> before = names_in(dir.path());
        // The dangling link checks that the writer does not create the file the link points at.
        for (const char* name : {"file", "folder", "link", "dangling"}) {
            auto refused = write_new_file_by(route, dir / name, as_bytes("ours"), 0600);
            ASSERT_FALSE(refused.has_value()) << name;
            EXPECT_EQ(refused.error().os_code(), EEXIST) << name;
            EXPECT_EQ(refused.error().text(), "File exists (os error 17)");
        }
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_EQ(read_bytes(dir / "file"), as_bytes("theirs"));
        EXPECT_EQ(read_bytes(dir / "target"), as_bytes("target"));
        EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a dangling link is not followed";
    }
}

TEST(NewFile, AMissingFolderOrAFileInItsPlaceIsTheSystemsError) {
    for (NewFileRoute route : ROUTES) {
        SCOPED_TRACE(name_of(route));
        testing::TempDir dir;
        auto missing = write_new_file_by(route, dir / "absent" / "copy.orvane", as_bytes("x"), 0600);
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().os_code(), ENOENT);
        // Creating a file named "absent" turns the missing folder of the first call into a regular
        // file, so the next call gets ENOTDIR instead of ENOENT.
        auto under_file = write_new_file_by(route, dir / "absent", as_bytes("x"), 0600);
        ASSERT_TRUE(under_file.has_value());
        auto not_a_folder = write_new_file_by(route, dir / "absent" / "copy.orvane", as_bytes("x"), 0600);
        ASSERT_FALSE(not_a_folder.has_value());
        EXPECT_EQ(not_a_folder.error().os_code(), ENOTDIR);
    }
}

// A write that fails half way (here past the file size limit) leaves nothing
// at the path and no temporary file; a file someone else put at the path
// meanwhile is theirs, and stays.
TEST(NewFile, AFailedWriteLeavesNothingOfOursAndTheirsAlone) {
    for (NewFileRoute route : ROUTES) {
        for (bool someone_moves_in : {false, true}) {
            SCOPED_TRACE(std::string(name_of(route)) + (someone_moves_in ? ", someone moves in" : ""));
            testing::TempDir dir;
            fs::create_directory(dir / "elsewhere");
            const fs::path path = dir / "backup.orvane";
            const fs::path theirs = dir / "elsewhere" / "theirs";
            write_bytes(theirs, as_bytes("their file"));
            // Paths are copied into the handler's arrays before it is armed, because the handler
            // cannot touch fs::path objects.
            copy_path(path_taker.path, path);
            copy_path(path_taker.theirs, theirs);
            path_taker.armed = someone_moves_in ? 1 : 0;
            Result<void> written;
            {
                // A limit of 16 bytes against a 64-byte write makes the write fail with EFBIG and
                // raise SIGXFSZ; the inner scope restores the limit before any checks read or list
                // files.
                FileSizeLimit limit(16);
                written = write_new_file_by(route, path, Bytes(64, 0xAB), 0600);
            }
            path_taker.armed = 0;
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error().os_code(), EFBIG) << written.error().text();
            if (someone_moves_in) {
                // Their file, moved in by the handler, is still at the path with its bytes: the
                // writer's cleanup removed only what it had made.
                EXPECT_EQ(read_bytes(path), as_bytes("their file"));
                EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"backup.orvane", "elsewhere"}));
            } else {
                EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"elsewhere"});
            }
        }
    }
}

}  // namespace
}  // namespace orvane
