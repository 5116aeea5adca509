/*
 * Tests run_process, which starts a program from an argument vector without a shell and optionally
 * feeds it standard input. It collects standard output and error separately up to a byte limit,
 * ends it at a time limit, and reports exit code, signal and whether it timed out. Children are
 * /bin/sh scripts run through run_shell, with options built by one-field helpers. Several tests
 * read /proc, so they rely on Linux.
 */
#include "core/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace orvane {
namespace {

FinishedProcess run_shell(const std::string& script, std::vector<std::string> arguments = {},
                          const ProcessOptions& options = {}) {
    // With sh -c, the word after the script becomes $0, so "sh" fills that slot and the test's own
    // arguments start at $1, where "$@" sees them.
    arguments.insert(arguments.begin(), {"-c", script, "sh"});
    auto finished = run_process("/bin/sh", arguments, options);
    // A failure to start is recorded, and an empty FinishedProcess is returned so that later
    // expectations fail rather than crash.
    EXPECT_TRUE(finished.has_value()) << (finished ? "" : finished.error().text());
    return finished ? std::move(*finished) : FinishedProcess{};
}

// Each helper sets one field and leaves the other options at their defaults.
ProcessOptions output_limit(std::size_t bytes) {
    ProcessOptions options;
    options.output_limit = bytes;
    return options;
}

ProcessOptions input(std::string_view bytes) {
    ProcessOptions options;
    options.standard_input = bytes;
    return options;
}

ProcessOptions time_limit(std::chrono::milliseconds limit) {
    ProcessOptions options;
    options.time_limit = limit;
    return options;
}

// Gone, or a zombie that only its new parent can reap: either way no longer running.
bool has_ended(pid_t pid) {
    // A missing stat file means the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The state letter follows the last ')' and one space, because the command name inside the
    // parentheses may itself hold ')' or spaces. For "42 (sleep) Z ..." the letter two places
    // after ')' is 'Z'.
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

TEST(Process, ReportsExitCodeAndSignal) {
    FinishedProcess ok = run_shell("exit 0");
    EXPECT_TRUE(ok.success());

    FinishedProcess failed = run_shell("exit 3");
    EXPECT_FALSE(failed.success());
    EXPECT_EQ(failed.exit_code, 3);
    EXPECT_EQ(failed.signal, 0);

    // The shell kills itself, so only the signal is reported: SIGTERM, with exit code 0 in the
    // expectation.
    FinishedProcess killed = run_shell("kill -TERM $$");
    EXPECT_FALSE(killed.success());
    EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(Process, CapturesBothStreamsSeparately) {
    // The two stdout writes are joined as "outmore", and stderr is kept apart.
    FinishedProcess finished = run_shell("printf out; printf err >&2; printf more");
    EXPECT_EQ(finished.standard_output.bytes, "outmore");
    EXPECT_EQ(finished.standard_error.bytes, "err");
    EXPECT_FALSE(finished.standard_output.overflowed);
}

TEST(Process, LargeOutputOnBothStreamsDoesNotStall) {
    // Far more than a pipe holds, written to both streams in turns: reading
    // only one of them at a time would leave the child blocked on the other.
    FinishedProcess finished = run_shell(
        "i=0; while [ $i -lt 64 ]; do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; i=$((i+1)); done");
    // Each stream gets 64 rounds of 65536 bytes, 4 MiB in all.
    EXPECT_TRUE(finished.success());
    EXPECT_EQ(finished.standard_output.bytes.size(), 64u * 65536u);
    EXPECT_EQ(finished.standard_error.bytes.size(), 64u * 65536u);
}

TEST(Process, OutputBeyondTheLimitIsDroppedButTheChildRunsToItsEnd) {
    // Of 300000 bytes only the first 100000 are kept and overflowed is set, yet the exit code 4
    // still arrives. Output of exactly the limit does not count as overflow.
    FinishedProcess finished =
        run_shell("head -c 300000 /dev/zero; head -c 10 /dev/zero >&2; exit 4", {}, output_limit(100000));
    EXPECT_EQ(finished.exit_code, 4);
    EXPECT_TRUE(finished.standard_output.overflowed);
    EXPECT_EQ(finished.standard_output.bytes.size(), 100000u);
    EXPECT_FALSE(finished.standard_error.overflowed);
    EXPECT_EQ(finished.standard_error.bytes.size(), 10u);

    FinishedProcess exact = run_shell("head -c 100000 /dev/zero", {}, output_limit(100000));
    EXPECT_FALSE(exact.standard_output.overflowed);
    EXPECT_EQ(exact.standard_output.bytes.size(), 100000u);
}

TEST(Process, ArgumentsReachTheChildUntouched) {
    std::vector<std::string> arguments = {"a b", "'q'", "\"dq\"", "$HOME", "`id`", "; rm -rf /", "|", "*", "", "\\n"};
    // Arguments are printed NUL-separated, so an empty one and the literal backslash-n can be
    // compared byte for byte.
    FinishedProcess finished = run_shell("for a in \"$@\"; do printf '%s\\0' \"$a\"; done", arguments);
    std::string expected;
    for (const std::string& argument : arguments) expected += argument + '\0';
    EXPECT_EQ(finished.standard_output.bytes, expected);
}

TEST(Process, StandardInputIsEmpty) {
    // Without standard_input the child sees an empty input that ends at once, so wc -c prints 0
    // instead of waiting.
    FinishedProcess finished = run_shell("wc -c");
    EXPECT_EQ(std::stoi(finished.standard_output.bytes), 0);
}

TEST(Process, StandardInputIsWrittenWhileBothOutputsAreRead) {
    // The child echoes its input to both outputs as it reads: with far more
    // than any pipe or socket buffer holds, writing everything before reading
    // anything would stall both sides.
    std::string bytes;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) bytes += static_cast<char>('a' + i % 26);
    // 3 MiB goes in, and tee copies it to stdout and /dev/stderr as it reads.
    FinishedProcess finished = run_shell("tee /dev/stderr", {}, input(bytes));
    EXPECT_TRUE(finished.success());
    EXPECT_TRUE(finished.standard_output.bytes == bytes);
    EXPECT_TRUE(finished.standard_error.bytes == bytes);
}

TEST(Process, ChildThatStopsReadingItsInputEndsNormally) {
    // A child that takes only the start of its input, or none of it, leaves
    // the rest unsent; this process must not be hit by SIGPIPE for it.
    const std::string bytes(4 * 1024 * 1024, 'x');
    // head -c 10 exits after ten of the 4 MiB; the second child closes its input before reading
    // anything. Both still report their own status and output.
    FinishedProcess some = run_shell("head -c 10", {}, input(bytes));
    EXPECT_TRUE(some.success());
    EXPECT_EQ(some.standard_output.bytes, std::string(10, 'x'));
    FinishedProcess none = run_shell("exec 0<&-; printf done; exit 5", {}, input(bytes));
    EXPECT_EQ(none.exit_code, 5);
    EXPECT_EQ(none.standard_output.bytes, "done");
}

TEST(Process, ArgumentWithANulByteIsRefusedBeforeStarting) {
    testing::TempDir dir;
    const std::string marker = (dir / "started").string();
    // The marker is $0 of the script, so the file appears only if the shell actually ran. The
    // argument with a NUL is refused with EINVAL first.
    auto refused = run_process("/bin/sh", {"-c", "touch \"$0\"", marker, std::string("a\0b", 3)});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().os_code(), EINVAL);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, TimeLimitKillsAndReapsWhateverStillRuns) {
    // Hung with its outputs open, hung after closing them, and gone while a
    // child of its own holds them: each ends at the limit, the helper too.
    struct Case {
        const char* name;
        const char* script;
    } cases[] = {
        {"running", "printf started; exec sleep 1000"},
        {"outputs closed", "printf started; exec >&- 2>&-; exec sleep 1000"},
        {"a helper holds the outputs", "sleep 1000 & printf '%s' \"$!\"; exit 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each child gets a two-second limit.
        FinishedProcess finished = run_shell(c.script, {}, time_limit(std::chrono::seconds(2)));
        EXPECT_TRUE(finished.timed_out);
        EXPECT_FALSE(finished.success());
        if (std::string(c.name) == "a helper holds the outputs") {
            // In this case the shell exits at once, but its background sleep keeps the outputs
            // open. Its pid, printed by the shell, is polled for up to 500 × 10 ms = 5 s.
            const pid_t helper = std::stoi(finished.standard_output.bytes);
            for (int i = 0; i < 500 && !has_ended(helper); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(has_ended(helper)) << "the helper " << helper << " outlived the limit";
        } else {
            // The first two cases are killed with SIGKILL, and output written before the kill is
            // kept.
            EXPECT_EQ(finished.signal, SIGKILL);
            EXPECT_EQ(finished.standard_output.bytes, "started");
        }
    }
}

TEST(Process, ChildWithinItsTimeLimitIsUntouched) {
    // A child that ends well within its limit reports its real exit code and output, and timed_out
    // stays false.
    FinishedProcess finished =
        run_shell("printf out; printf err >&2; exit 3", {}, time_limit(std::chrono::seconds(60)));
    EXPECT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.exit_code, 3);
    EXPECT_EQ(finished.standard_output.bytes, "out");
    EXPECT_EQ(finished.standard_error.bytes, "err");
}

TEST(Process, InheritsEnvironmentAndWorkingDirectory) {
    ::setenv("ORVANE_PROCESS_TEST", "value with spaces", 1);
    // pwd -P and canonical() both resolve symbolic links, so the two directory strings are
    // comparable.
    FinishedProcess finished = run_shell("printf '%s|%s' \"$ORVANE_PROCESS_TEST\" \"$(pwd -P)\"");
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(finished.standard_output.bytes, "value with spaces|" + std::filesystem::canonical(cwd).string());
}

TEST(Process, OnlyTheStandardStreamsAreInherited) {
    // Every descriptor the runner makes is close-on-exec, so beyond 0, 1 and 2
    // the child holds only what this process already passed on to children.
    std::set<std::string> inherited = {"0", "1", "2"};
    // Collects this process's own descriptors that lack FD_CLOEXEC, which any child would inherit
    // anyway.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::string name = entry.path().filename().string();
        int flags = ::fcntl(std::stoi(name), F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) inherited.insert(name);
    }
    // $$ is the shell's pid, so the listing shows the shell's descriptors rather than the one ls
    // opens to read the directory.
    FinishedProcess finished = run_shell("ls /proc/$$/fd");
    std::istringstream listing(finished.standard_output.bytes);
    std::string fd;
    while (listing >> fd) EXPECT_TRUE(inherited.contains(fd)) << "descriptor " << fd << " leaked into the child";
}

TEST(Process, ProgramIsFoundOnPath) {
    // A bare program name is looked up on PATH.
    auto finished = run_process("sh", {"-c", "printf found"});
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->standard_output.bytes, "found");
}

TEST(Process, ProgramThatCannotStartIsAnOsError) {
    testing::TempDir dir;
    // A missing program fails to start with ENOENT; a file without execute permission fails with
    // EACCES. Both are errors, not finished processes.
    auto missing = run_process((dir / "missing").string(), {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().os_code(), ENOENT);

    std::filesystem::path plain = dir / "plain";
    {
        std::FILE* file = std::fopen(plain.c_str(), "w");
        std::fclose(file);
    }
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read);
    auto not_executable = run_process(plain.string(), {});
    ASSERT_FALSE(not_executable.has_value());
    EXPECT_EQ(not_executable.error().os_code(), EACCES);
}

}  // namespace
}  // namespace orvane
