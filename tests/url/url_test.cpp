/*
 * Tests the URL parser through parse(), which returns a Result<Url> holding either a Url or an
 * error whose text() gives the reason. Most cases go through two helpers. expect_parses checks
 * href() and pathname() and then re-parses href() to confirm it comes back unchanged.
 * expect_refused checks the exact refusal text. The cases cover opaque paths of non-special
 * schemes, input preprocessing, scheme syntax, authorities, normalisation of the special web
 * schemes with IPv4 and IPv6 hosts, the input size limit, and a sweep of single-byte insertions.
 */
#include "orvane/url/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::url {
namespace {

// One accepted case: the raw input, its expected serialisation from href(), and its expected
// pathname().
struct Parsed {
    const char* input;
    const char* href;
    const char* pathname;
};

void expect_parses(const Parsed& c) {
    Result<Url> url = parse(c.input);
    // The streamed message is evaluated only when the assertion fails, that is when url holds an
    // error, so calling error() there is valid.
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().text();
    EXPECT_EQ(url->href(), c.href) << c.input;
    EXPECT_EQ(url->pathname(), c.pathname) << c.input;
    // A serialised URL is a fixed point of the parser.
    Result<Url> again = parse(url->href());
    ASSERT_TRUE(again.has_value()) << url->href();
    EXPECT_EQ(again->href(), url->href());
}

void expect_refused(const std::string& input, const char* message) {
    Result<Url> url = parse(input);
    // The message is built only on failure, when parse accepted the input, so url-> is valid there
    // and shows what the input became.
    ASSERT_FALSE(url.has_value()) << input << " parsed as " << url->href();
    EXPECT_EQ(url.error().text(), message) << input;
}

TEST(UrlOpaquePath, PaymentLinksKeepTheirPathAndQuery) {
    // The opaque path stops at the first '?', and query is stored without that '?'.
    Result<Url> url = parse("bitcoin:bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq?amount=0.5&label=Shop");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "bitcoin");
    EXPECT_TRUE(url->has_opaque_path());
    EXPECT_EQ(url->pathname(), "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq");
    EXPECT_EQ(url->query, "amount=0.5&label=Shop");
    // A scheme followed directly by a non-slash gives no host at all, not an empty one.
    EXPECT_FALSE(url->host.has_value());
    EXPECT_FALSE(url->fragment.has_value());
}

TEST(UrlOpaquePath, SchemeIsLowerCasedAndNothingElse) {
    // Only the scheme changes case; path, query and fragment keep the case of the input.
    Result<Url> url = parse("BitCoin:BC1QAR0SRRR?Amount=1#Frag");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "bitcoin");
    EXPECT_EQ(url->pathname(), "BC1QAR0SRRR");
    EXPECT_EQ(url->query, "Amount=1");
    EXPECT_EQ(url->fragment, "Frag");
}

TEST(UrlOpaquePath, EmptyPartsAreKeptApartFromMissingOnes) {
    // With nothing after the colon, pathname is empty and query stays absent.
    Result<Url> bare = parse("bitcoin:");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->pathname(), "");
    EXPECT_FALSE(bare->query.has_value());

    // A bare '?' and '#' give a query and fragment that are present but empty, and href() writes
    // them back so the round trip keeps them.
    Result<Url> empty_query = parse("bitcoin:?#");
    ASSERT_TRUE(empty_query.has_value());
    EXPECT_EQ(empty_query->pathname(), "");
    EXPECT_EQ(empty_query->query, "");
    EXPECT_EQ(empty_query->fragment, "");
    EXPECT_EQ(empty_query->href(), "bitcoin:?#");
}

