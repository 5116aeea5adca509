#pragma once

#include <cstddef>
#include <string>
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

    bool success() const { return signal == 0 && exit_code == 0; }
};

// Bytes kept per output stream unless the caller asks for another bound.
inline constexpr std::size_t PROCESS_OUTPUT_LIMIT = 4 * 1024 * 1024;

// Runs `program` with `arguments` (each one word, never seen by a shell) and
// waits for it without a time limit. A program name without "/" is looked up
// on PATH. The child inherits the environment and working directory, reads
// from /dev/null and has both output streams captured. Fails with the
// operating system's error when the child cannot be started; once started, the
// child is always reaped before this returns.
Result<FinishedProcess> run_process(const std::string& program, const std::vector<std::string>& arguments,
                                    std::size_t output_limit = PROCESS_OUTPUT_LIMIT);

}  // namespace orvane
