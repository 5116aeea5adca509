#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// A value quoted in an error text (a number, a key, a name) comes from input
// that may be hostile: a wallet file, a server reply, a tool's output. Every
// error quotes at most this many bytes of it, so a megabyte of digits gives a
// short message rather than a megabyte of text.
inline constexpr std::size_t MAX_QUOTED_VALUE_BYTES = 100;
// A peer's own error sentence (an Electrum server's, the hwi tool's) is shown
// as the peer wrote it, up to this many bytes.
inline constexpr std::size_t MAX_PEER_MESSAGE_BYTES = 1024;

// The text itself when it has at most `limit` bytes; otherwise its first
// bytes, cut before a UTF-8 character that would not fit, followed by "...".
std::string shorten_for_message(std::string_view text, std::size_t limit = MAX_QUOTED_VALUE_BYTES);

}  // namespace orvane
