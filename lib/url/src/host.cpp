/*
 * Turns the host text of a URL into its serialised form or an error. parse_host sends bracketed
 * input to the IPv6 parser and serialiser, and the rest either to the opaque-host path, which
 * rejects forbidden characters and percent-encodes, or to the domain path. That path
 * percent-decodes, lower-cases ASCII, refuses non-ASCII and "xn--" labels, and rewrites hosts
 * whose last label is a number as dotted-decimal IPv4.
 */
#include "host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "orvane/hex.hpp"
#include "orvane/utf8.hpp"
#include "percent.hpp"

namespace orvane::url::detail {

namespace {

constexpr char IPV4_ERROR[] = "invalid IPv4 address";
constexpr char IPV6_ERROR[] = "invalid IPv6 address";

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// Checked on the percent-decoded domain, so "a%25b" fails through '%' and "a%20b" through the
// space.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Always yields at least one part, empty ones included: "" gives {""} and "a." gives {"a", ""}, so
// callers may use back() unchecked.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// One part of an IPv4 address: decimal, octal with a leading "0" or hexadecimal
// with "0x". Values are capped just above 2^32, which is enough to tell every
// out-of-range address apart without overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    // A bare "0x" leaves no digits and counts as 0, and a lone "0" stays decimal; "017" is octal
    // 15 and "0x1F" is 31.
    if (part.size() >= 2 && (part.starts_with("0x") || part.starts_with("0X"))) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part.front() == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    constexpr std::uint64_t CAP = (std::uint64_t{1} << 32) + 1;
    std::uint64_t value = 0;
    for (const char c : part) {
        // A digit not below the radix fails, so "09" is no number.
        const int digit = hex_digit_value(static_cast<unsigned char>(c));
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        // Clamping keeps value * radix far below 2^64, and CAP exceeds the largest limit
        // parse_ipv4 allows (2^32), so a clamped number always fails there.
        value = std::min(CAP, value * radix + static_cast<unsigned>(digit));
    }
    return value;
}

// Whether the host's last label is a number, which makes the whole host an
// IPv4 address (and "example.1" an invalid one rather than a domain).
bool ends_in_a_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_on_dots(domain);
    // One trailing dot is ignored, so "1.2.3.4." still ends in a number; for "" nothing is left.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Digits alone always count, so "09" sends the host to parse_ipv4, which refuses it as bad
    // octal; "example.0x10" also counts and fails there on "example".
    if (!last.empty() && std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; })) return true;
    return parse_ipv4_number(last).has_value();
}

[[nodiscard]] Result<std::uint32_t> parse_ipv4(std::string_view domain) {
    std::vector<std::string_view> parts = split_on_dots(domain);
    // As in ends_in_a_number, one trailing empty part is dropped.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail(IPV4_ERROR);
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const std::optional<std::uint64_t> number = parse_ipv4_number(part);
        if (!number) return fail(IPV4_ERROR);
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail(IPV4_ERROR);
    }
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail(IPV4_ERROR);
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

