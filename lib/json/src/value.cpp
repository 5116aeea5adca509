/*
 * Builds a dynamic Value tree from JSON and reads parts of it back. read_value peeks at the next
 * kind and dispatches: scalars map straight to a Value, arrays recurse through read_seq, and
 * objects go through read_object, which rejects repeated keys. parse_value runs read_value over a
 * whole document through parse_document, and to_string writes a Value back out through a Writer.
 */
#include "orvane/json/value.hpp"

#include <charconv>
#include <functional>
#include <unordered_map>

#include "orvane/json/record.hpp"
#include "orvane/shorten.hpp"

namespace orvane::json {
namespace {

// Objects up to this size are checked for repeated keys by a linear scan;
// larger ones through a hash index, so that a hostile reply with many keys
// costs no quadratic time.
constexpr std::size_t linear_key_check = 16;

// Members stay in input order. A repeated key fails the whole object, whichever of the two
// duplicate checks is in use.
[[nodiscard]] Result<Value> read_object(Reader& r) {
    if (auto ok = r.begin_object(); !ok) return fail(ok.error());
    Value::Object members;
    std::unordered_multimap<std::size_t, std::size_t> index;
    std::hash<std::string_view> hash;
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        std::string_view name = **key;
        bool repeated = false;
        if (members.size() < linear_key_check) {
            // This branch runs while fewer than 16 members exist, so at most 16 comparisons per
            // key.
            for (const auto& member : members) repeated = repeated || member.first == name;
        } else {
            // The hash index is built once, when the 17th key arrives, from the 16 members read so
            // far; after that every new key is added to it.
            if (index.empty()) {
                for (std::size_t i = 0; i < members.size(); ++i) index.emplace(hash(members[i].first), i);
            }
            auto [from, to] = index.equal_range(hash(name));
            // Equal hashes can come from different names, so each candidate is confirmed by
            // comparing the names.
            for (auto it = from; it != to; ++it) repeated = repeated || members[it->second].first == name;
        }
        if (repeated) return fail(r.error("duplicate field `" + shorten_for_message(name) + "`"));
        std::string owned(name);
        // The position recorded is members.size(), which is the slot emplace_back gives this
        // member once its value is read.
        if (!index.empty()) index.emplace(hash(owned), members.size());
        auto value = read_value(r);
        if (!value) return value;
        members.emplace_back(std::move(owned), std::move(*value));
    }
    return Value(std::move(members));
}

}  // namespace

// Maps the variant's alternative position to a kind; positions 2 to 4 are the three number forms
// read_value stores (unsigned, signed and double).
Kind Value::kind() const {
    switch (data_.index()) {
        case 0: return Kind::null;
        case 1: return Kind::boolean;
        case 2:
        case 3:
        case 4: return Kind::number;
        case 5: return Kind::string;
        case 6: return Kind::array;
        default: return Kind::object;
    }
}

// Integers become doubles and may round: 2^53 + 1 converts to 2^53.
std::optional<double> Value::as_f64() const {
    if (auto u = as_u64()) return static_cast<double>(*u);
    if (auto i = as_i64()) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&data_)) return *d;
    return std::nullopt;
}

// Linear search returning the first member with that key; null when this is no object or the key
// is absent.
const Value* Value::find(std::string_view key) const {
    const Object* object = as_object();
    if (object == nullptr) return nullptr;
    for (const auto& [name, member] : *object) {
        if (name == key) return &member;
    }
    return nullptr;
}

Result<Value> read_value(Reader& r) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    switch (*kind) {
        case Kind::null: {
            if (auto ok = r.read_null(); !ok) return fail(ok.error());
            return Value();
        }
        case Kind::boolean: {
            auto b = r.read_bool();
            if (!b) return fail(b.error());
            return Value(*b);
        }
        case Kind::number: {
            auto number = r.read_number();
            if (!number) return fail(number.error());
            switch (number->form) {
                case Number::Form::unsigned_int: return Value(number->magnitude);
                case Number::Form::negative_int:
                    // "-0" is stored as unsigned zero, so it reads back as the integer 0.
                    if (number->magnitude == 0) return Value(std::uint64_t{0});
                    // Negation in unsigned arithmetic followed by the cast: a magnitude of 5
                    // becomes 2^64 - 5, which converts to -5.
                    return Value(static_cast<std::int64_t>(0 - number->magnitude));
                case Number::Form::floating: return Value(number->floating);
                case Number::Form::big_int: {
                    // Beyond 64 bits an integer is kept as the nearest double.
                    double value = 0;
                    const char* text = number->text.data();
                    // from_chars reports an integer too large even for a double as out of range,
                    // and that becomes the error here.
                    auto [end, ec] = std::from_chars(text, text + number->text.size(), value);
                    if (ec != std::errc()) return fail(r.error("number out of range"));
                    return Value(value);
                }
            }
            return Value();
        }
        case Kind::string: {
            auto text = r.read_string();
            if (!text) return fail(text.error());
            return Value(std::string(*text));
        }
        case Kind::array: {
            Value::Array elements;
            auto element = [&elements](Reader& reader) -> Result<void> {
                auto value = read_value(reader);
                if (!value) return fail(value.error());
                elements.push_back(std::move(*value));
                return {};
            };
            // "a sequence" is the expectation shown if the reader rejects the opening bracket;
            // each element's error is passed on unchanged.
            if (auto ok = read_seq(r, "a sequence", element); !ok) return fail(ok.error());
            return Value(std::move(elements));
        }
        case Kind::object: return read_object(r);
    }
    return Value();
}

Result<Value> parse_value(std::span<const std::uint8_t> input) { return parse_document(input, read_value); }

Result<Value> parse_value(std::string_view input) { return parse_document(input, read_value); }

std::string to_string(const Value& value, Style style) {
    std::string out;
    Writer w(out, style);
    write_value(w, value);
    return out;
}

}  // namespace orvane::json