TEST(UrlOpaquePath, ComponentsArePercentEncodedWithTheirOwnSets) {
    const Parsed cases[] = {
        // Opaque paths encode only C0 controls and non-ASCII.
        {"sc:\xC3\xB1", "sc:%C3%B1", "%C3%B1"},
        {"sc:a\"<>`{}^ b", "sc:a\"<>`{}^ b", "a\"<>`{}^ b"},
        {"sc:\\../", "sc:\\../", "\\../"},
        {"sc::a@example.net", "sc::a@example.net", ":a@example.net"},
        {"sc:%zz%41", "sc:%zz%41", "%zz%41"},
        {"sc:a\x01z", "sc:a%01z", "a%01z"},
        // A space just before "?" or "#" is encoded so that it survives a round trip.
        {"sc:a ?q", "sc:a%20?q", "a%20"},
        {"sc:a #f", "sc:a%20#f", "a%20"},
        // Query: space, quotes, angle brackets encoded; "'" only for special schemes.
        {"sc:a?b c\"<>'`{}", "sc:a?b%20c%22%3C%3E'`{}", "a"},
        {"http://h/?'", "http://h/?%27", "/"},
        // Fragment: also the backtick; "#" inside a fragment stays.
        {"sc:a#b c`<>\"#", "sc:a#b%20c%60%3C%3E%22#", "a"},
        {"sc:a?\xE2\x82\xAC#\xE2\x82\xAC", "sc:a?%E2%82%AC#%E2%82%AC", "a"},
    };
    for (const Parsed& c : cases) expect_parses(c);
}

TEST(UrlPreprocessing, StripsOuterControlsAndSpacesAndInnerTabsAndNewlines) {
    // Tab, CR and LF are removed anywhere, even inside the scheme, while only leading and trailing
    // C0 controls and spaces are stripped: in "a:\t foo.com" the tab goes and the space stays.
    const Parsed cases[] = {
        {" \t\x01 bitcoin:addr \x1F\n", "bitcoin:addr", "addr"},
        {"bit\tco\nin:ad\r\ndr?amo\tunt=1", "bitcoin:addr?amount=1", "addr"},
        {"a:\t foo.com", "a: foo.com", " foo.com"},
        // Only the outer ones: a space inside an opaque path stays.
        {"sc:a b", "sc:a b", "a b"},
    };
    for (const Parsed& c : cases) expect_parses(c);
    // A non-breaking space is not a C0 control or space: it is part of the path.
    expect_parses({"sc:a\xC2\xA0", "sc:a%C2%A0", "a%C2%A0"});
}

TEST(UrlPreprocessing, IllFormedUtf8IsReadAsReplacementCharacters) {
    // Each ill-formed unit becomes U+FFFD, which is then percent-encoded as its three UTF-8 bytes,
    // %EF%BF%BD.
    expect_parses({"sc:\xFF", "sc:%EF%BF%BD", "%EF%BF%BD"});
    // A sequence cut off at the end of the input yields one replacement, not one per byte.
    expect_parses({"sc:a?\xE2\x82", "sc:a?%EF%BF%BD", "a"});
    // A surrogate encoded in UTF-8 is three ill-formed units.
    expect_parses({"sc:\xED\xA0\x80", "sc:%EF%BF%BD%EF%BF%BD%EF%BF%BD", "%EF%BF%BD%EF%BF%BD%EF%BF%BD"});
}

TEST(UrlScheme, TextsWithoutASchemeAreRelativeAndRefused) {
    // None of these has a valid scheme, which starts with an ASCII letter and ends at ':'. So a
    // leading digit, a missing colon, an underscore, an inner space, a non-ASCII byte or a leading
    // NUL all fall to the relative case, which has no base here. The NUL input passes its length
    // so the string is not cut at the NUL.
    for (const std::string& input : std::vector<std::string>{"", "   ", "addr", "bc1qxyz?amount=1", "1bitcoin:addr",
                                                             ":addr", "/path", "?amount=1", "bit coin:addr", "bitcoin",
                                                             "bit_coin:x", "\xD0\xB1:x", std::string("\0bitcoin", 8)}) {
        expect_refused(input, "relative URL without a base");
    }
}

// After the first letter a scheme may hold digits, '+', '-' and '.', and it is lower-cased.
TEST(UrlScheme, SchemeMayHoldDigitsPlusMinusAndDots) { expect_parses({"A1+-.:x", "a1+-.:x", "x"}); }

