#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "orvane/secret.hpp"
#include "stand_ins.hpp"

namespace orvane::gui {

// What the context keeps for the secret field under edit, so that its text
// reaches the toolkit's 16-bit edit and comes back byte for byte (see
// stand_ins.hpp): the field's stand-in table, and the characters typed this
// frame that went into the toolkit's queue as the mark, in the order typed.
class SecretEditing {
public:
    // The field the table serves (its toolkit id), 0 for none.
    std::uint32_t owner() const { return owner_; }
    // Starts serving `id` with an empty table.
    void serve(std::uint32_t id);
    // Serves no field any more; the table is wiped.
    void forget();

    StandInTable& table() { return table_; }
    const StandInTable& table() const { return table_; }
    // The stand-in for `real`, taking back those `in_use` (the text under
    // edit) no longer holds when every one is given out; none when even
    // then none is free.
    std::optional<char32_t> stand_in_for(char32_t real, std::span<const std::uint16_t> in_use);

    // A typed character that went into the toolkit's queue as the mark.
    void push_typed(char32_t c);
    // The next of them, in the order typed; none when all are taken.
    std::optional<char32_t> take_typed();
    // Drops (zeros) those the frame did not take.
    void clear_typed();

private:
    std::uint32_t owner_ = 0;
    StandInTable table_;
    SecretBuffer typed_;  // char32_t each
    std::size_t taken_ = 0;
};

// A paste into a secret field as the toolkit is to take it, into `out`: the
// clipboard's text `pasted` with its stand-ins put in. Refused (false, `out`
// to be wiped) when it is not well-formed UTF-8, when a single-line field
// would drop a control character of it (a line break that ends it is not
// part of it, and is dropped, as a single-line field always has), or when
// the field has no stand-in left for one of its characters.
[[nodiscard]] bool prepare_secret_paste(std::string_view pasted, bool multiline, SecretEditing& editing,
                                        std::span<const std::uint16_t> in_use, SecretBuffer& out);

}  // namespace orvane::gui
