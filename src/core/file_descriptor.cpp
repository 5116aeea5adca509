/*
 * Closes an owned descriptor, and writes a whole buffer to one, looping over partial writes and
 * retrying writes interrupted by a signal.
 */
#include "core/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace orvane {

void FileDescriptor::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Resetting to -1 keeps a second close or the destructor from closing a descriptor number
        // already reused elsewhere.
        fd_ = -1;
    }
}

Result<void> write_all(const FileDescriptor& fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::last_os());
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace orvane
