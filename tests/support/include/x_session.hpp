#pragma once

// Child processes and a private X server for the tests and benchmarks that
// run the real window. Processes are only ever ended by their own id.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvane::testing {

inline std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A child process with an environment of its own: this process's, less
// `unset`, plus `set` ("NAME=value"). Its standard output and error go to
// files when named. Ended by its id (SIGTERM, then waited for) when it goes.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        std::vector<std::string> set{};
        std::vector<std::string> unset{};
        std::string stdout_file{};
        std::string stderr_file{};
    };

    explicit ChildProcess(const Options& options) {
        std::set<std::string> replaced(options.unset.begin(), options.unset.end());
        for (const auto& entry : options.set) replaced.insert(entry.substr(0, entry.find('=')));
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            if (replaced.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
        }
        env.insert(env.end(), options.set.begin(), options.set.end());
        std::vector<char*> args;
        for (const auto& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!options.stdout_file.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
        if (!options.stderr_file.empty()) {
            posix_spawn_file_actions_addopen(&actions, 2, options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
        if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            pid_ = -1;
            return false;
        }
        return true;
    }
    // The exit status once it ended by itself within `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (running() || !status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = status;
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// An X server of its own, on the display it picked itself (-displayfd), so
// that tests running side by side never share one.
class XvfbServer {
public:
    explicit XvfbServer(const std::string& program, const std::string& screen = "1400x960x24") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        child_ = std::make_unique<ChildProcess>(ChildProcess::Options{
            {program, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"}});
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<ChildProcess> child_;
    std::string display_;
};

}  // namespace orvane::testing
