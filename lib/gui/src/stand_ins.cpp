#include "stand_ins.hpp"

#include <cstring>

#include "orvane/utf8.hpp"

namespace orvane::gui {

char32_t StandInTable::entry(std::size_t index) const {
    // Any index at or past end_ reads as free without touching entries_, which may not be
    // allocated yet.
    if (index >= end_) return 0;
    char32_t real = 0;
    std::memcpy(&real, entries_.data() + index * sizeof real, sizeof real);
    return real;
}

void StandInTable::set_entry(std::size_t index, char32_t real) {
    if (entries_.size() < STAND_IN_COUNT * sizeof real) entries_.resize(STAND_IN_COUNT * sizeof real);
    std::memcpy(entries_.data() + index * sizeof real, &real, sizeof real);
}

std::optional<char32_t> StandInTable::stand_in_for(char32_t real) {
    std::optional<std::size_t> free;
    for (std::size_t i = 0; i < end_; ++i) {
        const char32_t held = entry(i);
        if (held == real) return FIRST_STAND_IN + static_cast<char32_t>(i);
        if (held == 0 && !free) free = i;
    }
    if (!free) {
        if (end_ == STAND_IN_COUNT) return std::nullopt;
        // With no hole below end_, the table grows by one entry, until all 6400 are in use.
        free = end_++;
    }
    set_entry(*free, real);
    ++given_;
    return FIRST_STAND_IN + static_cast<char32_t>(*free);
}

std::optional<char32_t> StandInTable::real_of(char32_t stand_in) const {
    if (!is_stand_in(stand_in)) return std::nullopt;
    const char32_t real = entry(stand_in - FIRST_STAND_IN);
    if (real == 0) return std::nullopt;
    return real;
}

void StandInTable::release_unused(std::span<const std::uint16_t> in_use) {
    if (given_ == 0) return;
    // One bit per stand-in, on the stack: the text is read once.
    std::uint64_t seen[STAND_IN_COUNT / 64] = {};
    for (std::uint16_t c : in_use) {
        if (!is_stand_in(c)) continue;
        const std::size_t index = c - FIRST_STAND_IN;
        seen[index / 64] |= std::uint64_t{1} << (index % 64);
    }
    for (std::size_t i = 0; i < end_; ++i) {
        if (entry(i) == 0 || (seen[i / 64] >> (i % 64)) & 1) continue;
        set_entry(i, 0);
        --given_;
    }
    while (end_ > 0 && entry(end_ - 1) == 0) --end_;
}

void StandInTable::wipe() {
    entries_.wipe();
    given_ = 0;
    end_ = 0;
}

bool holds_characters_needing_stand_ins(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Unit unit = next_utf8_unit(text, pos);
        if (unit.valid && needs_stand_in(unit.code_point)) return true;
        pos += unit.length;
    }
    return false;
}

void to_real_text(std::string_view toolkit, const StandInTable& table, SecretBuffer& out, std::size_t limit) {
    for (std::size_t pos = 0; pos < toolkit.size();) {
        const Utf8Unit unit = next_utf8_unit(toolkit, pos);
        // A unit that is not valid UTF-8 is copied through byte for byte, as is any character with
        // no mapping.
        std::optional<char32_t> real = unit.valid ? table.real_of(unit.code_point) : std::nullopt;
        char bytes[4];
        const std::string_view piece =
            real ? std::string_view(bytes, encode_utf8(*real, bytes)) : toolkit.substr(pos, unit.length);
        // Stopping before a piece would cross the limit keeps the output cut on a character
        // boundary.
        if (out.size() + piece.size() > limit) break;
        out.append(piece);
        pos += unit.length;
    }
}

}  // namespace orvane::gui
