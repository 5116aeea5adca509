/*
 * Decides, for each URL component, which code points must be percent-encoded, writes those code
 * points as "%XX" for each of their UTF-8 bytes, and turns "%XX" escapes back into bytes. The
 * query set is the base of the path set, and the path set is the base of the userinfo set, so each
 * wider set is the narrower one plus a few characters.
 */
#include "percent.hpp"

#include "orvane/hex.hpp"
#include "orvane/utf8.hpp"

namespace orvane::url::detail {

namespace {

bool in_query_set(char32_t c) {
    return c <= 0x1F || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_path_set(char32_t c) { return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }

}  // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control: return c <= 0x1F || c > 0x7E;
        case EncodeSet::Fragment:
            return c <= 0x1F || c > 0x7E || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return in_query_set(c);
        case EncodeSet::SpecialQuery: return in_query_set(c) || c == '\'';
        case EncodeSet::Path: return in_path_set(c);
        case EncodeSet::Userinfo:
            return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= ']') || c == '|';
    }
    // Reached only for a value outside the enumerators, and such a value encodes everything.
    return true;
}

// Every set contains all code points above 0x7E, so a code point appended unencoded is ASCII and
// fits in one char. For U+00E9 in any set, the output gains "%C3%A9".
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    append_utf8(bytes, c);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        out.push_back('%');
        out.push_back(HEX_DIGITS_UPPER[b >> 4]);
        out.push_back(HEX_DIGITS_UPPER[b & 0x0F]);
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs both digits inside the text, so a "%" in one of the last two positions
        // is copied. For "%%41", the first "%" is copied because the code point after it is no hex
        // digit, and then "%41" becomes "A".
        const bool escape = text[i] == '%' && i + 2 < text.size();
        const int high = escape ? hex_digit_value(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
        if (low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace orvane::url::detail
