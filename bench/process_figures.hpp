#pragma once

// What the kernel counts for another process: its CPU time and its memory.

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace orvane::bench {

namespace detail {

// The sum of fields `first` to `last` of /proc/PID/stat (clock ticks), in seconds.
inline double stat_seconds(pid_t pid, int first, int last) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name the state is field 3.
    for (int i = 3; i <= last && fields >> field; ++i) {
        if (i >= first) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace detail

// User and system CPU seconds of a process so far (utime and stime).
inline double cpu_seconds(pid_t pid) { return detail::stat_seconds(pid, 14, 15); }

// The same of the children it started and waited for (cutime and cstime):
// the helper programs it runs.
inline double children_cpu_seconds(pid_t pid) { return detail::stat_seconds(pid, 16, 17); }

// A "kB" line of /proc/PID/status ("VmRSS", "VmHWM"), in MB (10^6 bytes);
// 0 when the process or the line is missing.
inline double status_megabytes(pid_t pid, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            return std::stod(line.substr(key.size() + 1)) * 1024 / 1e6;
        }
    }
    return 0;
}

}  // namespace orvane::bench
