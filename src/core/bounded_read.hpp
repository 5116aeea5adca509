#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "orvane/error.hpp"

namespace orvane {

// Reads a whole regular file of at most `max_bytes`. Anything else is refused
// without waiting: a folder, a device, or a FIFO (it is opened non-blocking,
// so a FIFO without a writer cannot hold the caller), and a file longer than
// the limit, of which no more than the limit and one byte is ever read.
[[nodiscard]] Result<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace orvane
