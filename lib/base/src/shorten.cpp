#include "orvane/shorten.hpp"

#include "orvane/utf8.hpp"

namespace orvane {

std::string shorten_for_message(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    // Back up over continuation bytes so that the cut never splits a character.
    while (cut > 0 && is_utf8_continuation(text[cut])) --cut;
    std::string shortened(text.substr(0, cut));
    shortened += "...";
    return shortened;
}

}  // namespace orvane
