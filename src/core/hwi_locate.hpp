#pragma once

#include <filesystem>
#include <string>

namespace orvane {

// The command that runs the hardware-wallet tool: a regular file named "hwi"
// (symbolic links followed) in the running executable's folder, else the bare
// name "hwi", which process start-up looks up on PATH. Whether the file may be
// executed is not looked at here; one that cannot be run fails when started.
std::string locate_hwi();

// The same choice for an executable at `executable`.
std::string locate_hwi_beside(const std::filesystem::path& executable);

}  // namespace orvane
