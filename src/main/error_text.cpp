#include "main/error_text.hpp"

#include <cctype>

#include "core/hwi.hpp"
#include "texts/lower_case.hpp"

namespace orvane {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "os error 2" not followed by another digit: code 2 itself, not 20 or 28.
bool has_os_error_2(std::string_view text) {
    constexpr std::string_view CODE = "os error 2";
    for (std::size_t at = text.find(CODE); at != std::string_view::npos; at = text.find(CODE, at + 1)) {
        std::size_t next = at + CODE.size();
        if (next == text.size() || !std::isdigit(static_cast<unsigned char>(text[next]))) return true;
    }
    return false;
}

}  // namespace

std::string classify_error_text(std::string_view text) {
    const std::string lower = lower_case(text);
    if (contains(lower, "actively refused") || contains(lower, "os error 10061") ||
        contains(lower, "connection refused")) {
        return std::string(NO_NETWORK_MESSAGE);
    }
    if (contains(lower, "timed out") || contains(lower, "timeout")) return std::string(SLOW_NETWORK_MESSAGE);
    if (contains(lower, "insufficient funds")) return std::string(INSUFFICIENT_FUNDS_MESSAGE);
    // The hardware bridge names a missing tool itself; the file row is for wallet files.
    if (is_hardware_bridge_text(text)) return std::string(text);
    if (contains(lower, "no such file") || has_os_error_2(lower)) return std::string(FILE_NOT_FOUND_MESSAGE);
    return std::string(text);
}

}  // namespace orvane