TEST(UrlAuthority, NonSpecialSchemesMayHaveAnOpaqueHost) {
    // For non-special schemes the host is opaque: its case is kept, non-ASCII is percent-encoded
    // and a lone '%' passes. An empty port or empty credentials are dropped, and only the last '@'
    // ends the userinfo, so an earlier '@' becomes %40. Dot segments are resolved, including the
    // encoded %2e%2E.
    const Parsed cases[] = {
        {"sc://host/path", "sc://host/path", "/path"},
        {"sc://HoSt", "sc://HoSt", ""},
        {"sc://\xC3\xB1/x", "sc://%C3%B1/x", "/x"},
        {"sc://%/", "sc://%/", "/"},
        {"sc://", "sc://", ""},
        {"sc:///path", "sc:///path", "/path"},
        {"sc://h:8080/p", "sc://h:8080/p", "/p"},
        {"sc://h:/p", "sc://h/p", "/p"},
        {"sc://h?q#f", "sc://h?q#f", ""},
        {"sc://u:p@h/", "sc://u:p@h/", "/"},
        {"non-special://test:@test/x", "non-special://test@test/x", "/x"},
        {"non-special://:@test/x", "non-special://test/x", "/x"},
        {"sc://a@b@c/", "sc://a%40b@c/", "/"},
        {"sc://[::1]/", "sc://[::1]/", "/"},
        {"sc://h/a/./b/../c/%2e%2E/d", "sc://h/a/d", "/a/d"},
        {"sc://h/a b?", "sc://h/a%20b?", "/a%20b"},
        // Without a host, "/." keeps an empty first segment from reading as an authority.
        {"non-spec:/.//p", "non-spec:/.//p", "//p"},
        {"non-spec:/a/..//p", "non-spec:/.//p", "//p"},
        {"sc:/a\\b", "sc:/a\\b", "/a\\b"},
    };
    for (const Parsed& c : cases) expect_parses(c);

    // Credentials keep their percent escapes as given: %73 is not decoded in the password.
    Result<Url> url = parse("sc://user:pa%73s@host:99/p?q");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->username, "user");
    EXPECT_EQ(url->password, "pa%73s");
    EXPECT_EQ(url->host, "host");
    EXPECT_EQ(url->port, 99);
    // Having a host makes the path hierarchical, so has_opaque_path() is false.
    EXPECT_FALSE(url->has_opaque_path());
}

TEST(UrlAuthority, ForbiddenHostCodePointsAndBadPortsAreRefused) {
    // Each input holds a code point that is refused even in an opaque host; the NUL case passes
    // its length so the byte stays in the string.
    for (const std::string& input : std::vector<std::string>{"sc:// /", "sc://a b/", "sc://a<b", "sc://a>b", "sc://a^b",
                                                             "sc://a|b", "sc://a]b", std::string("sc://a\0b", 8)}) {
        expect_refused(input, "invalid host character");
    }
    // An '@' or ':' directly before the path leaves an empty host, which is refused even when
    // userinfo or a port is present.
    expect_refused("sc://@/", "empty host");
    // Only the last '@' ends the userinfo, so "te@s:t" is the userinfo and the host is empty.
    expect_refused("sc://te@s:t@/", "empty host");
    expect_refused("sc://:/", "empty host");
    expect_refused("sc://:12/", "empty host");
    // A second ':' or a non-digit makes the port invalid, while a well-formed number above 65535
    // is out of range however many digits it has.
    expect_refused("sc://h:1:2/", "invalid port number");
    expect_refused("sc://h:x/", "invalid port number");
    expect_refused("sc://h:65536/", "port number out of range");
    expect_refused("sc://h:99999999999999999999/", "port number out of range");
    // An unclosed bracket or a non-hex body fails as IPv6 even for a non-special scheme.
    expect_refused("sc://[::1/", "invalid IPv6 address");
    expect_refused("sc://[x]/", "invalid IPv6 address");
}