// Reads up to eight 16-bit pieces; at() yields END past the input, so lookahead never runs off the
// end. compress records the piece index where "::" stood.
[[nodiscard]] Result<Ipv6> parse_ipv6(std::u32string_view input) {
    Ipv6 address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : 0xFFFFFFFF; };
    constexpr char32_t END = 0xFFFFFFFF;

    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail(IPV6_ERROR);
        p += 2;
        compress = ++piece;
    }
    while (at(p) != END) {
        if (piece == 8) return fail(IPV6_ERROR);
        // This colon follows the one consumed after the previous piece, so it completes a "::"; a
        // second "::" fails.
        if (at(p) == ':') {
            if (compress) return fail(IPV6_ERROR);
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits; a fifth stays unread and fails below as an unexpected
        // character.
        while (length < 4 && hex_digit_value(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return fail(IPV6_ERROR);
            // The digits just read are re-read as decimal, and two pieces must remain for the four
            // bytes.
            p -= length;
            if (piece > 6) return fail(IPV6_ERROR);
            int numbers_seen = 0;
            while (at(p) != END) {
                if (numbers_seen > 0) {
                    if (at(p) != '.' || numbers_seen >= 4) return fail(IPV6_ERROR);
                    ++p;
                }
                if (!is_ascii_digit(at(p))) return fail(IPV6_ERROR);
                std::optional<unsigned> ipv4_piece;
                while (is_ascii_digit(at(p))) {
                    const unsigned digit = at(p) - '0';
                    if (!ipv4_piece) {
                        ipv4_piece = digit;
                    } else if (*ipv4_piece == 0) {
                        return fail(IPV6_ERROR);
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + digit;
                    }
                    if (*ipv4_piece > 255) return fail(IPV6_ERROR);
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail(IPV6_ERROR);
            break;
        }
        // A colon must be followed by more input, so "1:" fails; any other character after a piece
        // fails too.
        if (at(p) == ':') {
            ++p;
            if (at(p) == END) return fail(IPV6_ERROR);
        } else if (at(p) != END) {
            return fail(IPV6_ERROR);
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // Pieces written after "::" move to the end, last first. "1::2" leaves 1 at piece 0, compress
    // 2 and 2 at piece 2; one swap puts the 2 at piece 7.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail(IPV6_ERROR);
    }
    return address;
}

std::string serialize_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting best at 1 means only runs of two or more zeros compress, and the strict > keeps the
    // first of equal runs; {1,0,0,2,0,0,0,3} gives "1:0:0:2::3".
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end;
    }
    std::string out;
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before already wrote its ':', so only a run at index 0 needs both colons;
            // a run reaching the end leaves "1::".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 0xF;
            // Leading zero digits are dropped, but shift 0 always writes one digit, so a zero
            // piece gives "0".
            if (digit != 0 || started || shift == 0) {
                out.push_back(HEX_DIGITS[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

// Unlike domains, nothing is decoded: a forbidden code point fails and each other one goes through
// percent_encode with the C0-control set.
[[nodiscard]] Result<std::string> parse_opaque_host(std::u32string_view input) {
    std::string out;
    for (const char32_t c : input) {
        if (is_forbidden_host_code_point(c)) return fail("invalid host character");
        percent_encode(out, c, EncodeSet::C0Control);
    }
    return out;
}

[[nodiscard]] Result<std::string> parse_domain(std::u32string_view input) {
    std::string bytes;
    // The code points go back to UTF-8 so escapes decode as bytes; decode_utf8 then turns
    // ill-formed decoded bytes into U+FFFD, which the ASCII check refuses.
    for (const char32_t c : input) append_utf8(bytes, c);
    const std::u32string decoded = decode_utf8(percent_decode(bytes));
    std::string domain;
    for (const char32_t c : decoded) {
        // Mapping non-ASCII names through IDNA is out of our scope: payment
        // links never carry a domain, and a half-done mapping would be worse.
        if (c > 0x7F) return fail("internationalized domain names are not supported");
        domain.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
    }
    for (const std::string_view label : split_on_dots(domain)) {
        // Labels are already lower-cased here, so "XN--" is caught too.
        if (label.starts_with("xn--")) return fail("internationalized domain names are not supported");
    }
    for (const char c : domain) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return fail("invalid domain character");
    }
    if (ends_in_a_number(domain)) {
        Result<std::uint32_t> address = parse_ipv4(domain);
        if (!address) return fail(address.error());
        return serialize_ipv4(*address);
    }
    return domain;
}

}  // namespace

Result<std::string> parse_host(std::u32string_view input, bool opaque) {
    // Only a leading '[' selects IPv6; it needs a closing ']', and "[]" fails in parse_ipv6 with
    // no pieces read.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail(IPV6_ERROR);
        Result<Ipv6> address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail(address.error());
        return "[" + serialize_ipv6(*address) + "]";
    }
    return opaque ? parse_opaque_host(input) : parse_domain(input);
}

}  // namespace orvane::url::detail
