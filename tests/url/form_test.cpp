/*
 * Checks parse_form_urlencoded against browser form decoding. Pairs split at '&' with empty pieces
 * dropped, and each pair splits at its first '='. '+' becomes a space, and a percent escape is
 * decoded only when two hex digits follow it. Repeated names are kept in order, and ill-formed
 * UTF-8 is replaced rather than rejected.
 */
#include "orvane/url/form.hpp"

#include <gtest/gtest.h>

namespace orvane::url {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormUrlencoded, SplitsPairsAsBrowsersDo) {
    const struct {
        const char* input;
        Pairs pairs;
    } cases[] = {
        {"", {}},
        {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
        {"&&a&=b&", {{"a", ""}, {"", "b"}}},
        {"=", {{"", ""}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a==", {{"a", "="}}},
        {"a+b=c+d%2B", {{"a b", "c d+"}}},
        {"amount=1&amount=2", {{"amount", "1"}, {"amount", "2"}}},
        {"req-x=1;label=y", {{"req-x", "1;label=y"}}},
    };
    // The ';' case shows that only '&' separates pairs; a semicolon stays inside the value.
    for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.input), c.pairs) << c.input;
}

TEST(FormUrlencoded, PercentDecodesAndReplacesIllFormedUtf8) {
    const struct {
        const char* input;
        Pairs pairs;
    } cases[] = {
        {"%zz=%", {{"%zz", "%"}}},
        {"a=%4", {{"a", "%4"}}},
        {"a=%41%4a%4A", {{"a", "AJJ"}}},
        {"%C3%B1=%E2%82%AC", {{"\xC3\xB1", "\xE2\x82\xAC"}}},
        {"\xC3\xB1=\xF0\x9F\x92\xA9", {{"\xC3\xB1", "\xF0\x9F\x92\xA9"}}},
        {"a=%FF", {{"a", "\xEF\xBF\xBD"}}},
        {"a=%e2%82", {{"a", "\xEF\xBF\xBD"}}},
        {"a=%e2%82z", {{"a", "\xEF\xBF\xBDz"}}},
        {"a=%ED%A0%80", {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        {"a=%C0%AF", {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        {"a=%F4%90%80%80", {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        {"a=\xFF", {{"a", "\xEF\xBF\xBD"}}},
        {"a=%00", {{"a", std::string(1, '\0')}}},
        // The byte-order mark is content, not a marker to strip.
        {"%EF%BB%BFa=1",
         {{"\xEF\xBB\xBF"
           "a",
           "1"}}},
    };
    // A cut-off but otherwise valid sequence becomes one replacement character. Bytes that can
    // never form a valid sequence each get their own, so three such bytes give three. %00 decodes
    // to a real NUL byte inside the value.
    for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.input), c.pairs) << c.input;
}

}  // namespace
}  // namespace orvane::url
