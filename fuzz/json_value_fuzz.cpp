// JSON documents from servers, hwi and wallet files, read as generic values:
// what reads is accepted by the skipping reader too, writes back (compact
// and indented) to text that reads to the same value, and every refusal
// names its position.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "orvane/json/reader.hpp"
#include "orvane/json/value.hpp"

using namespace orvane;

namespace {

// Numbers compare by value: the writer prints an integral double such as 100.0
// as "100", which reads back as an integer (and -0.0 as "-0", read as 0).
bool same_number(const json::Value& a, const json::Value& b) {
    const auto exact = [](const json::Value& v) { return v.as_u64() != nullptr || v.as_i64() != nullptr; };
    if (exact(a) && exact(b)) return a == b;
    return *a.as_f64() == *b.as_f64();
}

bool same_value(const json::Value& a, const json::Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case json::Kind::number: return same_number(a, b);
        case json::Kind::array: {
            const auto& x = *a.as_array();
            const auto& y = *b.as_array();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!same_value(x[i], y[i])) return false;
            return true;
        }
        case json::Kind::object: {
            const auto& x = *a.as_object();
            const auto& y = *b.as_object();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (x[i].first != y[i].first || !same_value(x[i].second, y[i].second)) return false;
            return true;
        }
        default: return a == b;
    }
}

bool finite_everywhere(const json::Value& v) {
    if (v.kind() == json::Kind::number) return std::isfinite(*v.as_f64());
    if (auto array = v.as_array()) {
        for (const auto& element : *array)
            if (!finite_everywhere(element)) return false;
    }
    if (auto object = v.as_object()) {
        for (const auto& member : *object)
            if (!finite_everywhere(member.second)) return false;
    }
    return true;
}

bool names_position(const Error& error) { return error.text().find(" at line ") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    json::Reader skipper(input);
    Result<void> skipped = skipper.skip_value();
    if (skipped) skipped = skipper.finish();
    if (!skipped) FUZZ_CHECK(names_position(skipped.error()));

    auto value = json::parse_value(input);
    if (!value) {
        FUZZ_CHECK(names_position(value.error()));
        return 0;
    }
    FUZZ_CHECK(skipped.has_value());
    FUZZ_CHECK(finite_everywhere(*value));

    for (json::Style style : {json::Style::compact, json::Style::indented}) {
        const std::string text = json::to_string(*value, style);
        auto again = json::parse_value(text);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(same_value(*again, *value));
        // One rewrite may still change the text: -0.0 is written "-0", which
        // reads back as the integer 0. From then on it must stay put.
        const std::string rewritten = json::to_string(*again, style);
        auto third = json::parse_value(rewritten);
        FUZZ_CHECK(third && json::to_string(*third, style) == rewritten);
    }
    return 0;
}
