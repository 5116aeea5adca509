#include "texts/lower_case.hpp"

#include <glib.h>

#include "orvane/utf8.hpp"

namespace orvane {
namespace {

constexpr char32_t CAPITAL_I_WITH_DOT = 0x0130;
constexpr char32_t COMBINING_DOT_ABOVE = 0x0307;
constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t SMALL_FINAL_SIGMA = 0x03C2;

}  // namespace

std::string lower_case(std::string_view text) {
    // GLib's whole-string lowering (g_utf8_strdown) asks the process locale
    // and, under a Turkish one, lowers "I" to a dotless "ı", so "INSUFFICIENT"
    // would no longer contain "insufficient". Its per-character mapping reads
    // only the Unicode tables; the two full mappings that are not one
    // character to one are added here, the same in every locale.
    const std::u32string chars = decode_utf8(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == CAPITAL_I_WITH_DOT) {
            append_utf8(out, U'i');
            append_utf8(out, COMBINING_DOT_ABOVE);
        } else if (c == CAPITAL_SIGMA) {
            // The final form where no letter follows, as GLib's own lowering has it.
            const bool letter_follows = i + 1 < chars.size() && g_unichar_isalpha(chars[i + 1]);
            append_utf8(out, letter_follows ? SMALL_SIGMA : SMALL_FINAL_SIGMA);
        } else {
            append_utf8(out, g_unichar_tolower(c));
        }
    }
    return out;
}

}  // namespace orvane
