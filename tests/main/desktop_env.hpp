#pragma once

// A desktop made of real pieces for one test: an empty PATH folder to put a
// fake `gsettings` in, a HOME for kdeglobals, a data directory, and every
// variable the detections and the data directory read, saved before the test
// and restored after it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "temp_dir.hpp"

namespace orvane::testing {

// Saves the named variables and puts them back as they were (set, empty or
// unset) when it goes.
class EnvironmentScope {
public:
    EnvironmentScope() {
        for (const char* name : NAMES) {
            const char* value = std::getenv(name);
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    ~EnvironmentScope() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

    static void set(const char* name, std::string_view value) { ::setenv(name, std::string(value).c_str(), 1); }
    static void unset(const char* name) { ::unsetenv(name); }

    static constexpr const char* NAMES[] = {"PATH",   "HOME",        "TMPDIR", "LOCALAPPDATA", "XDG_DATA_HOME",
                                            "LC_ALL", "LC_MESSAGES", "LANG",   "GTK_THEME",    "COLORFGBG"};

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// The test's own desktop: nothing decides the theme (no gsettings, no KDE
// file, no GTK_THEME or COLORFGBG) and no locale variable is set, until the
// test says otherwise.
class FakeDesktop {
public:
    FakeDesktop() {
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(home() / ".config");
        std::filesystem::create_directories(data());
        EnvironmentScope::set("PATH", bin().string());
        EnvironmentScope::set("HOME", home().string());
        EnvironmentScope::set("XDG_DATA_HOME", data().string());
        for (const char* name : {"LOCALAPPDATA", "LC_ALL", "LC_MESSAGES", "LANG", "GTK_THEME", "COLORFGBG"})
            EnvironmentScope::unset(name);
    }

    std::filesystem::path bin() const { return dir_.path() / "bin"; }
    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path data() const { return dir_.path() / "data"; }
    // The data directory of the program under XDG_DATA_HOME.
    std::filesystem::path app_data() const { return data() / "Orvane"; }

    // A `gsettings` on PATH answering the two keys with these shell
    // commands; any other command line fails, so a wrong one shows.
    void gsettings(std::string_view color_scheme, std::string_view gtk_theme) const {
        // PATH holds only this fake; the commands it runs come from the system.
        std::string script =
            "#!/bin/sh\n"
            "PATH=/usr/bin:/bin\n"
            "[ \"$#\" = 3 ] && [ \"$1\" = get ] && [ \"$2\" = org.gnome.desktop.interface ] || exit 64\n"
            "case \"$3\" in\n"
            "  color-scheme) " +
            std::string(color_scheme) +
            " ;;\n"
            "  gtk-theme) " +
            std::string(gtk_theme) +
            " ;;\n"
            "  *) exit 64 ;;\n"
            "esac\n";
        const auto path = bin() / "gsettings";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << script;
        ::chmod(path.c_str(), 0755);
    }

    void kdeglobals(std::string_view text) const {
        std::ofstream(home() / ".config" / "kdeglobals", std::ios::binary | std::ios::trunc) << text;
    }

private:
    EnvironmentScope saved_;
    testing::TempDir dir_;
};

}  // namespace orvane::testing
