#pragma once

// Typed helpers on top of the Reader, so that a record reader is a short list
// of its fields instead of a walk over tokens:
//
//     struct TxOut { std::uint64_t value = 0; Bytes script_pubkey; };
//
//     Result<TxOut> deserialize_txout(json::Reader& r) {
//         TxOut out;
//         auto ok = json::read_struct(r, "TxOut",
//             json::required("value", out.value),
//             json::required("script_pubkey", out.script_pubkey, deserialize_script_hex));
//         if (!ok) return fail(ok.error());
//         return out;
//     }
//
// read_struct accepts the object form (keys in any order, unknown keys skipped
// with their value, a repeated known key refused with "duplicate field `k`", at
// the closing brace the first missing required key in field order refused
// with "missing field `k`") and the array form (fields by position; when the
// array ends early, optional fields keep their preset value and the first
// missing required (or optional_key) field at index i is refused with "invalid length i,
// expected struct Name with N elements"; a surplus element is refused with
// "trailing characters"). Any other value is refused with "invalid type: X,
// expected struct Name". Optional fields keep whatever the target held before,
// so the default is set by initialising the record.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvane/json/reader.hpp"

namespace orvane::json {

// A non-owning reference to a callable, for handing callbacks to the
// non-template parts of the reader without allocating. Meant for parameters
// only: it must not outlive the callable it was made from.
template <class Signature>
class FnRef;

template <class R, class... Args>
class FnRef<R(Args...)> {
public:
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, Args...>)
        FnRef(F&& callable)  // NOLINT: implicit on purpose, like a function pointer
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

// ---- values ----

// Reads a value of a plain type with the reader's own expectation texts:
// bool, the integer widths, double, std::string, SecretBuffer (a string kept
// as a secret: the target is wiped, then filled), std::optional<T> (null is
// none) and std::vector<T> (a sequence).
[[nodiscard]] Result<void> read_into(Reader& r, bool& target);
[[nodiscard]] Result<void> read_into(Reader& r, std::uint32_t& target);
[[nodiscard]] Result<void> read_into(Reader& r, std::uint64_t& target);
[[nodiscard]] Result<void> read_into(Reader& r, std::int32_t& target);
[[nodiscard]] Result<void> read_into(Reader& r, std::int64_t& target);
[[nodiscard]] Result<void> read_into(Reader& r, double& target);
[[nodiscard]] Result<void> read_into(Reader& r, std::string& target);
[[nodiscard]] Result<void> read_into(Reader& r, SecretBuffer& target);
template <class T>
[[nodiscard]] Result<void> read_into(Reader& r, std::optional<T>& target);
template <class T>
[[nodiscard]] Result<void> read_into(Reader& r, std::vector<T>& target);

// Reads an optional value: null gives none, anything else is read by `parse`
// (a callable Reader& -> Result<T>).
template <class Parse>
[[nodiscard]] auto read_optional(Reader& r, Parse&& parse)
    -> Result<std::optional<typename std::invoke_result_t<Parse&, Reader&>::value_type>> {
    auto null = r.read_if_null();
    if (!null) return fail(null.error());
    if (*null) return std::nullopt;
    auto value = parse(r);
    if (!value) return fail(value.error());
    return std::optional(std::move(*value));
}

// A JSON array, each element handed to `element` (Reader& -> Result<void>).
// `expected` names the sequence in a type error ("a sequence").
[[nodiscard]] Result<void> read_seq(Reader& r, std::string_view expected, FnRef<Result<void>(Reader&)> element);

// A JSON object, each entry handed to `entry` (key, Reader& -> Result<void>),
// which must read the value. The key may be overwritten by keys inside the
// value: parse it first. An error about the key itself, raised with
// r.error() before the value is read, points at the key's closing quote.
[[nodiscard]] Result<void> read_map(Reader& r, std::string_view expected,
                                    FnRef<Result<void>(std::string_view, Reader&)> entry);

// The same for keys that are 32-bit numbers in quotes ("9": ...): other keys
// are refused with "expected key to be a number in quotes" or a range error.
[[nodiscard]] Result<void> read_map_u32(Reader& r, std::string_view expected,
                                        FnRef<Result<void>(std::uint32_t, Reader&)> entry);

// A string that names one of `names`, returned as its index. Also accepts the
// map form of a unit variant, {"name": null}. A string outside the list is
// refused with "unknown variant `v`, expected one of `a`, `b`, `c`" ("`a` or
// `b`" for two names, "`a`" for one); a value that is neither a string nor an
// object with "expected value".
[[nodiscard]] Result<std::size_t> read_variant(Reader& r, std::span<const std::string_view> names);

// A string read and converted by `parse` (std::string_view -> Result<T>); an
// error of `parse` gets the reader's position (the closing quote) appended.
// `expected` names the value in a type error.
template <class Parse>
[[nodiscard]] auto read_string_as(Reader& r, std::string_view expected, Parse&& parse)
    -> Result<typename std::invoke_result_t<Parse&, std::string_view>::value_type> {
    auto text = r.read_string(expected);
    if (!text) return fail(text.error());
    auto value = parse(*text);
    if (!value) return fail(r.error(value.error().text()));
    return value;
}

// A reader (Reader& -> Result<void>) that stores what `parse` (Reader& ->
// Result<T>) returns in `target`: how a record field, a tuple element or a
// map value that has its own parser lands in its place.
template <class T, class Parse>
auto parsed_into(T& target, Parse parse) {
    return [&target, parse = std::move(parse)](Reader& r) -> Result<void> {
        auto value = parse(r);
        if (!value) return fail(value.error());
        target = std::move(*value);
        return {};
    };
}

// ---- records ----

// optional: may be absent in both forms. required: must be present in both.
// optional_key: may be absent as a key of the object form, but the array form
// must still hold it (how an optional value without a default behaves in the
// well-known readers: the change set's descriptor and network).
enum class Need : std::uint8_t { optional, required, optional_key };

struct FieldInfo {
    std::string_view name;
    Need need;
};

// A field of a record: its key, whether it is required, and how its value is
// read (a callable Reader& -> Result<void>).
template <class Read>
struct Field {
    std::string_view name;
    Need need;
    Read read;
};

namespace detail {

template <class T>
auto into(T& target) {
    return [&target](Reader& r) -> Result<void> { return read_into(r, target); };
}

std::string struct_expectation(std::string_view name);
std::string struct_length_expectation(std::string_view name, std::size_t fields);

// The field a key of the object form names, by its index in declaration
// order; none for a key the record does not define.
using FieldOf = FnRef<std::optional<std::size_t>(std::string_view)>;

[[nodiscard]] Result<void> read_struct_fields(Reader& r, std::string_view name, std::span<const FieldInfo> fields,
                                              FieldOf field_of, FnRef<Result<void>(std::size_t, Reader&)> read_field);

template <class Tuple, std::size_t... I>
[[nodiscard]] Result<void> read_nth(Tuple& fields, std::size_t index, Reader& r, std::index_sequence<I...>) {
    Result<void> result;
    ((I == index ? (void)(result = std::get<I>(fields).read(r)) : (void)0), ...);
    return result;
}

}  // namespace detail

// A required field read by read_into, or by `parse` (Reader& -> Result<T>).
template <class T>
auto required(std::string_view name, T& target) {
    return Field{name, Need::required, detail::into(target)};
}
template <class T, class Parse>
auto required(std::string_view name, T& target, Parse parse) {
    return Field{name, Need::required, parsed_into(target, std::move(parse))};
}

// An optional field: when absent, the target keeps its value.
template <class T>
auto optional(std::string_view name, T& target) {
    return Field{name, Need::optional, detail::into(target)};
}
template <class T, class Parse>
auto optional(std::string_view name, T& target, Parse parse) {
    return Field{name, Need::optional, parsed_into(target, std::move(parse))};
}

// A field that may be left out of the object form only; see Need.
template <class T>
auto optional_key(std::string_view name, T& target) {
    return Field{name, Need::optional_key, detail::into(target)};
}
template <class T, class Parse>
auto optional_key(std::string_view name, T& target, Parse parse) {
    return Field{name, Need::optional_key, parsed_into(target, std::move(parse))};
}

// A field whose value is handled by `read` (Reader& -> Result<void>) itself.
template <class Read>
auto field(std::string_view name, Need need, Read read) {
    return Field{name, need, std::move(read)};
}

// Reads a record named `name` ("Vault" gives "struct Vault" in messages) with
// the given fields in declaration order; see the top of this file.
template <class... Read>
Result<void> read_struct(Reader& r, std::string_view name, Field<Read>... fields) {
    static_assert(sizeof...(Read) >= 1 && sizeof...(Read) <= 64, "a record has 1 to 64 fields");
    const std::array<FieldInfo, sizeof...(Read)> infos{FieldInfo{fields.name, fields.need}...};
    auto all = std::forward_as_tuple(fields...);
    auto read_field = [&all](std::size_t index, Reader& reader) -> Result<void> {
        return detail::read_nth(all, index, reader, std::index_sequence_for<Read...>{});
    };
    // A key names the field of the same name, compared exactly.
    auto by_name = [&infos](std::string_view key) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (infos[i].name == key) return i;
        return std::nullopt;
    };
    return detail::read_struct_fields(r, name, infos, by_name, read_field);
}

