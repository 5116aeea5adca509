#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>

#include "orvane/error.hpp"

namespace orvane {

// An owned POSIX file descriptor, closed when released. Closing the lock file's
// descriptor is what releases a wallet's flock.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void close();

private:
    int fd_ = -1;
};

// Retries a system call interrupted by a signal.
template <class F>
auto retry_eintr(F call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Writes every byte, resuming after partial writes and interruptions.
[[nodiscard]] Result<void> write_all(const FileDescriptor& fd, std::span<const std::uint8_t> bytes);

}  // namespace orvane
