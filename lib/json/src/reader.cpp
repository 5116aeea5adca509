/*
 * Parses JSON from one borrowed byte range by pulling values on demand. The caller drives it in
 * document order: read_* or peek for each value, begin_array/next_element or begin_object/next_key
 * for containers, skip_value or read_raw_value to pass over a value, then finish. The cursor pos_
 * and the flags colon_pending_, just_opened_ and remaining_depth_ carry the state from one call to
 * the next. Strings come back as views into the input, or into a scratch buffer when they hold
 * escapes. Errors report a line and column by counting newlines in the bytes before the cursor.
 */
#include "orvane/json/reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "orvane/hex.hpp"
#include "orvane/shorten.hpp"
#include "orvane/utf8.hpp"

namespace orvane::json {
namespace {

constexpr bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Bytes that end the fast run of a string: the quote, the backslash, control
// characters and the start of every multi-byte UTF-8 sequence.
constexpr std::array<bool, 256> string_stops = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return table;
}();

// Whether any of eight bytes would stop the fast run (see string_stops).
// Exact for a word without such a byte; a word with one may also flag the
// bytes after it, which the byte-wise scan then looks at one by one.
bool word_has_stop(const std::uint8_t* at) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    auto has_zero = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
    const std::uint64_t control = (word - 0x20 * ones) & ~word & highs;  // below 0x20, or 0x80 and up
    // Quote and backslash are found by XOR: a byte equal to the target becomes zero, which
    // has_zero flags. A byte with its high bit set is flagged directly through word & highs.
    return ((word & highs) | control | has_zero(word ^ ('"' * ones)) | has_zero(word ^ ('\\' * ones))) != 0;
}

