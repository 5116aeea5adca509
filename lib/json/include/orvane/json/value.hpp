#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "orvane/json/reader.hpp"
#include "orvane/json/writer.hpp"

namespace orvane::json {

// A small generic JSON value for replies whose shape is checked piece by
// piece (Electrum replies, hwi output) and for tests. It is read by the same
// Reader, with the same limits and messages. Objects keep their members in
// document order; a key repeated in one object is refused ("duplicate field").
class Value {
public:
    using Array = std::vector<Value>;
    using Member = std::pair<std::string, Value>;
    using Object = std::vector<Member>;

    Value() = default;  // null
    explicit Value(bool value) : data_(value) {}
    explicit Value(std::uint64_t value) : data_(value) {}
    explicit Value(std::int64_t value) : data_(value) {}
    explicit Value(double value) : data_(value) {}
    explicit Value(std::string value) : data_(std::move(value)) {}
    explicit Value(Array value) : data_(std::move(value)) {}
    explicit Value(Object value) : data_(std::move(value)) {}

    Kind kind() const;
    bool is_null() const { return std::holds_alternative<std::monostate>(data_); }

    // Each accessor returns nullptr when the value is of another type. An
    // integer is kept as uint64 when it is not negative, as int64 when it is;
    // as_f64 converts any number.
    const bool* as_bool() const { return std::get_if<bool>(&data_); }
    const std::uint64_t* as_u64() const { return std::get_if<std::uint64_t>(&data_); }
    const std::int64_t* as_i64() const { return std::get_if<std::int64_t>(&data_); }
    std::optional<double> as_f64() const;
    const std::string* as_string() const { return std::get_if<std::string>(&data_); }
    const Array* as_array() const { return std::get_if<Array>(&data_); }
    const Object* as_object() const { return std::get_if<Object>(&data_); }

    // The member named `key` of an object; nullptr when absent or not an object.
    const Value* find(std::string_view key) const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

// Reads one value at the reader's cursor.
[[nodiscard]] Result<Value> read_value(Reader& r);
// Reads a whole document holding one value (whitespace around it only).
[[nodiscard]] Result<Value> parse_value(std::span<const std::uint8_t> input);
[[nodiscard]] Result<Value> parse_value(std::string_view input);

template <Sink S>
void write_value(Writer<S>& w, const Value& value) {
    switch (value.kind()) {
        case Kind::null: w.null(); return;
        case Kind::boolean: w.boolean(*value.as_bool()); return;
        case Kind::number:
            if (auto u = value.as_u64())
                w.u64(*u);
            else if (auto i = value.as_i64())
                w.i64(*i);
            else
                w.f64(*value.as_f64());
            return;
        case Kind::string: w.string(*value.as_string()); return;
        case Kind::array:
            w.begin_array();
            for (const Value& element : *value.as_array()) write_value(w, element);
            w.end_array();
            return;
        case Kind::object:
            w.begin_object();
            for (const auto& [key, member] : *value.as_object()) {
                w.key(key);
                write_value(w, member);
            }
            w.end_object();
            return;
    }
}

// The compact text of a value.
std::string to_string(const Value& value, Style style = Style::compact);

}  // namespace orvane::json
