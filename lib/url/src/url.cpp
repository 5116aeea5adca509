/*
 * Parses a URL text, with no base, into a Url and serialises a Url back into text. The bytes are
 * decoded, surrounding controls and spaces are trimmed, and then a Parser walks the code points
 * through a state machine from scheme to fragment. Each step consumes one code point, may switch
 * state, and may move the pointer back so that the next state reads the same code point again. The
 * authority is first gathered whole to split off the credentials at its last "@", and then re-read
 * as the host. Components are percent-encoded as they are read, so href only joins them.
 */
#include "orvane/url/url.hpp"

#include <cstddef>

#include "host.hpp"
#include "orvane/utf8.hpp"
#include "percent.hpp"

namespace orvane::url {

namespace {

using detail::EncodeSet;
using detail::percent_encode;

// at() returns this for any position outside the input, -1 included, so every state is stepped
// once with END after the text and can finish what it holds.
constexpr char32_t END = 0xFFFFFFFF;  // past the last code point

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
char to_lower(char32_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Only a is lower-cased, and b is compared as given, so callers must pass b in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// Segments arrive already encoded, and "." is never in the path set, so a typed "%2E" stays as
// written and is matched here case-insensitively.
bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
           equals_ignoring_case(segment, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go anywhere.
std::u32string preprocess(std::string_view bytes) {
    const std::u32string decoded = decode_utf8(bytes);
    std::size_t begin = 0;
    std::size_t end = decoded.size();
    while (begin < end && decoded[begin] <= 0x20) ++begin;
    while (end > begin && decoded[end - 1] <= 0x20) --end;
    std::u32string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = decoded[i];
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

// Each state names what the next code point may be. States that hand a code point on step the
// pointer back, so that the next state reads it too.
enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

class Parser {
public:
    explicit Parser(std::u32string input) : input_(std::move(input)) {}

    [[nodiscard]] Result<Url> run();

private:
    char32_t at(std::ptrdiff_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < input_.size() ? input_[static_cast<std::size_t>(i)] : END;
    }
    // The code point after the current one ("remaining starts with").
    char32_t next() const { return at(pointer_ + 1); }
    // Valid only while the path holds the segment list, which is the case in every state except
    // OpaquePath.
    std::vector<std::string>& segments() { return std::get<std::vector<std::string>>(url_.path); }

    [[nodiscard]] Result<void> step(char32_t c);
    [[nodiscard]] Result<void> authority(char32_t c);
    [[nodiscard]] Result<void> host(char32_t c);
    [[nodiscard]] Result<void> port(char32_t c);
    void path(char32_t c);

    std::u32string input_;
    // Signed, because states step back by one, and Authority by its buffer's length plus one,
    // before the loop advances the pointer.
    std::ptrdiff_t pointer_ = 0;
    State state_ = State::SchemeStart;
    Url url_;
    std::u32string buffer_;  // scheme, authority, host and port text
    std::string segment_;    // the path segment being read, encoded
    // Set at the first "@" of the authority. Any later "@" then belongs to the credentials, and an
    // empty host after an "@" is refused.
    bool at_sign_seen_ = false;
    // While set, a ":" belongs to an IPv6 literal rather than starting the port.
    bool inside_brackets_ = false;
    // Set at the first ":" of the credentials. Everything after it, later ":"s included, goes to
    // the password.
    bool password_token_seen_ = false;
};

Result<Url> Parser::run() {
    // Starts as an empty segment list. The Scheme step replaces it with a string when the path is
    // opaque.
    url_.path = std::vector<std::string>();
    while (true) {
        const char32_t c = at(pointer_);
        if (Result<void> ok = step(c); !ok) return fail(ok.error());
        // The loop ends only after a step leaves the pointer on END. A state that steps back on
        // END, as Host does, hands END to the next state as well. A pointer at -1, which at() also
        // reads as END, goes on.
        if (at(pointer_) == END && pointer_ >= 0) break;
        ++pointer_;
    }
    return std::move(url_);
}

Result<void> Parser::step(char32_t c) {
    const bool special = url_.is_special();
    switch (state_) {
        case State::SchemeStart:
            if (!is_ascii_alpha(c)) return fail("relative URL without a base");
            buffer_.push_back(static_cast<char32_t>(to_lower(c)));
            state_ = State::Scheme;
            return {};

        case State::Scheme:
            if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                buffer_.push_back(static_cast<char32_t>(to_lower(c)));
                return {};
            }
            // Anything else before a ":" means there is no scheme, and without a
            // base URL a text without a scheme cannot be resolved.
            if (c != ':') return fail("relative URL without a base");
            // The buffer holds only lower-cased ASCII letters, digits and "+-.", so narrowing each
            // code point to char keeps it.
            for (const char32_t s : buffer_) url_.scheme.push_back(static_cast<char>(s));
            buffer_.clear();
            if (url_.scheme == "file") return fail("file URLs are not supported");
            if (url_.is_special()) {
                state_ = State::SpecialAuthoritySlashes;
            } else if (next() == '/') {
                state_ = State::PathOrAuthority;
                ++pointer_;
            } else {
                // Anything else is an opaque path: "mailto:x" keeps "x" as one string.
                url_.path = std::string();
                state_ = State::OpaquePath;
            }
            return {};

        case State::SpecialAuthoritySlashes:
            // "http:host" and "http:/host" are read as "http://host".
            state_ = State::SpecialAuthorityIgnoreSlashes;
            // With "//", the pointer moves to the second slash and the loop passes it. Otherwise
            // the pointer steps back, so the current code point is read again in the next state.
            if (c == '/' && next() == '/') {
                ++pointer_;
            } else {
                --pointer_;
            }
            return {};

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state_ = State::Authority;
                --pointer_;
            }
            return {};

        case State::PathOrAuthority:
            if (c == '/') {
                state_ = State::Authority;
            } else {
                state_ = State::Path;
                --pointer_;
            }
            return {};

        case State::Authority: return authority(c);

        case State::Host: return host(c);

        case State::Port: return port(c);

        case State::PathStart:
            if (special) {
                state_ = State::Path;
                if (c != '/' && c != '\\') --pointer_;
            } else if (c == '?') {
                url_.query = std::string();
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment = std::string();
                state_ = State::Fragment;
            } else if (c != END) {
                state_ = State::Path;
                if (c != '/') --pointer_;
            }
            return {};

        case State::Path: path(c); return {};

        case State::OpaquePath: {
            auto& opaque = std::get<std::string>(url_.path);
            if (c == '?') {
                url_.query = std::string();
                state_ = State::Query;
            } else if (c == '#') {
                url_.fragment = std::string();
                state_ = State::Fragment;
            } else if (c == ' ') {
                // A space right before the query or fragment would otherwise be
                // lost when the URL is serialised and parsed again.
                opaque += next() == '?' || next() == '#' ? "%20" : " ";
            } else if (c != END) {
                percent_encode(opaque, c, EncodeSet::C0Control);
            }
            return {};
        }

        case State::Query:
            if (c == '#') {
                url_.fragment = std::string();
                state_ = State::Fragment;
            } else if (c != END) {
                percent_encode(*url_.query, c, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
            }
            return {};

        case State::Fragment:
            if (c != END) percent_encode(*url_.fragment, c, EncodeSet::Fragment);
            return {};
    }
    return {};
}

Result<void> Parser::authority(char32_t c) {
    const bool special = url_.is_special();
    if (c == '@') {
        // Only the last "@" ends the credentials; earlier ones belong to them.
        if (at_sign_seen_) buffer_.insert(0, U"%40");
        at_sign_seen_ = true;
        for (const char32_t cp : buffer_) {
            if (cp == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            percent_encode(password_token_seen_ ? url_.password : url_.username, cp, EncodeSet::Userinfo);
        }
        buffer_.clear();
        return {};
    }
    if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
        if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
        // Read the text since the credentials again, as the host.
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
        return {};
    }
    buffer_.push_back(c);
    return {};
}

Result<void> Parser::host(char32_t c) {
    const bool special = url_.is_special();
    const bool ends_host = c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\');
    if ((c == ':' && !inside_brackets_) || ends_host) {
        if (buffer_.empty() && (c == ':' || special)) return fail("empty host");
        Result<std::string> parsed = detail::parse_host(buffer_, !special);
        if (!parsed) return fail(parsed.error());
        url_.host = std::move(*parsed);
        buffer_.clear();
        if (c == ':') {
            state_ = State::Port;
        } else {
            state_ = State::PathStart;
            // Steps back so that PathStart sees the terminator itself, END included.
            --pointer_;
        }
        return {};
    }
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(c);
    return {};
}

Result<void> Parser::port(char32_t c) {
    if (is_ascii_digit(c)) {
        buffer_.push_back(c);
        return {};
    }
    if (c != END && c != '/' && c != '?' && c != '#' && !(url_.is_special() && c == '\\')) {
        return fail("invalid port number");
    }
    if (!buffer_.empty()) {
        std::uint32_t value = 0;
        for (const char32_t digit : buffer_) {
            value = value * 10 + (digit - '0');
            // Checked after each digit, so the value never exceeds 655359 and cannot wrap. Leading
            // zeros are accepted: "0080" is 80.
            if (value > 65535) return fail("port number out of range");
        }
        const auto port = static_cast<std::uint16_t>(value);
        if (default_port(url_.scheme) == port) {
            url_.port.reset();
        } else {
            url_.port = port;
        }
        buffer_.clear();
    }
    state_ = State::PathStart;
    --pointer_;
    return {};
}

void Parser::path(char32_t c) {
    // A backslash separates segments only in special URLs.
    const bool slash = c == '/' || (url_.is_special() && c == '\\');
    if (c != END && !slash && c != '?' && c != '#') {
        percent_encode(segment_, c, EncodeSet::Path);
        return;
    }
    // At the end of a segment, ".." drops the previous segment and "." drops itself. When either
    // one ends the path (END, "?" or "#"), an empty segment keeps the trailing "/": "/a/.." gives
    // "/", "/a/../b" gives "/b", and "/a/." gives "/a/".
    if (is_double_dot(segment_)) {
        if (!segments().empty()) segments().pop_back();
        if (!slash) segments().emplace_back();
    } else if (is_single_dot(segment_)) {
        if (!slash) segments().emplace_back();
    } else {
        // Every other segment is kept, empty ones included, so "//" inside a path survives.
        segments().push_back(std::move(segment_));
    }
    segment_.clear();
    if (c == '?') {
        url_.query = std::string();
        state_ = State::Query;
    } else if (c == '#') {
        url_.fragment = std::string();
        state_ = State::Fragment;
    }
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

bool Url::is_special() const { return is_special_scheme(scheme); }

// Each segment is prefixed with "/": ["a", ""] gives "/a/", and an empty list gives "".
std::string Url::pathname() const {
    if (const auto* opaque = std::get_if<std::string>(&path)) return *opaque;
    std::string out;
    for (const std::string& segment : std::get<std::vector<std::string>>(path)) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string Url::href() const {
    // Credentials are written only with a host, and the ":" only when the password is not empty.
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    }
    const auto* segments = std::get_if<std::vector<std::string>>(&path);
    // Without "/." a path starting with an empty segment would read back as an authority.
    if (!host && segments && segments->size() > 1 && segments->front().empty()) out += "/.";
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

Result<Url> parse(std::string_view input) {
    // The limit applies to the raw bytes, before controls and spaces are removed.
    if (input.size() > MAX_URL_BYTES) return fail("URL too long (more than 65536 bytes)");
    return Parser(preprocess(input)).run();
}

}  // namespace orvane::url
