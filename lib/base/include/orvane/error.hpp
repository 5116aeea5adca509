#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// An error is a chain of context messages, outermost first. The text shown to
// the user is the chain joined by ": ".
class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // An error from the operating system: its description followed by
    // " (os error N)", so that callers can still recognise the code in the text.
    static Error os(int errnum);
    // The current errno as an operating-system error.
    static Error last_os();

    // Wraps this error in an outer message.
    Error context(std::string message) &&;
    Error context(std::string message) const&;

    const std::string& message() const { return chain_.front(); }
    const std::vector<std::string>& chain() const { return chain_; }
    std::string text() const;
    // The operating system's error code this chain started from, 0 when none.
    int os_code() const { return os_code_; }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::vector<std::string> chain_;
    int os_code_ = 0;
};

// Every function returning a Result is declared [[nodiscard]] (the build
// turns an ignored one into an error). The alias cannot carry the attribute
// itself, and std::expected does not.
template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function whose result is Result<T>.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace orvane
