/*
 * Reads JSON into C++ values through a Reader, one call per value. The scalar read_into overloads
 * pull one value and store it only when the read succeeds. read_seq, read_map and read_map_u32
 * open a container and hand each element or key to a callback until the reader reports its end.
 * read_variant takes a bare name or a one-key object whose value is null, and read_struct_fields
 * takes a struct either as an array in field order or as an object keyed by field name. Every
 * failure is returned at once, and input after it is left unread.
 */
#include "orvane/json/record.hpp"

#include "orvane/shorten.hpp"

namespace orvane::json {
namespace {

// Calls read once and passes its error straight on; target is written only on success, so a failed
// read leaves it as it was.
template <class T, class Read>
[[nodiscard]] Result<void> assign(T& target, Read read) {
    auto value = read();
    if (!value) return fail(value.error());
    target = *value;
    return {};
}

// Builds the accepted-names part of an error message: {a} gives `a`, {a, b} gives `a` or `b`, {a,
// b, c} gives one of `a`, `b`, `c`. An empty span would give a bare "one of ", so match_variant
// handles that case itself.
std::string one_of(std::span<const std::string_view> names) {
    std::string text;
    auto quoted = [&text](std::string_view name) {
        text += '`';
        text += name;
        text += '`';
    };
    if (names.size() == 1) {
        quoted(names[0]);
    } else if (names.size() == 2) {
        quoted(names[0]);
        text += " or ";
        quoted(names[1]);
    } else {
        text += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i != 0) text += ", ";
            quoted(names[i]);
        }
    }
    return text;
}

// Linear search that returns the position of name, and the first one if names holds it twice. The
// unknown name is shortened before it goes into the message.
[[nodiscard]] Result<std::size_t> match_variant(Reader& r, std::string_view name,
                                                std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    std::string message = "unknown variant `" + shorten_for_message(name) + "`, expected ";
    message += names.empty() ? std::string("nothing") : one_of(names);
    return fail(r.error(message));
}

}  // namespace

Result<void> read_into(Reader& r, bool& target) {
    return assign(target, [&] { return r.read_bool(); });
}
Result<void> read_into(Reader& r, std::uint32_t& target) {
    return assign(target, [&] { return r.read_u32(); });
}
Result<void> read_into(Reader& r, std::uint64_t& target) {
    return assign(target, [&] { return r.read_u64(); });
}
Result<void> read_into(Reader& r, std::int32_t& target) {
    return assign(target, [&] { return r.read_i32(); });
}
Result<void> read_into(Reader& r, std::int64_t& target) {
    return assign(target, [&] { return r.read_i64(); });
}
Result<void> read_into(Reader& r, double& target) {
    return assign(target, [&] { return r.read_f64(); });
}
Result<void> read_into(Reader& r, std::string& target) {
    auto text = r.read_string();
    if (!text) return fail(text.error());
    target.assign(*text);
    return {};
}

// Neither wipe nor append runs when the string read fails, so the buffer then keeps its contents.
Result<void> read_into(Reader& r, SecretBuffer& target) {
    auto text = r.read_string();
    if (!text) return fail(text.error());
    target.wipe();
    target.append(*text);
    return {};
}

// expected describes the value for the reader's error when the input is no array. next_element
// yields false at the closing bracket, which ends the loop with success; element is called once
// per element and is expected to read that element.
Result<void> read_seq(Reader& r, std::string_view expected, FnRef<Result<void>(Reader&)> element) {
    if (auto ok = r.begin_array(expected); !ok) return ok;
    for (;;) {
        auto more = r.next_element();
        if (!more) return fail(more.error());
        if (!*more) return {};
        if (auto ok = element(r); !ok) return ok;
    }
}

// Same loop as read_seq over an object: each key is passed to entry, which reads the value that
// follows it.
Result<void> read_map(Reader& r, std::string_view expected, FnRef<Result<void>(std::string_view, Reader&)> entry) {
    if (auto ok = r.begin_object(expected); !ok) return ok;
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        if (!*key) return {};
        if (auto ok = entry(**key, r); !ok) return ok;
    }
}

