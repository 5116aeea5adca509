#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace orvane::testing {

// Each case talks to the fake hwi (tests/support/fake_hwi) as a real child
// process, found on PATH, with devices and faults set through its environment.
class FakeHwiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        for (const char* name : {"ORVANE_FAKE_HWI_DEVICES", "ORVANE_FAKE_HWI_MODE", "ORVANE_FAKE_HWI_REPLY",
                                 "ORVANE_FAKE_HWI_FAULT_COMMAND", "ORVANE_FAKE_HWI_ARGV_LOG"}) {
            ::unsetenv(name);
        }
        ::setenv("PATH", ORVANE_FAKE_HWI_DIR, 1);
        ::setenv("ORVANE_FAKE_HWI_ARGV_LOG", (dir_ / "argv.log").c_str(), 1);
    }
    void TearDown() override {
        if (saved_path_) ::setenv("PATH", saved_path_->c_str(), 1);
    }

    // One line per device: type TAB path TAB fingerprint [TAB model].
    void devices(const std::vector<std::string>& lines) {
        std::ofstream out(dir_ / "devices", std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << '\n';
        ::setenv("ORVANE_FAKE_HWI_DEVICES", (dir_ / "devices").c_str(), 1);
    }
    void mode(const std::string& name) { ::setenv("ORVANE_FAKE_HWI_MODE", name.c_str(), 1); }
    void reply(const std::string& bytes) {
        std::ofstream(dir_ / "reply", std::ios::binary | std::ios::trunc) << bytes;
        ::setenv("ORVANE_FAKE_HWI_REPLY", (dir_ / "reply").c_str(), 1);
    }
    // Faults and replies then apply only to this command.
    void only_for(const std::string& command) { ::setenv("ORVANE_FAKE_HWI_FAULT_COMMAND", command.c_str(), 1); }
    void path(const std::string& value) { ::setenv("PATH", value.c_str(), 1); }

    // The argument vectors of every run so far, as the fake received them.
    std::vector<std::vector<std::string>> runs() const {
        std::ifstream in(dir_ / "argv.log", std::ios::binary);
        std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::vector<std::string>> result;
        std::size_t at = 0;
        auto next = [&]() {
            std::size_t end = log.find('\0', at);
            std::string field = log.substr(at, end - at);
            at = end + 1;
            return field;
        };
        while (at < log.size()) {
            std::size_t count = std::stoul(next());
            std::vector<std::string> arguments;
            for (std::size_t i = 0; i < count; ++i) arguments.push_back(next());
            result.push_back(std::move(arguments));
        }
        return result;
    }

    TempDir dir_;

private:
    std::optional<std::string> saved_path_;
};

}  // namespace orvane::testing
