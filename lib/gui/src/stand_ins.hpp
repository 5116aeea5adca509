#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "orvane/secret.hpp"

namespace orvane::gui {

// The toolkit's text edit holds 16-bit characters: a character above U+FFFF
// becomes U+FFFD in it, and a typed character of the private use area is
// dropped. A secret field must keep what the user typed or pasted byte for
// byte, so in the text the toolkit edits, each such character is stood in
// for by a character of the private use area, which the toolkit holds like
// any other once it is past its keyboard filter. A table per field (in
// secret memory) maps the stand-ins back, and the buffer the field is bound
// to always holds the real text.
inline constexpr char32_t FIRST_STAND_IN = 0xE000;
inline constexpr char32_t LAST_STAND_IN = 0xF8FF;
inline constexpr std::size_t STAND_IN_COUNT = LAST_STAND_IN - FIRST_STAND_IN + 1;

// What goes into the toolkit's queue of typed characters for a typed
// character that needs a stand-in: the toolkit's filter lets it through,
// and the field's filter then swaps it for the stand-in of the character it
// was typed for. It is itself a character that needs a stand-in, so that
// the text under edit never holds it.
inline constexpr char32_t TYPED_STAND_IN_MARK = 0xFFFC;

constexpr bool is_stand_in(char32_t c) { return c >= FIRST_STAND_IN && c <= LAST_STAND_IN; }

// Whether a secret field keeps `c` through a stand-in: above U+FFFF, of the
// private use area (a stand-in's place), or the mark.
constexpr bool needs_stand_in(char32_t c) { return c > 0xFFFF || is_stand_in(c) || c == TYPED_STAND_IN_MARK; }

// Which character each stand-in stands for, for the one field under edit.
// Every character that needs one gets one stand-in, the same each time.
class StandInTable {
public:
    // The stand-in for `real`: the one it has, else a free one; none when
    // every stand-in is given out.
    std::optional<char32_t> stand_in_for(char32_t real);
    // What a stand-in stands for; none for one not given out.
    std::optional<char32_t> real_of(char32_t stand_in) const;
    // Takes back every stand-in that `in_use` (the text under edit, as the
    // toolkit's 16-bit characters) no longer holds.
    void release_unused(std::span<const std::uint16_t> in_use);
    bool empty() const { return given_ == 0; }
    // Zeros the whole table; every stand-in is free again.
    void wipe();

private:
    char32_t entry(std::size_t index) const;
    void set_entry(std::size_t index, char32_t real);

    // One char32_t per stand-in, 0 while free; allocated at first use.
    SecretBuffer entries_;
    std::size_t given_ = 0;
    std::size_t end_ = 0;  // no entry at or past this index is given out
};

// The toolkit's text as the user's: each stand-in replaced by what it stands
// for, appended to `out`, at most `limit` bytes (cut before a character).
void to_real_text(std::string_view toolkit, const StandInTable& table, SecretBuffer& out, std::size_t limit);

// Whether `text` holds a character that needs a stand-in.
bool holds_characters_needing_stand_ins(std::string_view text);

}  // namespace orvane::gui