// Whether a float literal that from_chars found out of range is too large
// (rather than too small, which reads as zero): the decimal exponent of its
// first significant digit decides.
bool overflows(std::string_view text) {
    std::size_t i = text.front() == '-' ? 1 : 0;
    long long magnitude = 0;
    bool found = false;
    long long int_digits = 0;
    // Leading zeros are skipped, and int_digits counts only from the first nonzero digit, so
    // "00120" gives three digits and magnitude 2.
    for (; i < text.size() && is_digit(text[i]); ++i) {
        if (!found && text[i] != '0') {
            found = true;
            int_digits = 0;
        }
        if (found) ++int_digits;
    }
    if (found) magnitude = int_digits - 1;
    if (i < text.size() && text[i] == '.') {
        ++i;
        long long place = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            ++place;
            // The first nonzero digit at fraction place p stands for 10^-p. In "0.005", the 5 sits
            // at place 3, so the magnitude is -3.
            if (!found && text[i] != '0') {
                found = true;
                magnitude = -place;
            }
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        // The exponent is capped at 1'000'000'000 so that a long run of exponent digits cannot
        // overflow long long; only its sign against the magnitude matters.
        for (; i < text.size(); ++i) exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    // "1e400" gives 0 + 400 > 0, which is too large. "0.5e-400" gives -1 - 400, which is too small
    // and is read as zero by lex_number.
    return magnitude + exponent > 0;
}

std::string format_float(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // If to_chars fails, the text is left empty rather than holding an unfinished buffer.
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // Integral values get ".0" so a floating literal still reads as floating in messages: 1e0
    // becomes "1.0", while "1e+21" already has an 'e' and stays as it is.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// A floating number is named by its parsed value, an integer by its source text, so integers too
// large for 64 bits can still be shown.
std::string describe(const Number& number) {
    if (number.form == Number::Form::floating) return "floating point `" + format_float(number.floating) + "`";
    return "integer `" + shorten_for_message(number.text) + "`";
}

std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    for (char c : shorten_for_message(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += HEX_DIGITS[(c >> 4) & 0xF];
            out += HEX_DIGITS[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// The reader keeps only pointers into `input`, so the input must outlive the reader and every view
// it returns.
Reader::Reader(std::span<const std::uint8_t> input)
    : begin_(input.data()), pos_(input.data()), end_(input.data() + input.size()) {}

Reader::Reader(std::string_view input)
    : Reader(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())) {}

// ---- positions and errors ----

Reader::Position Reader::position_of(std::size_t consumed) const {
    if (consumed == 0) return {1, 0};
    const std::uint8_t* byte = begin_ + (consumed - 1);
    std::size_t line = 1;
    const std::uint8_t* line_start = begin_;
    for (const std::uint8_t* p = begin_; p < byte;) {
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(byte - p));
        if (lf == nullptr) break;
        ++line;
        p = static_cast<const std::uint8_t*>(lf) + 1;
        line_start = p;
    }
    return {line, static_cast<std::size_t>(byte - line_start) + 1};
}

Error Reader::error_at(std::size_t consumed, std::string_view message) const {
    // The message ends with " at line L column C", with both numbers counting from 1.
    Position at = position_of(consumed);
    std::string text(message);
    text += " at line ";
    text += std::to_string(at.line);
    text += " column ";
    text += std::to_string(at.column);
    return Error(std::move(text));
}

Error Reader::error_peeked(std::string_view message) const {
    // The byte under the cursor is counted as consumed, so the column points at the offending
    // byte; at the end of input the last byte is named.
    return error_at(pos_ < end_ ? offset() + 1 : offset(), message);
}

Error Reader::error(std::string_view message) const { return error_here(message); }

Error Reader::invalid_type(std::string_view found, std::string_view expected) const {
    return error_here("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}

Error Reader::invalid_value(std::string_view found, std::string_view expected) const {
    return error_here("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

Error Reader::invalid_length(std::size_t length, std::string_view expected) const {
    return error_here("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

// Whitespace is skipped first so the error names the next significant byte rather than a space.
Error Reader::error_at_next(std::string_view message) {
    while (pos_ < end_ && is_space(*pos_)) ++pos_;
    return error_peeked(message);
}

// Lexes just enough of the offending value to name it, for example "invalid type: integer `5`,
// expected a string". Only the opening bracket of a container is consumed. A malformed literal,
// string or number reports its own lexing error instead.
Error Reader::unexpected_value(std::string_view expected) {
    auto c = value_start();
    if (!c) return c.error();
    switch (*c) {
        case 'n': {
            ++pos_;
            if (auto ok = expect_literal("ull"); !ok) return ok.error();
            return invalid_type("null", expected);
        }
        case 't': {
            ++pos_;
            if (auto ok = expect_literal("rue"); !ok) return ok.error();
            return invalid_type("boolean `true`", expected);
        }
        case 'f': {
            ++pos_;
            if (auto ok = expect_literal("alse"); !ok) return ok.error();
            return invalid_type("boolean `false`", expected);
        }
        case '"': {
            auto text = lex_string(scratch_);
            if (!text) return text.error();
            return invalid_type(describe_string(*text), expected);
        }
        case '[': ++pos_; return invalid_type("sequence", expected);
        case '{': ++pos_; return invalid_type("map", expected);
        default:
            if (*c == '-' || is_digit(*c)) {
                auto number = lex_number();
                if (!number) return number.error();
                return invalid_type(describe(*number), expected);
            }
            return error_peeked("expected value");
    }
}

// ---- lexing ----

Result<std::uint8_t> Reader::value_start() {
    // next_key leaves colon_pending_ set, so the colon after a key is consumed here, before the
    // member's value; a missing colon is reported at the byte found in its place.
    if (colon_pending_) {
        while (pos_ < end_ && is_space(*pos_)) ++pos_;
        if (pos_ == end_) return fail(error_here("EOF while parsing an object"));
        if (*pos_ != ':') return fail(error_peeked("expected `:`"));
        ++pos_;
        colon_pending_ = false;
    }
    while (pos_ < end_ && is_space(*pos_)) ++pos_;
    if (pos_ == end_) return fail(error_here("EOF while parsing a value"));
    return *pos_;
}

Result<void> Reader::enter() {
    // The depth budget is spent on entry and fails once it reaches zero. just_opened_ tells
    // next_element and step_to_key that no comma is due before the first item.
    if (--remaining_depth_ == 0) return fail(error_peeked("recursion limit exceeded"));
    ++pos_;
    just_opened_ = true;
    return {};
}

// Matches the rest of a literal after its first byte: for "nul" followed by the end of input this
// reports EOF, and for "nulx" it reports "expected ident" at the x.
Result<void> Reader::expect_literal(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ == end_) return fail(error_here("EOF while parsing a value"));
        if (*pos_ != static_cast<std::uint8_t>(expected)) return fail(error_peeked("expected ident"));
        ++pos_;
    }
    return {};
}

Result<Number> Reader::lex_number() {
    const std::uint8_t* start = pos_;
    Number number;
    bool negative = false;
    if (*pos_ == '-') {
        negative = true;
        ++pos_;
        if (pos_ == end_) return fail(error_here("EOF while parsing a value"));
        if (!is_digit(*pos_)) return fail(error_peeked("invalid number"));
    }
    std::uint64_t magnitude = 0;
    bool too_big = false;
    // A leading zero must stand alone, so "0" and "0.5" are read while "01" is refused.
    if (*pos_ == '0') {
        ++pos_;
        if (pos_ < end_ && is_digit(*pos_)) return fail(error_peeked("invalid number"));
    } else {
        for (; pos_ < end_ && is_digit(*pos_); ++pos_) {
            auto digit = static_cast<std::uint64_t>(*pos_ - '0');
            // The check runs before the multiply, so overflow is flagged even though the wrapped
            // magnitude keeps accumulating. 18446744073709551615 fits, but one more digit sets
            // too_big.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) too_big = true;
            magnitude = magnitude * 10 + digit;
        }
    }
    bool floating = false;
    if (pos_ < end_ && *pos_ == '.') {
        floating = true;
        ++pos_;
        if (pos_ == end_) return fail(error_here("EOF while parsing a value"));
        if (!is_digit(*pos_)) return fail(error_peeked("invalid number"));
        while (pos_ < end_ && is_digit(*pos_)) ++pos_;
    }
    if (pos_ < end_ && (*pos_ == 'e' || *pos_ == 'E')) {
        floating = true;
        ++pos_;
        if (pos_ < end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
        if (pos_ == end_) return fail(error_here("EOF while parsing a value"));
        if (!is_digit(*pos_)) return fail(error_peeked("invalid number"));
        while (pos_ < end_ && is_digit(*pos_)) ++pos_;
    }
    number.text = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(pos_ - start));
    if (floating) {
        number.form = Number::Form::floating;
        auto [end, ec] = std::from_chars(number.text.data(), number.text.data() + number.text.size(), number.floating);
        // Only out-of-range results need deciding: overflow is an error, and underflow becomes a
        // zero with the literal's sign.
        if (ec == std::errc::result_out_of_range) {
            if (overflows(number.text)) return fail(error_here("number out of range"));
            number.floating = negative ? -0.0 : 0.0;
        }
        return number;
    }
    constexpr std::uint64_t i64_min_magnitude = std::uint64_t{1} << 63;
    // -9223372036854775808 (magnitude 2^63) is still a negative_int. One more, or any value past
    // 2^64-1, keeps only its text as big_int.
    if (too_big || (negative && magnitude > i64_min_magnitude)) {
        number.form = Number::Form::big_int;
    } else {
        number.form = negative ? Number::Form::negative_int : Number::Form::unsigned_int;
        number.magnitude = magnitude;
    }
    return number;
}

Result<std::uint16_t> Reader::lex_hex4() {
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ == end_) return fail(error_here("EOF while parsing a string"));
        const int digit = hex_digit_value(*pos_);
        if (digit < 0) return fail(error_peeked("invalid escape"));
        value = static_cast<std::uint16_t>(value << 4 | digit);
        ++pos_;
    }
    return value;
}

Result<void> Reader::lex_escape(SecretBuffer& scratch) {
    ++pos_;  // the backslash
    if (pos_ == end_) return fail(error_here("EOF while parsing a string"));
    std::uint8_t c = *pos_++;
    switch (c) {
        case '"':
        case '\\':
        case '/': scratch.push_back(c); return {};
        case 'b': scratch.push_back('\b'); return {};
        case 'f': scratch.push_back('\f'); return {};
        case 'n': scratch.push_back('\n'); return {};
        case 'r': scratch.push_back('\r'); return {};
        case 't': scratch.push_back('\t'); return {};
        case 'u': break;
        default: return fail(error_here("invalid escape"));
    }
    auto first = lex_hex4();
    if (!first) return fail(first.error());
    std::uint32_t cp = *first;
    // A low surrogate may only follow a high one, never start a pair.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error_here("lone leading surrogate in hex escape"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (pos_ == end_) return fail(error_here("EOF while parsing a string"));
        if (*pos_ != '\\') return fail(error_peeked("unexpected end of hex escape"));
        ++pos_;
        if (pos_ == end_) return fail(error_here("EOF while parsing a string"));
        if (*pos_ != 'u') return fail(error_peeked("unexpected end of hex escape"));
        ++pos_;
        auto second = lex_hex4();
        if (!second) return fail(second.error());
        if (*second < 0xDC00 || *second > 0xDFFF) return fail(error_here("lone leading surrogate in hex escape"));
        cp = 0x10000 + ((cp - 0xD800) << 10 | (*second - 0xDC00u));
    }
    char bytes[4];
    // The code point is stored as UTF-8, so the scratch text is always UTF-8 whatever the escapes
    // were.
    scratch.append(bytes, encode_utf8(cp, bytes));
    return {};
}

// Checks one multi-byte UTF-8 sequence at the cursor and steps over it. Only
// the shortest forms of scalar values are valid: overlong forms, surrogates
// and values above U+10FFFF are refused.
Result<void> Reader::check_utf8_sequence() {
    const std::string_view rest(reinterpret_cast<const char*>(pos_), static_cast<std::size_t>(end_ - pos_));
    const Utf8Unit unit = next_utf8_unit(rest, 0);
    if (unit.valid) {
        pos_ += unit.length;
        return {};
    }
    // The error names the byte that breaks the sequence: the first one when
    // it starts none, otherwise the one after the bytes that fit.
    if (utf8_sequence_length(*pos_) != 0) pos_ += unit.length;
    if (pos_ == end_) return fail(error_here("EOF while parsing a string"));
    return fail(error_peeked("invalid unicode code point"));
}

Result<std::string_view> Reader::lex_string(SecretBuffer& scratch) {
    ++pos_;  // the opening quote
    // `run` marks the start of bytes not yet copied into scratch; after each escape it moves past
    // that escape.
    const std::uint8_t* run = pos_;
    bool unescaped = false;
    for (;;) {
        // Most of a wallet file's text is long runs of hexadecimal digits.
        while (end_ - pos_ >= 8 && !word_has_stop(pos_)) pos_ += 8;
        while (pos_ < end_ && !string_stops[*pos_]) ++pos_;
        if (pos_ == end_) return fail(error_here("EOF while parsing a string"));
        std::uint8_t c = *pos_;
        if (c == '"') {
            std::string_view text;
            // Without escapes the result is a view straight into the input, and no copy is made.
            if (!unescaped) {
                text = std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(pos_ - run));
            } else {
                // With escapes, the result points into `scratch` and stays valid only until that
                // buffer is next written. This is why keys use key_scratch_ while values use
                // scratch_.
                scratch.append(run, static_cast<std::size_t>(pos_ - run));
                text = scratch.view();
            }
            ++pos_;
            return text;
        }
        if (c == '\\') {
            if (!unescaped) {
                // Scratch is cleared only on the first escape, dropping text from an earlier
                // string while keeping its storage.
                scratch.resize(0);
                unescaped = true;
            }
            scratch.append(run, static_cast<std::size_t>(pos_ - run));
            if (auto ok = lex_escape(scratch); !ok) return fail(ok.error());
            run = pos_;
        } else if (c < 0x20) {
            // Raw control bytes must be escaped in JSON strings; anything else that stops the fast
            // run is a multi-byte UTF-8 sequence and is checked here.
            return fail(error_peeked("control character (\\u0000-\\u001F) found while parsing a string"));
        } else if (auto ok = check_utf8_sequence(); !ok) {
            return fail(ok.error());
        }
    }
}

// ---- values ----

Result<Kind> Reader::peek() {
    // Nothing of the value is consumed, though a pending colon and whitespace are, so the read
    // call that follows starts on the value itself.
    auto c = value_start();
    if (!c) return fail(c.error());
    switch (*c) {
        case 'n': return Kind::null;
        case 't':
        case 'f': return Kind::boolean;
        case '"': return Kind::string;
        case '[': return Kind::array;
        case '{': return Kind::object;
        default:
            if (*c == '-' || is_digit(*c)) return Kind::number;
            return fail(error_peeked("expected value"));
    }
}

Result<void> Reader::read_null(std::string_view expected) {
    auto c = value_start();
    if (!c) return fail(c.error());
    if (*c != 'n') return fail(unexpected_value(expected));
    ++pos_;
    return expect_literal("ull");
}

// On anything but null the cursor stays on the value, so the caller can read it with another
// read_* call.
Result<bool> Reader::read_if_null() {
    auto c = value_start();
    if (!c) return fail(c.error());
    if (*c != 'n') return false;
    ++pos_;
    if (auto ok = expect_literal("ull"); !ok) return fail(ok.error());
    return true;
}

Result<bool> Reader::read_bool(std::string_view expected) {
    auto c = value_start();
    if (!c) return fail(c.error());
    if (*c == 't') {
        ++pos_;
        if (auto ok = expect_literal("rue"); !ok) return fail(ok.error());
        return true;
    }
    if (*c == 'f') {
        ++pos_;
        if (auto ok = expect_literal("alse"); !ok) return fail(ok.error());
        return false;
    }
    return fail(unexpected_value(expected));
}

Result<Number> Reader::read_number(std::string_view expected) {
    auto c = value_start();
    if (!c) return fail(c.error());
    // Only the first byte is checked here; lex_number validates the rest.
    if (*c != '-' && !is_digit(*c)) return fail(unexpected_value(expected));
    return lex_number();
}

template <class T>
[[nodiscard]] Result<T> Reader::read_unsigned(std::string_view expected, std::string_view range_expected,
                                              std::uint64_t max) {
    auto number = read_number(expected);
    if (!number) return fail(number.error());
    // An empty range_expected means the range error uses the same wording as the type error.
    if (range_expected.empty()) range_expected = expected;
    switch (number->form) {
        case Number::Form::unsigned_int:
            if (number->magnitude > max) break;
            return static_cast<T>(number->magnitude);
        case Number::Form::negative_int:
            // "-0" is taken as 0, while any other negative number is out of range.
            if (number->magnitude != 0) break;
            return T{0};
        case Number::Form::big_int: break;
        case Number::Form::floating: return fail(invalid_type(describe(*number), expected));
    }
    // Big integers and out-of-range values reach this point: read_u32 on 4294967296 reports
    // "invalid value: integer `4294967296`, expected ...".
    return fail(invalid_value(describe(*number), range_expected));
}

template <class T>
[[nodiscard]] Result<T> Reader::read_signed(std::string_view expected, std::string_view range_expected,
                                            std::int64_t min, std::int64_t max) {
    auto number = read_number(expected);
    if (!number) return fail(number.error());
    if (range_expected.empty()) range_expected = expected;
    switch (number->form) {
        case Number::Form::unsigned_int:
            if (number->magnitude > static_cast<std::uint64_t>(max)) break;
            return static_cast<T>(number->magnitude);
        case Number::Form::negative_int:
            // -magnitude >= min, computed without overflowing for i64's minimum.
            if (number->magnitude > static_cast<std::uint64_t>(-(min + 1)) + 1) break;
            // The subtraction wraps in uint64; casting to int64 yields the negative value, so
            // magnitude 2^63 becomes i64's minimum.
            return static_cast<T>(static_cast<std::int64_t>(0 - number->magnitude));
        case Number::Form::big_int: break;
        case Number::Form::floating: return fail(invalid_type(describe(*number), expected));
    }
    return fail(invalid_value(describe(*number), range_expected));
}

Result<std::uint32_t> Reader::read_u32(std::string_view expected, std::string_view range_expected) {
    return read_unsigned<std::uint32_t>(expected, range_expected, std::numeric_limits<std::uint32_t>::max());
}

Result<std::uint64_t> Reader::read_u64(std::string_view expected, std::string_view range_expected) {
    return read_unsigned<std::uint64_t>(expected, range_expected, std::numeric_limits<std::uint64_t>::max());
}

Result<std::int32_t> Reader::read_i32(std::string_view expected, std::string_view range_expected) {
    return read_signed<std::int32_t>(expected, range_expected, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
}

Result<std::int64_t> Reader::read_i64(std::string_view expected, std::string_view range_expected) {
    return read_signed<std::int64_t>(expected, range_expected, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max());
}

Result<double> Reader::read_f64(std::string_view expected) {
    auto number = read_number(expected);
    if (!number) return fail(number.error());
    switch (number->form) {
        case Number::Form::unsigned_int: return static_cast<double>(number->magnitude);
        // "-0" reads as -0.0 here.
        case Number::Form::negative_int: return -static_cast<double>(number->magnitude);
        case Number::Form::floating: return number->floating;
        case Number::Form::big_int: break;
    }
    // Integers beyond 64 bits are converted from their text: "18446744073709551616" becomes about
    // 1.8446744073709552e19.
    double value = 0;
    auto [end, ec] = std::from_chars(number->text.data(), number->text.data() + number->text.size(), value);
    if (ec != std::errc()) return fail(error_here("number out of range"));
    return value;
}

Result<std::string_view> Reader::read_string(std::string_view expected) {
    auto c = value_start();
    if (!c) return fail(c.error());
    if (*c != '"') return fail(unexpected_value(expected));
    return lex_string(scratch_);
}

// ---- containers ----

Result<void> Reader::begin_array(std::string_view expected) {
    auto c = value_start();
    if (!c) return fail(c.error());
    if (*c != '[') return fail(unexpected_value(expected));
    return enter();
}

// Call this before each element: true leaves the cursor on the next element, false consumes the
// closing bracket. "[1,]" is refused as a trailing comma.
Result<bool> Reader::next_element() {
    while (pos_ < end_ && is_space(*pos_)) ++pos_;
    if (pos_ == end_) return fail(error_here("EOF while parsing a list"));
    if (just_opened_) {
        just_opened_ = false;
        if (*pos_ != ']') return true;
    } else if (*pos_ == ',') {
        ++pos_;
        while (pos_ < end_ && is_space(*pos_)) ++pos_;
        if (pos_ == end_) return fail(error_here("EOF while parsing a value"));
        if (*pos_ == ']') return fail(error_peeked("trailing comma"));
        return true;
    } else if (*pos_ != ']') {
        return fail(error_peeked("expected `,` or `]`"));
    }
    ++pos_;
    leave();
    return false;
}

Result<void> Reader::begin_object(std::string_view expected) {
    auto c = value_start();
    if (!c) return fail(c.error());
    if (*c != '{') return fail(unexpected_value(expected));
    return enter();
}

// Steps to the next key of the open object: true with the cursor on its
// opening quote, false with the closing brace consumed.
Result<bool> Reader::step_to_key() {
    while (pos_ < end_ && is_space(*pos_)) ++pos_;
    if (pos_ == end_) return fail(error_here("EOF while parsing an object"));
    // In an empty object the brace falls through to be consumed below.
    if (just_opened_) {
        just_opened_ = false;
        if (*pos_ == '"') return true;
        if (*pos_ != '}') return fail(error_peeked("key must be a string"));
    } else if (*pos_ == ',') {
        ++pos_;
        while (pos_ < end_ && is_space(*pos_)) ++pos_;
        if (pos_ == end_) return fail(error_here("EOF while parsing a value"));
        if (*pos_ == '}') return fail(error_peeked("trailing comma"));
        if (*pos_ != '"') return fail(error_peeked("key must be a string"));
        return true;
    } else if (*pos_ != '}') {
        return fail(error_peeked("expected `,` or `}`"));
    }
    ++pos_;
    leave();
    return false;
}

Result<std::optional<std::string_view>> Reader::next_key() {
    auto more = step_to_key();
    if (!more) return fail(more.error());
    if (!*more) return std::nullopt;
    // Keys use their own scratch buffer, so an escaped key stays readable while a string value is
    // being read.
    auto key = lex_string(key_scratch_);
    if (!key) return fail(key.error());
    colon_pending_ = true;
    return *key;
}

Result<std::optional<std::uint32_t>> Reader::next_key_u32(std::string_view range_expected) {
    auto more = step_to_key();
    if (!more) return fail(more.error());
    if (!*more) return std::nullopt;
    // The key is parsed as a number straight from the input, so escapes inside it are not
    // accepted.
    ++pos_;  // the opening quote
    if (pos_ == end_ || (*pos_ != '-' && !is_digit(*pos_))) {
        return fail(error_peeked("expected key to be a number in quotes"));
    }
    auto number = lex_number();
    if (!number) return fail(number.error());
    if (number->form == Number::Form::floating) return fail(invalid_type(describe(*number), range_expected));
    // "-0" is accepted as key 0, while "07" fails in lex_number and "7x" fails at the
    // closing-quote check below.
    bool negative_zero = number->form == Number::Form::negative_int && number->magnitude == 0;
    if (!negative_zero &&
        (number->form != Number::Form::unsigned_int || number->magnitude > std::numeric_limits<std::uint32_t>::max())) {
        return fail(invalid_value(describe(*number), range_expected));
    }
    if (pos_ == end_ || *pos_ != '"') return fail(error_peeked("expected `\"`"));
    ++pos_;
    colon_pending_ = true;
    return static_cast<std::uint32_t>(number->magnitude);
}

Result<std::string_view> Reader::read_raw_value() {
    // peek consumes any pending colon and whitespace, so the offset taken next is the value's
    // first byte and the slice holds the value's exact text.
    if (auto kind = peek(); !kind) return fail(kind.error());
    const std::size_t start = offset();
    if (auto ok = skip_value(); !ok) return fail(ok.error());
    return std::string_view(reinterpret_cast<const char*>(begin_) + start, offset() - start);
}

Result<void> Reader::skip_value() {
    // Iterative, so that hostile nesting costs no stack; the depth budget is
    // the same as for values that are read.
    std::array<bool, depth_limit> in_object{};
    // in_object records, for each open container, whether it is an object, so the loop knows
    // whether to ask next_key or next_element.
    int level = 0;
    for (;;) {
        auto c = value_start();
        if (!c) return fail(c.error());
        switch (*c) {
            case '[':
            case '{':
                if (auto ok = enter(); !ok) return ok;
                // enter has already checked the depth budget, so `level` stays below depth_limit.
                in_object[static_cast<std::size_t>(level++)] = *c == '{';
                break;
            case '"':
                if (auto text = lex_string(scratch_); !text) return fail(text.error());
                break;
            case 'n':
            case 't':
            case 'f':
                if (auto ok = read_bool_or_null(); !ok) return ok;
                break;
            default:
                if (*c != '-' && !is_digit(*c)) return fail(error_peeked("expected value"));
                if (auto number = lex_number(); !number) return fail(number.error());
                break;
        }
        // After a value, closed containers are popped until one has another item or the outermost
        // value is done. In an object, next_key leaves the colon for value_start to consume.
        for (;;) {
            if (level == 0) return {};
            if (in_object[static_cast<std::size_t>(level - 1)]) {
                auto key = next_key();
                if (!key) return fail(key.error());
                if (*key) break;
            } else {
                auto more = next_element();
                if (!more) return fail(more.error());
                if (*more) break;
            }
            --level;
        }
    }
}

Result<void> Reader::read_bool_or_null() {
    // The cursor must be on n, t or f, and that byte chooses which rest of literal is expected.
    std::uint8_t c = *pos_++;
    return expect_literal(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
}

// Call after the top-level value: only whitespace may remain, so "1 2" fails at the 2.
Result<void> Reader::finish() {
    while (pos_ < end_ && is_space(*pos_)) ++pos_;
    if (pos_ != end_) return fail(error_peeked("trailing characters"));
    return {};
}

}  // namespace orvane::json
