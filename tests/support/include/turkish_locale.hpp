#pragma once

// The Turkish locale, whose case rules lower "I" to a dotless "ı": a test
// switches the whole process to it for a scope. When the system has not
// generated it, it is compiled once per process from the system's locale
// sources (Debian's `locales` package) into a private folder that LOCPATH
// then names, so no test needs root or changes the machine.

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "temp_dir.hpp"

namespace orvane::testing {

inline constexpr const char* TURKISH_LOCALE = "tr_TR.UTF-8";

namespace detail {

inline bool compile_turkish_locale(const std::string& folder) {
    const std::string target = folder + "/" + TURKISH_LOCALE;
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::execlp("localedef", "localedef", "--no-archive", "-i", "tr_TR", "-f", "UTF-8", target.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    // localedef reports warnings with exit status 1 and still writes the locale.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

// Whether the locale can be set, generating it on first need.
inline bool turkish_locale_available() {
    static const bool available = [] {
        if (std::setlocale(LC_ALL, TURKISH_LOCALE) != nullptr) return true;
        static TempDir folder;
        if (!compile_turkish_locale(folder.path().string())) return false;
        ::setenv("LOCPATH", folder.path().c_str(), 1);
        return std::setlocale(LC_ALL, TURKISH_LOCALE) != nullptr;
    }();
    std::setlocale(LC_ALL, "C");
    return available;
}

}  // namespace detail

// The process runs under the Turkish locale while this lives; the "C" locale
// is back afterwards. `active()` is false when the locale could not be had.
class TurkishLocaleScope {
public:
    TurkishLocaleScope() : active_(detail::turkish_locale_available()) {
        if (active_) active_ = std::setlocale(LC_ALL, TURKISH_LOCALE) != nullptr;
    }
    ~TurkishLocaleScope() { std::setlocale(LC_ALL, "C"); }
    TurkishLocaleScope(const TurkishLocaleScope&) = delete;
    TurkishLocaleScope& operator=(const TurkishLocaleScope&) = delete;

    bool active() const { return active_; }

private:
    bool active_;
};

}  // namespace orvane::testing
