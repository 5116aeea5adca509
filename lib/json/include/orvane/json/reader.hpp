#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvane/error.hpp"
#include "orvane/secret.hpp"

namespace orvane::json {

// The JSON type of the value at the reader's cursor.
enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

// A JSON number as it was written. Integers that fit 64 bits keep their exact
// value; everything with a fraction or an exponent is a float; integers beyond
// 64 bits are `big` and only their text is kept (as a float they are exact
// enough, as an integer they are out of every range).
struct Number {
    enum class Form : std::uint8_t { unsigned_int, negative_int, big_int, floating };
    Form form = Form::unsigned_int;
    std::uint64_t magnitude = 0;  // unsigned_int and negative_int: the absolute value
    double floating = 0;          // floating: the value
    std::string_view text;        // the number as written (points into the input)
};

// The way a value is named in "invalid type: X" messages: `null`,
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"abc\"",
// `sequence`, `map`. A long number or string is shown by its first bytes
// (shorten_for_message), since the input may be hostile.
std::string describe(const Number& number);
std::string describe_string(std::string_view text);

// A pull reader over a byte span (the span must outlive the reader).
//
// Errors carry the reader's message followed by " at line L column C". The
// position names one byte of the input: line is 1 + the number of line feeds
// before that byte, column is its 1-based byte offset within its line (a line
// feed belongs to the line it ends). Which byte:
//   - a syntax error: the offending byte (the first one the grammar refuses);
//   - an error about a value that was read (its type, range or meaning, also
//     the errors record readers raise through error()/invalid_*()): the last
//     byte of that value; for a sequence or map of the wrong type, its
//     opening bracket;
//   - "duplicate field": the closing quote of the key;
//   - "missing field" and "invalid length" of a record: its closing bracket;
//   - an unexpected end of input: the last byte of the input (column 0 of
//     line 1 for an empty input).
// In other words, the position is that of the last byte the reader consumed
// or rejected.
//
// Nesting of arrays and objects is limited to 127 levels, the outermost value
// counting as the first; level 128 is refused with "recursion limit exceeded",
// also inside values that are skipped.
//
// The first error ends the reading: after it, the reader is not used again.
//
// Strings are checked to be valid UTF-8 and unescaped. A string_view returned
// by the reader points into the input when the string has no escapes, else
// into an internal buffer that is reused by the next string read. Keys use a
// separate buffer, so a key stays valid while a scalar value after it is read,
// but a key inside that value (an object) may replace it: parse or copy a key
// before reading its value. The internal buffers are secret buffers, because
// the reader also reads decrypted wallets.
class Reader {
public:
    static constexpr int depth_limit = 128;

    explicit Reader(std::span<const std::uint8_t> input);
    explicit Reader(std::string_view input);

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Skips whitespace and tells the type of the next value without reading it;
    // "EOF while parsing a value" / "expected value" when there is none.
    [[nodiscard]] Result<Kind> peek();

    // Scalars. `expected` is the text after "expected" in a type error; for
    // integers `range_expected` (default: the same) is used in the
    // "invalid value: integer `N`, expected ..." of an out-of-range number.
    [[nodiscard]] Result<void> read_null(std::string_view expected = "unit");
    [[nodiscard]] Result<bool> read_bool(std::string_view expected = "a boolean");
    [[nodiscard]] Result<std::uint32_t> read_u32(std::string_view expected = "u32",
                                                 std::string_view range_expected = {});
    [[nodiscard]] Result<std::uint64_t> read_u64(std::string_view expected = "u64",
                                                 std::string_view range_expected = {});
    [[nodiscard]] Result<std::int32_t> read_i32(std::string_view expected = "i32",
                                                std::string_view range_expected = {});
    [[nodiscard]] Result<std::int64_t> read_i64(std::string_view expected = "i64",
                                                std::string_view range_expected = {});
    [[nodiscard]] Result<double> read_f64(std::string_view expected = "f64");
    [[nodiscard]] Result<Number> read_number(std::string_view expected = "a number");
    [[nodiscard]] Result<std::string_view> read_string(std::string_view expected = "a string");

