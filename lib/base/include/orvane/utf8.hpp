#pragma once

// UTF-8 text, the one module of the whole system that knows its byte forms:
// decoding, validation, counting and Unicode white space.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// U+FFFD, what an ill-formed UTF-8 sequence decodes to.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The length of the sequence a byte starts: 1 for ASCII, 2 to 4 for the lead
// bytes of longer forms, 0 for a byte that starts no well-formed sequence (a
// continuation byte, an overlong lead, a lead of values above U+10FFFF).
constexpr std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

constexpr bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// One decoded step of a UTF-8 byte string: a scalar value and the bytes it
// took, or an ill-formed sequence (code_point is U+FFFD). Ill-formed input is
// split into "maximal subparts" as the WHATWG Encoding standard's decoder does,
// so every consumer replaces the same bytes with the same number of U+FFFD.
struct Utf8Unit {
    char32_t code_point;
    std::size_t length;  // at least 1
    bool valid;
};

// Decodes the unit starting at bytes[pos]; pos must be below bytes.size().
Utf8Unit next_utf8_unit(std::string_view bytes, std::size_t pos);

// Every unit of bytes as a code point, ill-formed ones as U+FFFD. A leading
// byte-order mark is kept.
std::u32string decode_utf8(std::string_view bytes);

// bytes with every ill-formed sequence replaced by the UTF-8 form of U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Writes the UTF-8 form of a scalar value to out (room for 4 bytes) and
// returns its length.
std::size_t encode_utf8(char32_t code_point, char* out);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t code_point);

// The number of characters of UTF-8 text, counted as the bytes that are not
// continuation bytes: a length rule over user text or a record's hex text
// needs no decoding, and ill-formed bytes count the same way everywhere.
constexpr std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += is_utf8_continuation(c) ? 0 : 1;
    return count;
}

// The length of the longest start of `text` that is at most `limit` bytes
// and does not end inside a well-formed character: where text that is too
// long is cut. Ill-formed bytes may be cut anywhere. Reads at most the bytes
// up to text[limit], so a caller may pass a view of limit + 1 bytes of a
// longer text.
constexpr std::size_t utf8_cut_length(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t lead = limit;
    // A character is at most four bytes: its lead lies at most three back.
    while (lead > 0 && limit - lead < 3 && is_utf8_continuation(text[lead])) --lead;
    if (lead == limit || is_utf8_continuation(text[lead])) return limit;
    return utf8_sequence_length(static_cast<unsigned char>(text[lead])) > limit - lead ? lead : limit;
}

// Unicode's White_Space property: ASCII tab to carriage return and space, NEL,
// no-break spaces, the typographic spaces, line and paragraph separators and
// the ideographic space.
bool is_white_space(char32_t c);

// text without its leading and trailing White_Space characters. text is read
// as UTF-8; ill-formed bytes are ordinary non-space content.
std::string_view trim_white_space(std::string_view text);

}  // namespace orvane
