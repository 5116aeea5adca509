/*
 * Starts an Xvfb server for a test and learns which display it took. Xvfb picks a free display
 * itself and writes its number to the captured standard output, while its errors go to the log
 * file.
 */
#include "test_process/xvfb.hpp"

#include <utility>

namespace orvane::testing {

Result<Xvfb> Xvfb::start(const std::string& log, const std::string& screen, std::chrono::milliseconds timeout) {
    auto program = ChildProcess::find_program("Xvfb");
    if (!program) return fail("Xvfb is not installed (scripts/setup.sh installs it)");
    auto process = ChildProcess::start({*program, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"},
                                       {.environment_changes = {}, .capture_stdout = true, .stderr_path = log});
    if (!process) return fail(process.error());
    // Waits at most `timeout` for that number. The display name is the number behind a colon.
    auto number = process->read_line(timeout);
    if (!number) return fail(number.error().context("Xvfb did not report its display"));
    return Xvfb(std::move(*process), ":" + *number);
}

}  // namespace orvane::testing
