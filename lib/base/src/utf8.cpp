/*
 * Decodes, checks, re-encodes and trims UTF-8 text. next_utf8_unit is the single decoder: it
 * returns one well-formed scalar value or an ill-formed piece of one to three bytes. decode_utf8,
 * utf8_lossy, is_valid_utf8 and trim_white_space all step through the text by each unit's length,
 * so they agree on where units start and how many U+FFFD a bad stretch becomes.
 */
#include "orvane/utf8.hpp"

namespace orvane {

Utf8Unit next_utf8_unit(std::string_view bytes, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    const std::size_t length = utf8_sequence_length(lead);
    if (length == 1) return {lead, 1, true};
    if (length == 0) return {REPLACEMENT_CHARACTER, 1, false};

    // Keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. Lead C3 gives 3,
    // and continuation A9 then makes (3 << 6) | 0x29 = U+00E9.
    char32_t value = lead & (0x7F >> length);
    // The first continuation byte has narrower bounds for the leads that would
    // otherwise allow overlong forms, surrogates or values above U+10FFFF.
    unsigned char lower = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    // ED A0 80 would be the surrogate U+D800: A0 is above 9F, so ED alone becomes one U+FFFD, then
    // A0 and 80 one each.
    unsigned char upper = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t seen = 1; seen < length; ++seen) {
        // A byte outside the expected range is not consumed: it starts the next unit.
        if (pos + seen >= bytes.size()) return {REPLACEMENT_CHARACTER, seen, false};
        const auto byte = static_cast<unsigned char>(bytes[pos + seen]);
        if (byte < lower || byte > upper) return {REPLACEMENT_CHARACTER, seen, false};
        // Only the first continuation byte is narrowed; the rest take 80 to BF.
        lower = 0x80;
        upper = 0xBF;
        value = (value << 6) | (byte & 0x3F);
    }
    return {value, length, true};
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Unit unit = next_utf8_unit(bytes, pos);
        out.push_back(unit.code_point);
        pos += unit.length;
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Unit unit = next_utf8_unit(bytes, pos);
        if (unit.valid) {
            out.append(bytes.substr(pos, unit.length));
        } else {
            append_utf8(out, REPLACEMENT_CHARACTER);
        }
        pos += unit.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Unit unit = next_utf8_unit(bytes, pos);
        if (!unit.valid) return false;
        pos += unit.length;
    }
    return true;
}

std::size_t encode_utf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    // 0x1F600 gives F0 9F 98 80.
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, encode_utf8(cp, bytes));
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // One forward pass: UTF-8 cannot be decoded reliably from the end once
    // ill-formed bytes are allowed.
    std::size_t begin = text.size();
    // begin stays at text.size() until the first unit that is not white space; end moves past
    // every such unit, leaving trailing spaces out. "  a b " gives begin 2, end 5, so "a b".
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Unit unit = next_utf8_unit(text, pos);
        if (!unit.valid || !is_white_space(unit.code_point)) {
            if (begin == text.size()) begin = pos;
            end = pos + unit.length;
        }
        pos += unit.length;
    }
    // Empty or all-space text leaves begin >= end and gives an empty view.
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace orvane
