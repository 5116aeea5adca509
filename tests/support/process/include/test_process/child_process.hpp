#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "orvane/error.hpp"

namespace orvane::testing {

// The environment of this process with `changes` applied: "NAME=value" sets
// NAME, a bare "NAME" removes it.
std::vector<std::string> environment_with(const std::vector<std::string>& changes);

// A program started by a test, ended (by its own process id, SIGTERM) when
// the object goes away. Its standard output can be read line by line.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> environment_changes{};  // see environment_with
        bool capture_stdout = false;
        // Where its standard error goes; inherited when empty.
        std::string stderr_path{};
    };

    // `working_directory` is the folder it starts in; the test's own when empty.
    [[nodiscard]] static Result<ChildProcess> start(const std::vector<std::string>& argv, const Options& options,
                                                    const std::string& working_directory = {});
    // Where the program lies on PATH, when it is installed.
    static std::optional<std::string> find_program(const std::string& name);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running();
    // Its exit status, once it ended by itself within `limit` (none when it
    // is still running then, or was ended by a signal).
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    // The next line of its standard output, without the line feed; an error
    // when the output ends first or nothing comes within `timeout`.
    [[nodiscard]] Result<std::string> read_line(std::chrono::milliseconds timeout);
    // SIGTERM, then waits for it to end.
    void stop();

private:
    ChildProcess(pid_t pid, int stdout_fd) : pid_(pid), stdout_fd_(stdout_fd) {}
    void reaped(int status);

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

}  // namespace orvane::testing
