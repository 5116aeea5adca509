// The typed record helpers under the wallet-file readers: a record of every
// kind of field is read from the input; what reads is written back in the
// object form and in the array form, and both read back to the same record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "orvane/json/record.hpp"
#include "orvane/json/writer.hpp"

using namespace orvane;

namespace {

// The network field is read as an index into this list and written back as the text at that index,
// so any index read must stay below three.
constexpr std::string_view VARIANTS[] = {"bitcoin", "testnet", "signet"};

// One field of each kind the record helpers read; the defaulted comparison lets a round trip be
// checked as one whole record.
struct Sample {
    std::uint32_t height = 0;
    std::optional<std::string> label;
    std::vector<std::uint64_t> values;
    std::vector<std::pair<std::uint32_t, std::int64_t>> by_index;
    std::size_t network = 0;
    std::pair<bool, std::int32_t> flag{false, 0};

    bool operator==(const Sample&) const = default;
};

// Reads an object whose keys are unsigned 32-bit numbers, keeping entries in the order read; the
// first value that is not an i64 stops the read and its error is passed on.
Result<std::vector<std::pair<std::uint32_t, std::int64_t>>> read_by_index(json::Reader& r) {
    std::vector<std::pair<std::uint32_t, std::int64_t>> entries;
    auto ok = json::read_map_u32(r, "a map", [&entries](std::uint32_t key, json::Reader& reader) -> Result<void> {
        auto value = reader.read_i64();
        if (!value) return fail(value.error());
        entries.emplace_back(key, *value);
        return {};
    });
    if (!ok) return fail(ok.error());
    return entries;
}

// The field list fixes the order that the array form is read in, which is why write_fields must
// write the fields in the same order.
Result<Sample> read_sample(json::Reader& r) {
    Sample sample;
    auto ok = json::read_struct(
        r, "Sample", json::required("height", sample.height), json::optional_key("label", sample.label),
        json::required("values", sample.values), json::required("by_index", sample.by_index, read_by_index),
        json::optional("network", sample.network,
                       [](json::Reader& reader) { return json::read_variant(reader, VARIANTS); }),
        json::field("flag", json::Need::optional, [&sample](json::Reader& reader) {
            return json::read_tuple(
                reader, "a tuple of size 2",
                [&](json::Reader& x) -> Result<void> { return json::read_into(x, sample.flag.first); },
                [&](json::Reader& x) -> Result<void> { return json::read_into(x, sample.flag.second); });
        }));
    if (!ok) return fail(ok.error());
    return sample;
}

template <class W>
void write_fields(W& w, const Sample& s, bool keys) {
    // In the array form the key calls are skipped, so fields are matched only by position.
    const auto key = [&](std::string_view name) {
        if (keys) w.key(name);
    };
    key("height");
    w.u64(s.height);
    // An absent label is written as null, and the round-trip check requires null to read back as
    // an absent label.
    key("label");
    if (s.label)
        w.string(*s.label);
    else
        w.null();
    key("values");
    w.begin_array();
    for (std::uint64_t v : s.values) w.u64(v);
    w.end_array();
    key("by_index");
    w.begin_object();
    for (const auto& [index, value] : s.by_index) {
        // Map keys are written as decimal text, so index 7 becomes the key "7" and is read back by
        // read_map_u32.
        w.key(std::to_string(index));
        w.i64(value);
    }
    w.end_object();
    key("network");
    w.string(VARIANTS[s.network]);
    key("flag");
    w.begin_array();
    w.boolean(s.flag.first);
    w.i64(s.flag.second);
    w.end_array();
}

// Writes the array form when as_object is false, reusing the same field writer without keys.
std::string write_sample(const Sample& s, bool as_object) {
    std::string out;
    json::Writer w(out);
    if (as_object)
        w.begin_object();
    else
        w.begin_array();
    write_fields(w, s, as_object);
    if (as_object)
        w.end_object();
    else
        w.end_array();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sample = json::parse_document(std::span<const std::uint8_t>(data, size), read_sample);
    if (!sample) {
        // Every refusal must name where it happened in the text.
        FUZZ_CHECK(sample.error().text().find(" at line ") != std::string::npos);
        return 0;
    }
    // Checked before writing, since write_fields indexes VARIANTS with this value.
    FUZZ_CHECK(sample->network < std::size(VARIANTS));
    // Both forms must read back equal to the record first read from the input.
    for (bool as_object : {true, false}) {
        const std::string text = write_sample(*sample, as_object);
        auto again = json::parse_document(text, read_sample);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *sample);
    }
    return 0;
}
