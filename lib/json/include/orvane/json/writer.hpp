#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane::json {

// Where the writer appends its bytes: std::string, orvane::SecretBuffer (for
// wallet plaintext: it wipes what it gives back when it grows) or anything
// else with append(const char*, size_t).
template <class S>
concept Sink = requires(S& sink, const char* data, std::size_t size) { sink.append(data, size); };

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

inline constexpr char hex_digits[] = "0123456789abcdef";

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

    void null() {
        separate();
        put("null");
    }
    void boolean(bool value) {
        separate();
        put(value ? std::string_view("true") : std::string_view("false"));
    }
    void u64(std::uint64_t value) {
        separate();
        put_number(value);
    }
    void i64(std::int64_t value) {
        separate();
        put_number(value);
    }
    // Shortest text that reads back as the same double; NaN and infinities,
    // which JSON cannot express, are written as null.
    void f64(double value) {
        separate();
        if (!std::isfinite(value)) {
            put("null");
            return;
        }
        char buffer[32];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        out_.append(buffer, static_cast<std::size_t>(end - buffer));
    }
    void string(std::string_view text) {
        separate();
        put_string(text);
    }
    // Bytes as a string of lower-case hexadecimal digits, first byte first,
    // or (reversed) last byte first, the display order of Bitcoin hashes.
    void hex(std::span<const std::uint8_t> bytes) {
        separate();
        put_hex(bytes, false);
    }
    void hex_reversed(std::span<const std::uint8_t> bytes) {
        separate();
        put_hex(bytes, true);
    }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    void key(std::string_view name) {
        separate();
        put_string(name);
        if (style_ == Style::indented) {
            put(": ");
        } else {
            put(":");
        }
        after_key_ = true;
    }

private:
    void put(std::string_view text) { out_.append(text.data(), text.size()); }

    template <class Int>
    void put_number(Int value) {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        out_.append(buffer, static_cast<std::size_t>(end - buffer));
    }

    void newline_indent(std::size_t depth) {
        static constexpr std::string_view spaces = "\n                                ";
        std::size_t width = depth * 2;
        put(spaces.substr(0, 1));
        while (width > 0) {
            std::size_t chunk = width < spaces.size() - 1 ? width : spaces.size() - 1;
            out_.append(spaces.data() + 1, chunk);
            width -= chunk;
        }
    }

    // Before every value or key: the comma and, when indented, the line break.
    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (depth_ == 0) return;
        if (!first_) put(",");
        first_ = false;
        if (style_ == Style::indented) newline_indent(depth_);
    }

    void open(char bracket) {
        separate();
        out_.append(&bracket, 1);
        ++depth_;
        first_ = true;
    }

    void close(char bracket) {
        --depth_;
        if (style_ == Style::indented && !first_) newline_indent(depth_);
        out_.append(&bracket, 1);
        first_ = false;
    }

    void put_string(std::string_view text) {
        put("\"");
        std::size_t run = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char escape = detail::escapes[static_cast<unsigned char>(text[i])];
            if (escape == 0) continue;
            if (i > run) out_.append(text.data() + run, i - run);
            if (escape == 'u') {
                auto c = static_cast<unsigned char>(text[i]);
                const char sequence[6] = {'\\', 'u', '0', '0', detail::hex_digits[c >> 4], detail::hex_digits[c & 0xF]};
                out_.append(sequence, 6);
            } else {
                const char sequence[2] = {'\\', escape};
                out_.append(sequence, 2);
            }
            run = i + 1;
        }
        if (text.size() > run) out_.append(text.data() + run, text.size() - run);
        put("\"");
    }

    void put_hex(std::span<const std::uint8_t> bytes, bool reversed) {
        char buffer[130];
        buffer[0] = '"';
        std::size_t used = 1;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::uint8_t b = reversed ? bytes[bytes.size() - 1 - i] : bytes[i];
            buffer[used++] = detail::hex_digits[b >> 4];
            buffer[used++] = detail::hex_digits[b & 0xF];
            if (used >= sizeof buffer - 1) {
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
