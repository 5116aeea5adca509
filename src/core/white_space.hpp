#pragma once

#include <string_view>

namespace orvane {

// Unicode's White_Space property: ASCII tab to carriage return and space, NEL,
// no-break spaces, the typographic spaces, line and paragraph separators and
// the ideographic space.
bool is_white_space(char32_t c);

// text without its leading and trailing White_Space characters. text is read
// as UTF-8; ill-formed bytes are ordinary non-space content.
std::string_view trim_white_space(std::string_view text);

}  // namespace orvane