// Keys are parsed as uint32 by next_key_u32, so a key that does not fit fails there before entry
// is called.
Result<void> read_map_u32(Reader& r, std::string_view expected, FnRef<Result<void>(std::uint32_t, Reader&)> entry) {
    if (auto ok = r.begin_object(expected); !ok) return ok;
    for (;;) {
        auto key = r.next_key_u32();
        if (!key) return fail(key.error());
        if (!*key) return {};
        if (auto ok = entry(**key, r); !ok) return ok;
    }
}

// With names {a, b}, both "b" and {"b": null} give 1. {"b": 1} fails in read_null, {"b": null,
// "c": null} fails at the second key, and a number or array fails at once.
Result<std::size_t> read_variant(Reader& r, std::span<const std::string_view> names) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    if (*kind == Kind::string) {
        auto name = r.read_string();
        if (!name) return fail(name.error());
        return match_variant(r, *name, names);
    }
    if (*kind != Kind::object) return fail(r.error_at_next("expected value"));
    if (auto ok = r.begin_object(); !ok) return fail(ok.error());
    auto key = r.next_key();
    if (!key) return fail(key.error());
    // An empty object names no variant.
    if (!*key) return fail(r.error("expected value"));
    auto index = match_variant(r, **key, names);
    if (!index) return index;
    if (auto ok = r.read_null(); !ok) return fail(ok.error());
    auto next = r.next_key();
    if (!next) return fail(next.error());
    if (*next) return fail(r.error("expected value"));
    return index;
}

namespace detail {

std::string struct_expectation(std::string_view name) { return "struct " + std::string(name); }

// For example, name Point with 2 fields gives "struct Point with 2 elements", and 1 field gives
// "element".
std::string struct_length_expectation(std::string_view name, std::size_t fields) {
    return "struct " + std::string(name) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

Result<void> read_struct_fields(Reader& r, std::string_view name, std::span<const FieldInfo> fields, FieldOf field_of,
                                FnRef<Result<void>(std::size_t, Reader&)> read_field) {
    auto kind = r.peek();
    if (!kind) return fail(kind.error());
    // Array form: element i goes to field i.
    if (*kind == Kind::array) {
        if (auto ok = r.begin_array(); !ok) return ok;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto more = r.next_element();
            if (!more) return fail(more.error());
            // A short array is accepted only if every field from i on is optional. For example,
            // with 3 fields where only field 1 is optional, [x] fails naming index 2, the first
            // missing field that is not optional.
            if (!*more) {
                for (std::size_t j = i; j < fields.size(); ++j) {
                    if (fields[j].need != Need::optional) {
                        return fail(r.invalid_length(j, struct_length_expectation(name, fields.size())));
                    }
                }
                return {};
            }
            if (auto ok = read_field(i, r); !ok) return ok;
        }
        // After the last field, any further element is an error rather than being ignored.
        auto more = r.next_element();
        if (!more) return fail(more.error());
        if (*more) return fail(r.error_at_next("trailing characters"));
        return {};
    }
    if (*kind != Kind::object) return fail(r.unexpected_value(struct_expectation(name)));

    if (auto ok = r.begin_object(); !ok) return ok;
    // Bit i is set once field i has been read; this catches repeated keys and later shows which
    // required fields never came.
    std::uint64_t seen = 0;
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        const std::optional<std::size_t> field = field_of(**key);
        // Keys that field_of does not know, or that map past the field list, have their value
        // skipped so that the next key can be read.
        if (!field || *field >= fields.size()) {
            if (auto ok = r.skip_value(); !ok) return ok;
            continue;
        }
        const std::size_t index = *field;
        std::uint64_t bit = std::uint64_t{1} << index;
        if ((seen & bit) != 0) return fail(r.error("duplicate field `" + std::string(**key) + "`"));
        seen |= bit;
        if (auto ok = read_field(index, r); !ok) return ok;
    }
    // Only fields marked required are checked here, whereas the array form above rejects every
    // missing field that is not optional.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].need == Need::required && (seen & (std::uint64_t{1} << i)) == 0) {
            return fail(r.error("missing field `" + std::string(fields[i].name) + "`"));
        }
    }
    return {};
}

}  // namespace detail
}  // namespace orvane::json
