#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "core/file_descriptor.hpp"

extern char** environ;

namespace orvane {
namespace {

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// Moves a descriptor above the three standard ones. When this process runs
// with one of them closed, a new pipe could land on 0, 1 or 2 and then be
// overwritten by the child's own redirections.
[[nodiscard]] Result<FileDescriptor> above_standard(FileDescriptor fd) {
    if (fd.get() > 2) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fail(Error::last_os());
    return FileDescriptor(moved);
}

[[nodiscard]] Result<Pipe> moved_above_standard(int read_fd, int write_fd) {
    FileDescriptor read(read_fd);
    FileDescriptor write(write_fd);
    auto read_moved = above_standard(std::move(read));
    if (!read_moved) return fail(std::move(read_moved.error()));
    auto write_moved = above_standard(std::move(write));
    if (!write_moved) return fail(std::move(write_moved.error()));
    return Pipe{std::move(*read_moved), std::move(*write_moved)};
}

[[nodiscard]] Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::last_os());
    return moved_above_standard(fds[0], fds[1]);
}

// The child's standard input is a socket rather than a pipe: a child that
// stops reading then makes our send fail with EPIPE (MSG_NOSIGNAL) instead of
// raising SIGPIPE, which would end this whole process. `read` is the child's
// end, `write` ours.
[[nodiscard]] Result<Pipe> make_input_channel() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return fail(Error::last_os());
    return moved_above_standard(fds[0], fds[1]);
}

// When the time limit of a run ends, if it has one.
class Deadline {
public:
    explicit Deadline(std::optional<std::chrono::milliseconds> limit) {
        if (limit) at_ = std::chrono::steady_clock::now() + *limit;
    }
    bool bounded() const { return at_.has_value(); }
    bool passed() const { return at_ && std::chrono::steady_clock::now() >= *at_; }
    // For poll: -1 without a limit, else the milliseconds left, rounded up.
    int poll_timeout() const {
        if (!at_) return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
    }

private:
    std::optional<std::chrono::steady_clock::time_point> at_;
};

// RAII for the two spawn description objects.
class SpawnSetup {
public:
    SpawnSetup() {
        actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attributes_ok_ = ::posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup() {
        if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
        if (attributes_ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Returns 0 or an errno value. `stdin_fd` -1 gives the child /dev/null;
    // with `own_group` it leads a new process group, so that it can be
    // killed together with whatever it starts.
    int prepare(int stdin_fd, int stdout_fd, int stderr_fd, bool own_group) {
        if (!actions_ok_ || !attributes_ok_) return ENOMEM;
        if (stdin_fd < 0) {
            if (int rc = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return rc;
        } else if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stdin_fd, 0)) {
            return rc;
        }
        if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1)) return rc;
        if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, stderr_fd, 2)) return rc;
        // The child starts with no blocked signals and with SIGPIPE at its
        // default, whatever this process chose for itself (network code here
        // ignores SIGPIPE, and ignored signals survive exec).
        sigset_t empty;
        sigemptyset(&empty);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (int rc = ::posix_spawnattr_setsigmask(&attributes_, &empty)) return rc;
        if (int rc = ::posix_spawnattr_setsigdefault(&attributes_, &defaults)) return rc;
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (own_group) {
            if (int rc = ::posix_spawnattr_setpgroup(&attributes_, 0)) return rc;
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        return ::posix_spawnattr_setflags(&attributes_, flags);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actions_ok_ = false;
    bool attributes_ok_ = false;
};

void keep(CapturedStream& stream, const char* data, std::size_t size, std::size_t limit) {
    std::size_t room = limit - stream.bytes.size();
    if (size > room) {
        stream.overflowed = true;
        size = room;
    }
    stream.bytes.append(data, size);
}

// The streams of one run, seen from this side.
struct Exchange {
    FileDescriptor input;  // our end of the child's standard input, while bytes are left to send
    std::string_view unsent;
    FileDescriptor output;
    FileDescriptor error;
};

// Sends what the child's input can take now; the input is closed (the child
// sees its end) once everything went, or when the child no longer reads.
[[nodiscard]] Result<void> send_input(Exchange& exchange) {
    constexpr std::size_t CHUNK = 65536;
    ssize_t sent = ::send(exchange.input.get(), exchange.unsent.data(), std::min(exchange.unsent.size(), CHUNK),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {};
        // EPIPE, ECONNRESET: the child closed its input or ended. What it
        // prints and its exit status tell the rest.
        if (errno != EPIPE && errno != ECONNRESET) return fail(Error::last_os());
        exchange.input.close();
        return {};
    }
    exchange.unsent.remove_prefix(static_cast<std::size_t>(sent));
    if (exchange.unsent.empty()) exchange.input.close();
    return {};
}