TEST(UrlSpecial, WebUrlsAreNormalised) {
    // Special schemes lower-case the host and drop the scheme's default port (80 from "0080", 443,
    // 21) while keeping others, such as 81 for ws. They turn an empty path into "/", treat '\' as
    // '/', and accept missing or single slashes before the host. The host is percent-decoded
    // before it is checked, so "%41.com" becomes "a.com".
    const Parsed cases[] = {
        {"http://EXAMPLE.com", "http://example.com/", "/"},
        {"HTTPS://example.com:443/a", "https://example.com/a", "/a"},
        {"http://example.com:0080/", "http://example.com/", "/"},
        {"ws://h:81", "ws://h:81/", "/"},
        {"wss://h:443", "wss://h/", "/"},
        {"ftp://h:21/f", "ftp://h/f", "/f"},
        {"http:example.com/", "http://example.com/", "/"},
        {"http:/example.com/", "http://example.com/", "/"},
        {"http:\\\\example.com\\a\\b", "http://example.com/a/b", "/a/b"},
        {"http://example.com/foo/../bar/./baz", "http://example.com/bar/baz", "/bar/baz"},
        {"http://example.com/a/..", "http://example.com/", "/"},
        {"http://example.com/a b^`{}", "http://example.com/a%20b%5E%60%7B%7D", "/a%20b%5E%60%7B%7D"},
        {"http://%41.com", "http://a.com/", "/"},
        {"http://user:p@ss@h/", "http://user:p%40ss@h/", "/"},
        {"http://h?a b", "http://h/?a%20b", "/"},
    };
    for (const Parsed& c : cases) expect_parses(c);
}

TEST(UrlSpecial, Ipv4HostsInEveryNotation) {
    // A part may be decimal, octal with a leading 0, or hex with 0x, where an empty "0x" reads as
    // 0, and one trailing dot is allowed. The last part fills all remaining bytes: in 0x7f.1, 127
    // takes one byte and 1 fills three, giving 127.0.0.1. In 192.168.257, 257 = 1*256+1 fills two
    // bytes, giving 192.168.1.1.
    const Parsed cases[] = {
        {"http://127.0.0.1", "http://127.0.0.1/", "/"},     {"http://0x7f.1", "http://127.0.0.1/", "/"},
        {"http://0177.0.0.1.", "http://127.0.0.1/", "/"},   {"http://4294967295", "http://255.255.255.255/", "/"},
        {"http://192.168.257", "http://192.168.1.1/", "/"}, {"http://0x", "http://0.0.0.0/", "/"},
    };
    for (const Parsed& c : cases) expect_parses(c);
    // 4294967296 and 0x100000000 exceed 32 bits, 256 exceeds a byte, 08 is not octal, and five
    // parts are too many. A host whose last label looks numeric, such as foo.09 or foo.0x, is
    // refused as IPv4 rather than read as a domain.
    for (const char* input : {"http://4294967296", "http://1.2.3.4.5", "http://256.0.0.1", "http://foo.09",
                              "http://foo.0x", "http://1.2.3.08", "http://0x100000000"}) {
        expect_refused(input, "invalid IPv4 address");
    }
}

TEST(UrlSpecial, Ipv6HostsAreCompressed) {
    // The longest run of zero pieces becomes "::", the first one on a tie as in 1:2:0:0:3:0:0:4,
    // and a single zero piece is written out. Hex is lower-cased, and an embedded IPv4 tail is
    // folded into two pieces: 192.168 is c0a8 and 0.1 is 1.
    const Parsed cases[] = {
        {"http://[::1]", "http://[::1]/", "/"},
        {"http://[1:0::]", "http://[1::]/", "/"},
        {"http://[0:0:0:0:0:0:0:0]", "http://[::]/", "/"},
        {"http://[1:0:0:2:0:0:0:3]", "http://[1:0:0:2::3]/", "/"},
        {"http://[1:2:0:0:3:0:0:4]", "http://[1:2::3:0:0:4]/", "/"},
        {"http://[1:2:3:4:5:6:7:0]", "http://[1:2:3:4:5:6:7:0]/", "/"},
        {"http://[::ffff:192.168.0.1]", "http://[::ffff:c0a8:1]/", "/"},
        {"http://[ABCD::]:8080", "http://[abcd::]:8080/", "/"},
    };
    for (const Parsed& c : cases) expect_parses(c);
    // Refused here: nine pieces, two "::", a lone leading or trailing ':', and a piece over four
    // hex digits. So is an IPv4 tail that is short, has a leading zero, has a part over 255 or
    // follows seven pieces, as are an empty body and a missing ']'.
    for (const char* input : {"http://[1:2:3:4:5:6:7:8:9]", "http://[1::2::3]", "http://[:1]", "http://[1:]",
                              "http://[12345::]", "http://[::1.2.3]", "http://[::1.2.3.04]", "http://[::256.0.0.1]",
                              "http://[1:2:3:4:5:6:7:1.2.3.4]", "http://[]", "http://[::1"}) {
        expect_refused(input, "invalid IPv6 address");
    }
}

