#include "secret_editing.hpp"

#include <cstring>

#include "orvane/utf8.hpp"

namespace orvane::gui {

void SecretEditing::serve(std::uint32_t id) {
    table_.wipe();
    owner_ = id;
}

void SecretEditing::forget() {
    table_.wipe();
    owner_ = 0;
}

std::optional<char32_t> SecretEditing::stand_in_for(char32_t real, std::span<const std::uint16_t> in_use) {
    if (auto stand_in = table_.stand_in_for(real)) return stand_in;
    table_.release_unused(in_use);
    return table_.stand_in_for(real);
}

void SecretEditing::push_typed(char32_t c) { typed_.append(&c, sizeof c); }

std::optional<char32_t> SecretEditing::take_typed() {
    // taken_ counts the characters already read. For example, 3 pushed is 12 bytes, and with
    // taken_ at 3 the check 16 > 12 holds, so nothing is returned.
    if ((taken_ + 1) * sizeof(char32_t) > typed_.size()) return std::nullopt;
    char32_t c = 0;
    // memcpy reads the character without depending on the buffer's alignment.
    std::memcpy(&c, typed_.data() + taken_ * sizeof c, sizeof c);
    ++taken_;
    return c;
}

void SecretEditing::clear_typed() {
    typed_.wipe();
    taken_ = 0;
}

bool prepare_secret_paste(std::string_view pasted, bool multiline, SecretEditing& editing,
                          std::span<const std::uint16_t> in_use, SecretBuffer& out) {
    if (!is_valid_utf8(pasted)) return false;
    if (!multiline) {
        // What a line-oriented program copies ends in a line break; the
        // text is what comes before it.
        if (pasted.ends_with('\n')) pasted.remove_suffix(1);
        // This also handles CRLF: "\r\n" drops both bytes, and a lone trailing "\r" is dropped
        // too.
        if (pasted.ends_with('\r')) pasted.remove_suffix(1);
        for (char c : pasted) {
            if (static_cast<unsigned char>(c) < 0x20) return false;
        }
    }
    for (std::size_t pos = 0; pos < pasted.size();) {
        const Utf8Unit unit = next_utf8_unit(pasted, pos);
        if (needs_stand_in(unit.code_point)) {
            auto stand_in = editing.stand_in_for(unit.code_point, in_use);
            // A full table refuses the whole paste; the caller must not use what is already in
            // `out`.
            if (!stand_in) return false;
            char bytes[4];
            out.append(bytes, encode_utf8(*stand_in, bytes));
        } else {
            out.append(pasted.substr(pos, unit.length));
        }
        pos += unit.length;
    }
    return true;
}

}  // namespace orvane::gui
