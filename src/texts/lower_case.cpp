#include "texts/lower_case.hpp"

#include <glib.h>

#include "orvane/utf8.hpp"

namespace orvane {
namespace {

void append_lowered(std::string& out, std::string_view piece) {
    if (piece.empty()) return;
    gchar* lowered = g_utf8_strdown(piece.data(), static_cast<gssize>(piece.size()));
    out.append(lowered);
    g_free(lowered);
}

}  // namespace

std::string lower_case(std::string_view text) {
    const std::string valid = utf8_lossy(text);
    // GLib stops at a NUL even when given a length, so each stretch between
    // NULs is lowered on its own.
    std::string out;
    out.reserve(valid.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = valid.find('\0', start);
        append_lowered(out, std::string_view(valid).substr(start, nul - start));
        if (nul == std::string::npos) break;
        out.push_back('\0');
        start = nul + 1;
    }
    return out;
}

}  // namespace orvane
