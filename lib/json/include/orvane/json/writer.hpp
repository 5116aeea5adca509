#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "orvane/hex.hpp"

namespace orvane::json {

// Where the writer appends its bytes: std::string, orvane::SecretBuffer (for
// wallet plaintext: it wipes what it gives back when it grows) or anything
// else with append(const char*, size_t).
template <class S>
concept Sink = requires(S& sink, const char* data, std::size_t size) {
    sink.append(data, size);
};

enum class Style : std::uint8_t {
    compact,  // no whitespace at all
    indented  // two spaces a level, "key": value, like common pretty printers
};

namespace detail {

// 0: written as is; 'u': \u00XX; otherwise the letter after the backslash.
inline constexpr std::array<char, 256> escapes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

}  // namespace detail

// Streams JSON into a sink. Separators are written automatically: call the
// value functions in document order, key() before each member's value.
//
//     std::string out;
//     json::Writer w(out);
//     w.begin_object();
//     w.key("gap");
//     w.u64(50);
//     w.end_object();   // out == R"({"gap":50})"
//
// Strings must be UTF-8; they are written with the standard escapes (quote,
// backslash, \b \f \n \r \t, other control characters as \u00XX) and every
// other byte unchanged. Numbers are written in decimal.
template <Sink S>
class Writer {
public:
    explicit Writer(S& out, Style style = Style::compact) : out_(out), style_(style) {}

    void null() { token("null"); }
    void boolean(bool value) { token(value ? std::string_view("true") : std::string_view("false")); }
    void u64(std::uint64_t value) { number(value); }
    void i64(std::int64_t value) { number(value); }
    // Shortest text that reads back as the same double; NaN and infinities,
    // which JSON cannot express, are written as null.
    void f64(double value) {
        if (!std::isfinite(value)) {
            null();
            return;
        }
        char buffer[40];
        std::size_t used = separator(buffer);
        used = static_cast<std::size_t>(std::to_chars(buffer + used, buffer + sizeof buffer, value).ptr - buffer);
        out_.append(buffer, used);
    }
    // The text goes from the caller's memory straight into the sink (it may
    // be a secret: no copy of it is made on the way).
    void string(std::string_view text) {
        char prefix[2];
        std::size_t used = separator(prefix);
        prefix[used++] = '"';
        out_.append(prefix, used);
        put_escaped(text);
        out_.append("\"", 1);
    }
    // Bytes as a string of lower-case hexadecimal digits, first byte first,
    // or (reversed) last byte first, the display order of Bitcoin hashes.
    void hex(std::span<const std::uint8_t> bytes) { put_hex(bytes, HexOrder::first_byte_first); }
    void hex_reversed(std::span<const std::uint8_t> bytes) { put_hex(bytes, HexOrder::last_byte_first); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    void key(std::string_view name) {
        // Keys are field names, ids and numbers: short and without escapes,
        // so they usually go out in one append with their separators.
        char buffer[112];
        if (name.size() <= 96 && !needs_escape(name)) {
            std::size_t used = separator(buffer);
            buffer[used++] = '"';
            std::memcpy(buffer + used, name.data(), name.size());
            used += name.size();
            buffer[used++] = '"';
            buffer[used++] = ':';
            if (style_ == Style::indented) buffer[used++] = ' ';
            out_.append(buffer, used);
        } else {
            string(name);
            out_.append(": ", style_ == Style::indented ? 2 : 1);
        }
        after_key_ = true;
    }

private:
    static bool needs_escape(std::string_view text) {
        for (char c : text) {
            if (detail::escapes[static_cast<unsigned char>(c)] != 0) return true;
        }
        return false;
    }

    // Writes the separator due before the next value or key into `out` (at
    // most one comma) and returns its length; the line break and indentation
    // of the indented form go to the sink directly.
    std::size_t separator(char* out) {
        if (after_key_) {
            after_key_ = false;
            return 0;
        }
        if (depth_ == 0) return 0;
        bool comma = !first_;
        first_ = false;
        if (style_ == Style::compact) {
            if (!comma) return 0;
            out[0] = ',';
            return 1;
        }
        if (comma) out_.append(",", 1);
        newline_indent(depth_);
        return 0;
    }

    void token(std::string_view text) {
        char buffer[8];
        std::size_t used = separator(buffer);
        std::memcpy(buffer + used, text.data(), text.size());
        out_.append(buffer, used + text.size());
    }

    template <class Int>
    void number(Int value) {
        char buffer[32];
        std::size_t used = separator(buffer);
        used = static_cast<std::size_t>(std::to_chars(buffer + used, buffer + sizeof buffer, value).ptr - buffer);
        out_.append(buffer, used);
    }

    void newline_indent(std::size_t depth) {
        static constexpr std::string_view spaces = "\n                                ";
        std::size_t width = depth * 2;
        out_.append(spaces.data(), 1);
        while (width > 0) {
            std::size_t chunk = width < spaces.size() - 1 ? width : spaces.size() - 1;
            out_.append(spaces.data() + 1, chunk);
            width -= chunk;
        }
    }

    void open(char bracket) {
        char buffer[2];
        std::size_t used = separator(buffer);
        buffer[used++] = bracket;
        out_.append(buffer, used);
        ++depth_;
        first_ = true;
    }

    void close(char bracket) {
        --depth_;
        if (style_ == Style::indented && !first_) newline_indent(depth_);
        out_.append(&bracket, 1);
        first_ = false;
    }

    void put_escaped(std::string_view text) {
        std::size_t run = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char escape = detail::escapes[static_cast<unsigned char>(text[i])];
            if (escape == 0) continue;
            if (i > run) out_.append(text.data() + run, i - run);
            if (escape == 'u') {
                auto c = static_cast<unsigned char>(text[i]);
                const char sequence[6] = {'\\', 'u', '0', '0', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 0xF]};
                out_.append(sequence, 6);
            } else {
                const char sequence[2] = {'\\', escape};
                out_.append(sequence, 2);
            }
            run = i + 1;
        }
        if (text.size() > run) out_.append(text.data() + run, text.size() - run);
    }

    void put_hex(std::span<const std::uint8_t> bytes, HexOrder order) {
        // Up to 64 bytes a chunk: a hash goes out with its quotes and
        // separator in one append.
        char buffer[132];
        std::size_t used = separator(buffer);
        buffer[used++] = '"';
        while (!bytes.empty()) {
            const std::size_t room = (sizeof buffer - 1 - used) / 2;
            const std::size_t take = bytes.size() < room ? bytes.size() : room;
            const bool forward = order == HexOrder::first_byte_first;
            write_hex(forward ? bytes.first(take) : bytes.last(take), buffer + used, order);
            used += 2 * take;
            bytes = forward ? bytes.subspan(take) : bytes.first(bytes.size() - take);
            if (!bytes.empty()) {
                out_.append(buffer, used);
                used = 0;
            }
        }
        buffer[used++] = '"';
        out_.append(buffer, used);
    }

    S& out_;
    Style style_;
    std::size_t depth_ = 0;
    bool first_ = true;
    bool after_key_ = false;
};

}  // namespace orvane::json
