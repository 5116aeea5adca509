/*
 * Decodes and encodes UTF-8. next_utf8_unit reads one code point strictly, refusing overlong
 * forms, surrogates and values above U+10FFFF, and reports how many bytes the code point took.
 * Decoding, lossy repair and validation each walk the bytes by those lengths. Every length is at
 * least one, so each loop advances.
 */
#include "orvane/url/utf8.hpp"

namespace orvane::url {

// pos must be inside bytes. Leads 0x80 to 0xC1 and 0xF5 to 0xFF are never valid and count as one
// byte.
Utf8Unit next_utf8_unit(std::string_view bytes, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t needed;
    char32_t value;
    // The first continuation byte has narrower bounds for the leads that would
    // otherwise allow overlong forms, surrogates or values above U+10FFFF.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        return {REPLACEMENT_CHARACTER, 1, false};
    }

    // For E2 82 AC, the value builds as 0x2, then 0x82, then 0x20AC. A unit cut short by the end,
    // such as E2 82 alone, returns length 2, so both bytes become one replacement.
    for (std::size_t seen = 1; seen <= needed; ++seen) {
        // A byte outside the expected range is not consumed: it starts the next unit.
        if (pos + seen >= bytes.size()) return {REPLACEMENT_CHARACTER, seen, false};
        const auto byte = static_cast<unsigned char>(bytes[pos + seen]);
        if (byte < lower || byte > upper) return {REPLACEMENT_CHARACTER, seen, false};
        lower = 0x80;
        upper = 0xBF;
        value = (value << 6) | (byte & 0x3F);
    }
    return {value, needed + 1, true};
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
            // A valid unit is copied as its original bytes. Each invalid unit becomes the UTF-8
            // encoding of the replacement character.
            out.append(bytes.substr(pos, unit.length));
        } else {
            append_utf8(out, REPLACEMENT_CHARACTER);
        }
        pos += unit.length;
    }
    return out;
}

bool is_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Unit unit = next_utf8_unit(bytes, pos);
        if (!unit.valid) return false;
        pos += unit.length;
    }
    return true;
}

// Picks the byte count from the code point's range. For U+00E9, 0xE9 >> 6 is 3, giving C3, and
// 0xE9 & 0x3F is 0x29, giving A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace orvane::url
