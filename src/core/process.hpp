#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/error.hpp"

namespace orvane {

// What is kept of one output stream of a child. A child may print any amount;
// only the first `limit` bytes are kept and the rest is read and thrown away,
// so memory stays bounded while the child can still run to its end and report
// its own exit status.
struct CapturedStream {
    std::string bytes;
    bool overflowed = false;  // more than the limit was printed; `bytes` is only the start
};

// A child that has ended and been reaped.
struct FinishedProcess {
    int exit_code = 0;  // meaningful when `signal` is 0
    int signal = 0;     // the signal that ended the child, 0 when it exited
    CapturedStream standard_output;
    CapturedStream standard_error;
    bool timed_out = false;  // killed at the time limit; the output is what came before

    bool success() const { return !timed_out && signal == 0 && exit_code == 0; }
};

// Bytes kept per output stream unless the caller asks for another bound.
inline constexpr std::size_t PROCESS_OUTPUT_LIMIT = 4 * 1024 * 1024;

struct ProcessOptions {
    // Written to the child's standard input, which then ends. The child keeps
    // /dev/null as its input when this is empty.
    std::string_view standard_input;
    // When set, the child runs in a process group of its own, and the whole
    // group is killed (SIGKILL) and the child reaped once this much time has
    // passed since the start, whatever it is doing; helpers it started that
    // still hold its output streams cannot stretch the wait either.
    std::optional<std::chrono::milliseconds> time_limit;
    std::size_t output_limit = PROCESS_OUTPUT_LIMIT;
};

// Runs `program` with `arguments` (each one word, never seen by a shell) and
// waits for it, without a time limit unless the options set one. A program
// name without "/" is looked up on PATH. The child inherits the environment
// and working directory and has both output streams captured; standard input
// is written while the outputs are read, so a child that answers before it
// has read everything cannot stall the exchange. Fails with the operating
// system's error when the child cannot be started (an argument holding a NUL
// byte, which no argument vector can carry, is refused before that); once
// started, the child is always reaped before this returns.
[[nodiscard]] Result<FinishedProcess> run_process(const std::string& program, const std::vector<std::string>& arguments,
                                                  const ProcessOptions& options = {});

}  // namespace orvane
