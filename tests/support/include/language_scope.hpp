#pragma once

#include <cstdint>

#include "texts/ui_language.hpp"

namespace orvane::test {

// Sets the process-wide UI language for one test and restores it afterwards.
class LanguageScope {
public:
    explicit LanguageScope(std::uint8_t flag) : saved_(ui_language()) { set_ui_language(flag); }
    ~LanguageScope() { set_ui_language(saved_); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    std::uint8_t saved_;
};

}  // namespace orvane::test
