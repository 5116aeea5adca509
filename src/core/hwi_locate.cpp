/*
 * Picks the command for the hardware-wallet tool: a regular file "hwi" beside the running
 * executable, else the bare name.
 */
#include "core/hwi_locate.hpp"

#include <system_error>

namespace orvane {

std::string locate_hwi_beside(const std::filesystem::path& executable) {
    if (executable.empty() || !executable.has_parent_path()) return "hwi";
    std::filesystem::path candidate = executable.parent_path() / "hwi";
    std::error_code error;
    // A stat error, such as a missing folder, counts as no file here.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    return "hwi";
}

std::string locate_hwi() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "hwi";
    return locate_hwi_beside(executable);
}

}  // namespace orvane
