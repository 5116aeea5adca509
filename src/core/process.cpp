#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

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
Result<FileDescriptor> above_standard(FileDescriptor fd) {
    if (fd.get() > 2) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return fail(Error::last_os());
    return FileDescriptor(moved);
}

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::last_os());
    FileDescriptor read(fds[0]);
    FileDescriptor write(fds[1]);
    auto read_moved = above_standard(std::move(read));
    if (!read_moved) return std::unexpected(std::move(read_moved.error()));
    auto write_moved = above_standard(std::move(write));
    if (!write_moved) return std::unexpected(std::move(write_moved.error()));
    return Pipe{std::move(*read_moved), std::move(*write_moved)};
}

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

    // Returns 0 or an errno value.
    int prepare(int stdout_fd, int stderr_fd) {
        if (!actions_ok_ || !attributes_ok_) return ENOMEM;
        if (int rc = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) return rc;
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
        return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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

// Reads both pipes until each reports end of file. Both are drained together
// so that a child filling one pipe while we wait on the other cannot stall.
Result<void> drain(FileDescriptor& out, FileDescriptor& err, FinishedProcess& result, std::size_t limit) {
    std::array<char, 65536> chunk;
    while (out.valid() || err.valid()) {
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        FileDescriptor* sources[2];
        CapturedStream* sinks[2];
        if (out.valid()) {
            fds[count] = {out.get(), POLLIN, 0};
            sources[count] = &out;
            sinks[count++] = &result.standard_output;
        }
        if (err.valid()) {
            fds[count] = {err.get(), POLLIN, 0};
            sources[count] = &err;
            sinks[count++] = &result.standard_error;
        }
        if (::poll(fds.data(), count, -1) < 0) {
            if (errno == EINTR) continue;
            return fail(Error::last_os());
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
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
    return {};
}

Result<int> reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(Error::last_os());
    }
    return status;
}

}  // namespace

Result<FinishedProcess> run_process(const std::string& program, const std::vector<std::string>& arguments,
                                    std::size_t output_limit) {
    auto out = make_pipe();
    if (!out) return std::unexpected(std::move(out.error()));
    auto err = make_pipe();
    if (!err) return std::unexpected(std::move(err.error()));

    SpawnSetup setup;
    if (int rc = setup.prepare(out->write.get(), err->write.get())) return fail(Error::os(rc));

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (int rc = ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ)) {
        return fail(Error::os(rc));
    }
    // Only the child may hold the write ends, or end of file never comes.
    out->write.close();
    err->write.close();

    FinishedProcess result;
    Result<void> drained = drain(out->read, err->read, result, output_limit);
    // Closing our ends first lets a child still writing see EPIPE and finish.
    out->read.close();
    err->read.close();
    Result<int> status = reap(pid);
    if (!drained) return std::unexpected(std::move(drained.error()));
    if (!status) return std::unexpected(std::move(status.error()));

    if (WIFSIGNALED(*status)) {
        result.signal = WTERMSIG(*status);
    } else {
        result.exit_code = WEXITSTATUS(*status);
    }
    return result;
}

}  // namespace orvane