// Feeds the input and reads both outputs until the outputs report end of
// file and the input is sent or refused. Everything is polled together, so a
// child filling one pipe while we wait on another cannot stall. Answers
// false when the deadline passed first.
[[nodiscard]] Result<bool> exchange_streams(Exchange& exchange, FinishedProcess& result, std::size_t limit,
                                            const Deadline& deadline) {
    std::array<char, 65536> chunk;
    while (exchange.input.valid() || exchange.output.valid() || exchange.error.valid()) {
        if (deadline.passed()) return false;
        std::array<pollfd, 3> fds{};
        std::array<FileDescriptor*, 3> sources{};
        std::array<CapturedStream*, 3> sinks{};  // null for the input
        nfds_t count = 0;
        if (exchange.input.valid()) {
            fds[count] = {exchange.input.get(), POLLOUT, 0};
            sources[count++] = &exchange.input;
        }
        if (exchange.output.valid()) {
            fds[count] = {exchange.output.get(), POLLIN, 0};
            sources[count] = &exchange.output;
            sinks[count++] = &result.standard_output;
        }
        if (exchange.error.valid()) {
            fds[count] = {exchange.error.get(), POLLIN, 0};
            sources[count] = &exchange.error;
            sinks[count++] = &result.standard_error;
        }
        int ready = ::poll(fds.data(), count, deadline.poll_timeout());
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(Error::last_os());
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (sinks[i] == nullptr) {
                if (auto sent = send_input(exchange); !sent) return fail(std::move(sent.error()));
                continue;
            }
            ssize_t got = ::read(sources[i]->get(), chunk.data(), chunk.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail(Error::last_os());
            }
            if (got == 0) {
                sources[i]->close();
                continue;
            }
            keep(*sinks[i], chunk.data(), static_cast<std::size_t>(got), limit);
        }
    }
    return true;
}

[[nodiscard]] Result<int> reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(Error::last_os());
    }
    return status;
}

// The child may close its outputs and go on running; under a deadline it is
// waited for only until then. Sets `timed_out` when it had to be killed.
[[nodiscard]] Result<int> reap_by(pid_t pid, const Deadline& deadline, bool& timed_out) {
    if (!deadline.bounded()) return reap(pid);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return fail(Error::last_os());
        if (deadline.passed()) {
            ::kill(-pid, SIGKILL);
            timed_out = true;
            return reap(pid);
        }
        // A child that closed its outputs is normally a moment from its end.
        const timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

Result<FinishedProcess> run_process(const std::string& program, const std::vector<std::string>& arguments,
                                    const ProcessOptions& options) {
    if (holds_nul(program) || std::ranges::any_of(arguments, holds_nul)) return fail(Error::os(EINVAL));
    const Deadline deadline(options.time_limit);
    auto out = make_pipe();
    if (!out) return fail(std::move(out.error()));
    auto err = make_pipe();
    if (!err) return fail(std::move(err.error()));
    std::optional<Pipe> in;
    if (!options.standard_input.empty()) {
        auto channel = make_input_channel();
        if (!channel) return fail(std::move(channel.error()));
        in = std::move(*channel);
    }

    SpawnSetup setup;
    if (int rc = setup.prepare(in ? in->read.get() : -1, out->write.get(), err->write.get(), deadline.bounded()))
        return fail(Error::os(rc));

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int rc = ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ)) {
        return fail(Error::os(rc));
    }
    // Only the child may hold its ends, or end of file never comes.
    out->write.close();
    err->write.close();
    Exchange exchange{FileDescriptor(), options.standard_input, std::move(out->read), std::move(err->read)};
    if (in) {
        in->read.close();
        exchange.input = std::move(in->write);
    }

    FinishedProcess result;
    Result<bool> finished = exchange_streams(exchange, result, options.output_limit, deadline);
    if (finished && !*finished) {
        // The whole group: a launcher that runs the real tool as its own
        // child would otherwise leave that child holding the device.
        ::kill(-pid, SIGKILL);
        result.timed_out = true;
    }
    // Closing our ends first lets a child still writing see EPIPE and finish.
    exchange = Exchange{};
    Result<int> status = result.timed_out ? reap(pid) : reap_by(pid, deadline, result.timed_out);
    if (!finished) return fail(std::move(finished.error()));
    if (!status) return fail(std::move(status.error()));

    if (WIFSIGNALED(*status)) {
        result.signal = WTERMSIG(*status);
    } else {
        result.exit_code = WEXITSTATUS(*status);
    }
    return result;
}

}  // namespace orvane
