#include "core/file_descriptor.hpp"

#include <unistd.h>

namespace orvane {

void FileDescriptor::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace orvane
