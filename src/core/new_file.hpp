#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include <sys/types.h>

#include "orvane/error.hpp"

namespace orvane {

// Writes a new file whole, or nothing at all: the bytes go to a file with no
// name yet (or a temporary one beside `path`), are flushed to disk, and only
// then is the file given `path`, by a link that fails when anything already
// stands there. A file that exists, even a dangling link, is never
// replaced, and a process killed at any moment leaves `path` either absent
// or holding every byte. `mode` applies before the umask. Errors are the
// OS's ("File exists" for a taken name).
//
// Where the folder's file system can neither make a nameless file nor link
// or rename without replacing, it fails with a text of its own and writes
// nothing at `path`.
[[nodiscard]] Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> contents,
                                          ::mode_t mode);

// The ways write_new_file may take, in the order it tries them: a nameless
// file linked into place (nothing is ever left behind), then a temporary file
// beside `path` (named as a save's temporary file would be for `path`)
// hard-linked into place and removed, then the same temporary file renamed
// into place by a rename that refuses to replace. A process killed while it
// writes the temporary file leaves that file behind; a failure removes it.
enum class NewFileRoute : std::uint8_t { nameless, linked_temporary, renamed_temporary };

// One route alone, as write_new_file takes it; `unsupported` (may be null) is
// set when the folder's file system does not offer it, in which case nothing
// was written at `path`.
[[nodiscard]] Result<void> write_new_file_by(NewFileRoute route, const std::filesystem::path& path,
                                             std::span<const std::uint8_t> contents, ::mode_t mode,
                                             bool* unsupported = nullptr);

}  // namespace orvane
