/*
 * Starts test programs with posix_spawn under an edited copy of this process's environment,
 * optionally piping their standard output back and appending their standard error to a file. A
 * ChildProcess owns the process id and the pipe's read end; a move hands both over and leaves the
 * source at -1, so the source's destructor neither signals nor closes anything. running,
 * wait_for_exit and stop all go through reaped, which records the wait status and clears the id,
 * so each child is reaped once. read_line keeps unread bytes in pending_ between calls, so a line
 * split across reads still comes out whole.
 */
#include "test_process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace orvane::testing {

// An entry is dropped when any change names the same variable, then each change holding '=' is
// appended: changes {"HOME=/tmp", "LANG"} drop HOME and LANG, then add HOME=/tmp.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string current(*entry);
        bool changed = false;
        for (const auto& change : changes) changed = changed || name_of(change) == name_of(current);
        if (!changed) result.push_back(std::move(current));
    }
    for (const auto& change : changes) {
        if (change.find('=') != std::string::npos) result.push_back(change);
    }
    return result;
}

// Directories are tried in PATH order and the first executable match wins; with PATH unset,
// /usr/bin then /bin.
std::optional<std::string> ChildProcess::find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const Options& options,
                                         const std::string& working_directory) {
    // args and envp point into argv and environment, which must outlive the posix_spawn call.
    std::vector<std::string> environment = environment_with(options.environment_changes);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy on its standard output
    // survives the exec.
    if (options.capture_stdout && ::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::last_os());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.capture_stdout) posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (!options.stderr_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    pid_t pid = -1;
    if (!working_directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
    // posix_spawn does not search PATH, so argv[0] must already be a path, such as one from
    // find_program.
    int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read reports end of file once the child closes its
    // output; otherwise read_line would never see the output end.
    if (options.capture_stdout) ::close(fds[1]);
    if (spawned != 0) {
        if (options.capture_stdout) ::close(fds[0]);
        return fail(Error::os(spawned).context("cannot start " + argv[0]));
    }
    // fds[0] stays -1 when output is not captured, which read_line then reports as an error.
    return ChildProcess(pid, fds[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      pending_(std::move(other.pending_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

// This object's own child is stopped and reaped, and its pipe closed, before it takes over the
// other's.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        if (stdout_fd_ >= 0) ::close(stdout_fd_);
        pid_ = std::exchange(other.pid_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
        pending_ = std::move(other.pending_);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop();
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped(status);
        return false;
    }
    return true;
}

void ChildProcess::reaped(int status) {
    status_ = status;
    pid_ = -1;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A positive pid_ here means the deadline passed with the child still running; a signal death
    // fails WIFEXITED.
    if (pid_ > 0 || !status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
}

Result<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    if (stdout_fd_ < 0) return fail("the child's output is not captured");
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Lines left over from an earlier read are served before polling again.
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // The time left is recomputed on each pass, so an EINTR or empty poll loops back here and
        // ends once the deadline passes.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("no line from the child in time");
        pollfd p{stdout_fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return fail(Error::last_os());
        if (ready <= 0) continue;
        char buffer[512];
        ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero means every write end is closed; a partial line still in pending_ is not returned.
        if (got <= 0) return fail("the child's output ended");
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // A child that ignores SIGTERM gets SIGKILL after a while.
    for (int i = 0; i < 500; ++i) {
        // 500 checks 10 ms apart give the child about five seconds to exit.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped(status);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    reaped(status);
}

}  // namespace orvane::testing
