#include "core/new_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/file_descriptor.hpp"
#include "core/random.hpp"
#include "core/wallet_file.hpp"

namespace orvane {
namespace {

constexpr const char* NO_WHOLE_WRITE_MESSAGE =
    "Не удалось создать файл: файловая система этой папки не позволяет записать его целиком. Выберите другую папку.";

std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

[[nodiscard]] Result<void> write_and_flush(const FileDescriptor& fd, std::span<const std::uint8_t> contents) {
    if (auto written = write_all(fd, contents); !written) return written;
    if (retry_eintr([&] { return ::fsync(fd.get()); }) != 0) return fail(Error::last_os());
    return {};
}

void note_unsupported(bool* unsupported) {
    if (unsupported != nullptr) *unsupported = true;
}

[[nodiscard]] Result<void> write_nameless(const std::filesystem::path& path, std::span<const std::uint8_t> contents,
                                          ::mode_t mode, bool* unsupported) {
    FileDescriptor fd(
        retry_eintr([&] { return ::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); }));
    if (!fd.valid()) {
        const int error = errno;
        // A file system without nameless files refuses the flag; a kernel
        // that predates it takes the call for opening the folder.
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) note_unsupported(unsupported);
        return fail(Error::os(error));
    }
    // Whatever fails from here on leaves nothing behind: a nameless file
    // goes with its descriptor.
    if (auto written = write_and_flush(fd, contents); !written) return written;
    // Any process may link its file through /proc; without /proc only a
    // privileged one may link the descriptor itself.
    char proc_path[40];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd.get());
    if (::linkat(AT_FDCWD, proc_path, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        int error = errno;
        if (error != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return fail(Error::os(error));
        if (::linkat(fd.get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) {
            error = errno;
            if (error == ENOENT || error == EPERM) note_unsupported(unsupported);
            return fail(Error::os(error));
        }
    }
    sync_directory(folder_of(path));
    return {};
}

// The temporary file is written and flushed, then given `path` by a hard
// link (when `link` is set) or by a rename that refuses to replace (when
// `rename` is set), the first of them the file system offers.
[[nodiscard]] Result<void> write_through_temporary(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> contents, ::mode_t mode, bool link,
                                                   bool rename, bool* unsupported) {
    const std::filesystem::path temporary = temporary_path_for(path, thread_random_u64());
    FileDescriptor fd(
        retry_eintr([&] { return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); }));
    if (!fd.valid()) return fail(Error::last_os());
    if (auto written = write_and_flush(fd, contents); !written) {
        remove_own_file(temporary, fd);
        return written;
    }
    int error = 0;
    if (link) {
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            remove_own_file(temporary, fd);
            sync_directory(folder_of(path));
            return {};
        }
        error = errno;
        // EPERM is how a file system without hard links answers.
        const bool no_links = error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
        if (!no_links || !rename) {
            remove_own_file(temporary, fd);
            if (no_links) note_unsupported(unsupported);
            return fail(Error::os(error));
        }
    }
    if (rename) {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            sync_directory(folder_of(path));
            return {};
        }
        error = errno;
        remove_own_file(temporary, fd);
        if (error == EINVAL || error == ENOSYS) note_unsupported(unsupported);
        return fail(Error::os(error));
    }
    remove_own_file(temporary, fd);
    return fail(Error::os(error));
}

}  // namespace

Result<void> write_new_file_by(NewFileRoute route, const std::filesystem::path& path,
                               std::span<const std::uint8_t> contents, ::mode_t mode, bool* unsupported) {
    // A name that is taken is refused before anything is written; the link
    // at the end is what guards against one taken meanwhile.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) return fail(Error::os(EEXIST));
    switch (route) {
        case NewFileRoute::nameless: return write_nameless(path, contents, mode, unsupported);
        case NewFileRoute::linked_temporary:
            return write_through_temporary(path, contents, mode, true, false, unsupported);
        case NewFileRoute::renamed_temporary:
            return write_through_temporary(path, contents, mode, false, true, unsupported);
    }
    return fail(Error::os(EINVAL));
}

Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> contents, ::mode_t mode) {
    bool unsupported = false;
    auto written = write_new_file_by(NewFileRoute::nameless, path, contents, mode, &unsupported);
    if (written || !unsupported) return written;
    unsupported = false;
    written = write_through_temporary(path, contents, mode, true, true, &unsupported);
    if (written || !unsupported) return written;
    return fail(NO_WHOLE_WRITE_MESSAGE);
}

}  // namespace orvane