TEST(UrlSpecial, RefusalsNameTheirReason) {
    // For special schemes an empty host is refused, whether nothing follows "//", a path slash
    // follows it, or only an empty userinfo does.
    expect_refused("http://", "empty host");
    expect_refused("http:///", "empty host");
    expect_refused("https://@/x", "empty host");
    // Host characters are checked after percent-decoding, so %20 and %25 fail just like a raw
    // space.
    expect_refused("http://a b/", "invalid domain character");
    expect_refused("http://a%20b/", "invalid domain character");
    expect_refused("http://a%25b/", "invalid domain character");
    expect_refused("http://a<b/", "invalid domain character");
    // Non-ASCII hosts, "xn--" labels in any case as the first or last label, and decoded bytes
    // above 0x7F are all refused as unsupported.
    expect_refused("http://\xC3\xB1.com/", "internationalized domain names are not supported");
    expect_refused("http://xn--nda.com/", "internationalized domain names are not supported");
    expect_refused("http://a.XN--nda/", "internationalized domain names are not supported");
    expect_refused("http://%FF/", "internationalized domain names are not supported");
    expect_refused("http://h:65536/", "port number out of range");
    expect_refused("http://f:b/c", "invalid port number");
    // file is refused whatever its case, and even without slashes.
    expect_refused("file:///etc/passwd", "file URLs are not supported");
    expect_refused("FILE:x", "file URLs are not supported");
}

TEST(UrlLimits, InputIsBoundedBeforeAnyWork) {
    // longest is exactly MAX_URL_BYTES bytes long and is accepted whole; one more byte is refused.
    const std::string prefix = "bitcoin:";
    const std::string longest = prefix + std::string(MAX_URL_BYTES - prefix.size(), 'a');
    Result<Url> url = parse(longest);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->pathname().size(), MAX_URL_BYTES - prefix.size());
    expect_refused(longest + "a", "URL too long (more than 65536 bytes)");
    // MAX_URL_BYTES + 1 spaces would strip to nothing, yet they are refused for length, so the
    // limit applies to the raw input before any stripping.
    expect_refused(std::string(MAX_URL_BYTES + 1, ' '), "URL too long (more than 65536 bytes)");
}

TEST(UrlLimits, ArbitraryBytesNeverBreakTheParser) {
    // Every byte value in every position of a short link: the result is a URL
    // whose serialisation parses to itself, or a refusal.
    const std::string base = "bitcoin://u@h:1/p?q#f";
    // The base is 21 bytes, so pos covers 22 insertion points including the end, giving 22 * 256 =
    // 5632 inputs.
    for (std::size_t pos = 0; pos <= base.size(); ++pos) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string input = base;
            input.insert(pos, 1, static_cast<char>(byte));
            Result<Url> url = parse(input);
            // A refusal is an acceptable outcome here; only accepted inputs must round-trip.
            if (!url) continue;
            Result<Url> again = parse(url->href());
            ASSERT_TRUE(again.has_value()) << url->href();
            EXPECT_EQ(again->href(), url->href());
        }
    }
}

}  // namespace
}  // namespace orvane::url
