#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "orvane/gui/context.hpp"
#include "orvane/secret.hpp"

namespace orvane::test {

// Whether a fragment of `secret` (four characters already count), as UTF-8
// bytes or as 16-bit characters, appears anywhere in the block.
inline bool holds_fragment(const void* data, std::size_t bytes, std::string_view secret) {
    if (data == nullptr || bytes == 0) return false;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t start = 0; start + 4 <= secret.size(); ++start) {
        std::string_view part = secret.substr(start, 4);
        if (std::search(p, p + bytes, part.begin(), part.end()) != p + bytes) return true;
        std::u16string wide(part.begin(), part.end());
        const auto* w = reinterpret_cast<const unsigned char*>(wide.data());
        if (std::search(p, p + bytes, w, w + wide.size() * 2) != p + bytes) return true;
    }
    return false;
}

// Whether any buffer the toolkit keeps of a text under edit (its wide and
// UTF-8 copies, the initial text, the undo records, the typed characters not
// yet taken) holds a fragment of `secret`.
inline bool edit_state_holds(gui::Context& ctx, std::string_view secret) {
    ImGuiContext& g = *ctx.imgui();
    const ImGuiInputTextState& s = g.InputTextState;
    return holds_fragment(s.TextW.Data, s.TextW.Capacity * sizeof(ImWchar), secret) ||
           holds_fragment(s.TextA.Data, static_cast<std::size_t>(s.TextA.Capacity), secret) ||
           holds_fragment(s.InitialTextA.Data, static_cast<std::size_t>(s.InitialTextA.Capacity), secret) ||
           holds_fragment(&s.Stb, sizeof s.Stb, secret) ||
           holds_fragment(g.IO.InputQueueCharacters.Data, g.IO.InputQueueCharacters.Capacity * sizeof(ImWchar), secret);
}

// A wiped buffer: empty, and zeros over the whole capacity it still holds.
inline bool wiped(const SecretBuffer& buffer) {
    if (!buffer.empty()) return false;
    for (std::size_t i = 0; i < buffer.capacity(); ++i) {
        if (buffer.data()[i] != 0) return false;
    }
    return true;
}

}  // namespace orvane::test
