#pragma once

#include <string_view>

namespace orvane {

// One fixed text of the program: the Russian source and its English translation.
struct TextPair {
    std::string_view russian;
    std::string_view english;
};

}  // namespace orvane