// The same for a record that maps its keys to its fields itself: `field_of`
// (key -> std::optional<std::size_t>, the field's index in declaration
// order) is asked for every key of the object form, and a key it answers
// with none for is skipped with its value. The fields' names still name
// them in messages.
template <class FieldOfKey, class... Read>
Result<void> read_struct_keyed(Reader& r, std::string_view name, FieldOfKey&& field_of, Field<Read>... fields) {
    static_assert(sizeof...(Read) >= 1 && sizeof...(Read) <= 64, "a record has 1 to 64 fields");
    const std::array<FieldInfo, sizeof...(Read)> infos{FieldInfo{fields.name, fields.need}...};
    auto all = std::forward_as_tuple(fields...);
    auto read_field = [&all](std::size_t index, Reader& reader) -> Result<void> {
        return detail::read_nth(all, index, reader, std::index_sequence_for<Read...>{});
    };
    return detail::read_struct_fields(r, name, infos, field_of, read_field);
}

// A fixed-size array ("a tuple of size 2"): each element read in turn by the
// given readers (Reader& -> Result<void>). Too few elements are refused with
// "invalid length i, expected <expected>", a surplus one with "trailing
// characters", another value with "invalid type: X, expected <expected>".
template <class... Read>
[[nodiscard]] Result<void> read_tuple(Reader& r, std::string_view expected, Read&&... elements) {
    if (auto ok = r.begin_array(expected); !ok) return ok;
    std::size_t index = 0;
    Result<void> result;
    auto step = [&](auto& element) -> bool {
        auto more = r.next_element();
        if (!more) {
            result = std::unexpected(more.error());
            return false;
        }
        if (!*more) {
            result = std::unexpected(r.invalid_length(index, expected));
            return false;
        }
        ++index;
        result = element(r);
        return result.has_value();
    };
    if (!(step(elements) && ...)) return result;
    auto more = r.next_element();
    if (!more) return fail(more.error());
    if (*more) return fail(r.error_at_next("trailing characters"));
    return {};
}

