/*
 * Builds Error values. os() turns an errno into its description plus the code, context() puts an
 * outer message in front of the chain (the rvalue form in place, the const form on a copy), and
 * text() joins the chain with ": ", outermost first.
 */
#include "orvane/error.hpp"

#include <cerrno>
#include <cstring>

namespace orvane {

Error Error::os(int errnum) {
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not live in buffer.
    const char* description = strerror_r(errnum, buffer, sizeof buffer);
    // For errnum 2 the text is the description followed by " (os error 2)".
    Error error(std::string(description) + " (os error " + std::to_string(errnum) + ")");
    error.os_code_ = errnum;
    return error;
}

Error Error::last_os() { return os(errno); }

Error Error::context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
}

Error Error::context(std::string message) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(message));
}

std::string Error::text() const {
    std::string joined;
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        if (i != 0) joined += ": ";
        joined += chain_[i];
    }
    return joined;
}

}  // namespace orvane