    // true (and the null consumed) when the next value is null; the way to
    // read an optional value.
    [[nodiscard]] Result<bool> read_if_null();

    // Reads and discards one whole value of any type, checking its syntax.
    [[nodiscard]] Result<void> skip_value();
    // The same, giving the value's text as it stands in the input (pointing
    // into it), for a value that can only be read once something after it
    // in the same object is known.
    [[nodiscard]] Result<std::string_view> read_raw_value();

    // Arrays: begin_array consumes "[" (or refuses another value with
    // "invalid type: X, expected <expected>"); next_element then says whether
    // another element follows (the caller reads it) or consumes the "]".
    [[nodiscard]] Result<void> begin_array(std::string_view expected = "a sequence");
    [[nodiscard]] Result<bool> next_element();

    // Objects: begin_object consumes "{"; next_key reads the next key (or
    // consumes the "}" and returns nothing). The ":" is consumed by whatever
    // reads the value, so an error about the key itself (see error()) points
    // at the key's closing quote.
    [[nodiscard]] Result<void> begin_object(std::string_view expected = "a map");
    [[nodiscard]] Result<std::optional<std::string_view>> next_key();
    // The same for maps whose keys are numbers in quotes ("12": ...).
    [[nodiscard]] Result<std::optional<std::uint32_t>> next_key_u32(std::string_view range_expected = "u32");

    // After the top value: only whitespace may follow ("trailing characters").
    [[nodiscard]] Result<void> finish();

    // Errors raised by record and value readers, positioned at the last byte
    // consumed (for a value just read: its last byte).
    Error error(std::string_view message) const;
    Error invalid_type(std::string_view found, std::string_view expected) const;
    Error invalid_value(std::string_view found, std::string_view expected) const;
    Error invalid_length(std::size_t length, std::string_view expected) const;
    // "invalid type: X, expected <expected>" for the value at the cursor,
    // which is read (a scalar) or just opened (array, map) to name it.
    Error unexpected_value(std::string_view expected);
    // An error positioned at the byte under the cursor (after whitespace):
    // how record readers refuse a surplus array element.
    Error error_at_next(std::string_view message);

    // Offset of the next unread byte; line and column of a position as the
    // error messages count them.
    std::size_t offset() const { return static_cast<std::size_t>(pos_ - begin_); }
    struct Position {
        std::size_t line;
        std::size_t column;
    };
    Position position_of(std::size_t consumed) const;

private:
    Error error_at(std::size_t consumed, std::string_view message) const;
    Error error_here(std::string_view message) const { return error_at(offset(), message); }
    Error error_peeked(std::string_view message) const;

    [[nodiscard]] Result<std::uint8_t> value_start();
    [[nodiscard]] Result<void> enter();  // the bracket is under the cursor
    [[nodiscard]] Result<bool> step_to_key();
    [[nodiscard]] Result<void> read_bool_or_null();
    void leave() {
        ++remaining_depth_;
        just_opened_ = false;
    }
    [[nodiscard]] Result<void> expect_literal(std::string_view rest);
    [[nodiscard]] Result<Number> lex_number();
    [[nodiscard]] Result<std::string_view> lex_string(SecretBuffer& scratch);
    [[nodiscard]] Result<void> lex_escape(SecretBuffer& scratch);
    [[nodiscard]] Result<std::uint16_t> lex_hex4();
    [[nodiscard]] Result<void> check_utf8_sequence();
    template <class T>
    [[nodiscard]] Result<T> read_unsigned(std::string_view expected, std::string_view range_expected,
                                          std::uint64_t max);
    template <class T>
    [[nodiscard]] Result<T> read_signed(std::string_view expected, std::string_view range_expected, std::int64_t min,
                                        std::int64_t max);

    const std::uint8_t* begin_;
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    int remaining_depth_ = depth_limit;
    bool just_opened_ = false;
    bool colon_pending_ = false;
    SecretBuffer scratch_;
    SecretBuffer key_scratch_;
};

}  // namespace orvane::json
