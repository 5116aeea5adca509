#include "core/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/file_descriptor.hpp"

namespace orvane {

Result<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes) {
    int raw = -1;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    FileDescriptor fd(raw);
    if (!fd.valid()) return fail(Error::last_os());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(Error::last_os());
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");

    // One byte past the limit tells a file that is too long from one that is
    // exactly the limit, whatever the size fstat reported a moment ago.
    const std::size_t wanted = max_bytes + 1;
    constexpr std::size_t CHUNK_BYTES = 64 * 1024;
    std::string bytes;
    while (bytes.size() < wanted) {
        const std::size_t old_size = bytes.size();
        const std::size_t step = std::min(CHUNK_BYTES, wanted - old_size);
        bytes.resize(old_size + step);
        ssize_t got = ::read(fd.get(), bytes.data() + old_size, step);
        if (got < 0) {
            bytes.resize(old_size);
            if (errno == EINTR) continue;
            return fail(Error::last_os());
        }
        bytes.resize(old_size + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    if (bytes.size() > max_bytes) return fail("file larger than " + std::to_string(max_bytes) + " bytes");
    return bytes;
}

}  // namespace orvane