// Parses a whole document: skips leading whitespace, reads the top value with
// `read` (Reader& -> Result<T>) and refuses anything but whitespace after it.
template <class Read>
[[nodiscard]] auto parse_document(std::span<const std::uint8_t> input, Read&& read)
    -> Result<typename std::invoke_result_t<Read&, Reader&>::value_type> {
    Reader r(input);
    auto value = read(r);
    if (!value) return value;
    if (auto ok = r.finish(); !ok) return fail(ok.error());
    return value;
}
template <class Read>
[[nodiscard]] auto parse_document(std::string_view input, Read&& read) {
    return parse_document(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), read);
}

// ---- template definitions ----

template <class T>
[[nodiscard]] Result<void> read_into(Reader& r, std::optional<T>& target) {
    auto null = r.read_if_null();
    if (!null) return fail(null.error());
    if (*null) {
        target.reset();
        return {};
    }
    T value{};
    if (auto ok = read_into(r, value); !ok) return ok;
    target = std::move(value);
    return {};
}

template <class T>
Result<void> read_into(Reader& r, std::vector<T>& target) {
    target.clear();
    auto element = [&target](Reader& reader) -> Result<void> {
        T value{};
        if (auto ok = read_into(reader, value); !ok) return ok;
        target.push_back(std::move(value));
        return {};
    };
    return read_seq(r, "a sequence", element);
}

}  // namespace orvane::json
