#pragma once
// The record engine: every type that is read from or written to JSON states
// its form once, and the engine derives the reader, the compact and pretty
// writers and the generic value from it.
//
// A record lists its fields in declared order (the order of the object
// members and of the array form) next to the type, in the type's namespace:
//
//     struct Note {
//         std::uint16_t version = 0;
//         contracts::IdentityId author;
//         std::optional<contracts::Timestamp> expires_at;
//         std::vector<std::string> tags;
//     };
//
//     constexpr auto json_record(json::type_tag<Note>) {
//         return json::record("Note", json::Absent::omitted,      // "struct Note"
//                             json::required("version", &Note::version),
//                             json::required("author", &Note::author),
//                             json::defaulted("expires_at", &Note::expires_at),
//                             json::defaulted("tags", &Note::tags).omit_empty());
//     }
//
// and then: json::read_document<Note>(text), json::write_compact(note),
// json::write_pretty(note), json::to_value(note).
//
// Presence of a field:
//   required   absent from the object form: "missing field `x`"; the array
//              form must hold an element for it.
//   optional   a std::optional; absent or null reads as none, but the array
//              form must still hold an element (null allowed).
//   defaulted  absent reads as the type's default (none, empty list); the
//              array form may end before it.
// Absent::omitted leaves optional fields that hold none out of all three
// writing forms; Absent::null writes them as null. omit_empty() leaves a
// defaulted list out when it is empty.
//
// The covered view: what a signature or an authentication tag covers. It is
// derived from the same declaration: json::covered_value(note) holds every
// field but those marked not_covered(), with every field written whatever
// it holds (none as null, an empty list as []), so that leaving a member out
// of a file never changes the covered bytes.
//
// An enumeration declares its JSON names once, in declaration order; the
// enumerators must be 0, 1, 2, ...:
//
//     enum class Colour { red, light_blue };
//     inline constexpr std::array<std::string_view, 2> kColourNames{"red", "light_blue"};
//     constexpr json::Names json_names(json::type_tag<Colour>) { return kColourNames; }
//
// Extension point for other value types: specialise json::codec<T> with
//     static bool read(Reader&, T&);        // false: the reader holds the error
//     static void write(Writer&, const T&);
//     static Value to_value(const T&);
// A type written as a string and read through its own text parser derives
// from json::text_codec (see below), e.g. in another library:
//
//     struct SignatureText {
//         static std::expected<Signature, error::CoreError> parse(std::string_view s);
//         static std::string format(const Signature& s);
//     };
//     template <>
//     struct selvarind::json::codec<Signature> : selvarind::json::text_codec<Signature, SignatureText> {};
//
// A parser failure becomes the reading error with the parser's message as its
// text (CoreError::message() or the std::string itself); the wrong kind of
// value fails with "invalid type: ..., expected a string".
#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "selvarind/bytes/secret.hpp"
#include "selvarind/contracts/ids.hpp"
#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/json/error.hpp"
#include "selvarind/json/reader.hpp"
#include "selvarind/json/value.hpp"
#include "selvarind/json/writer.hpp"

namespace selvarind::json {

template <class T>
struct type_tag {};

// Primary template: specialised for every type that has a JSON form.
template <class T>
struct codec;

template <class T>
concept has_codec = requires(Reader& r, Writer& w, T& v, const T& cv) {
    { codec<T>::read(r, v) } -> std::same_as<bool>;
    codec<T>::write(w, cv);
    { codec<T>::to_value(cv) } -> std::same_as<Value>;
};

// ---------------------------------------------------------------- records

enum class Presence { required, optional, defaulted };
// How a record writes an optional field that holds none.
enum class Absent { omitted, null };

template <class T, class M>
struct Field {
    std::string_view name;
    M T::*member;
    Presence presence;
    bool skip_empty = false;
    bool covered = true;

    // Leaves the field out of the writing forms while it is empty.
    constexpr Field omit_empty() const {
        Field f = *this;
        f.skip_empty = true;
        return f;
    }
    // Leaves the field out of the covered view (a signature, say).
    constexpr Field not_covered() const {
        Field f = *this;
        f.covered = false;
        return f;
    }
};

template <class T, class M>
constexpr Field<T, M> required(std::string_view name, M T::*member) {
    return {name, member, Presence::required};
}

template <class T, class M>
constexpr Field<T, std::optional<M>> optional(std::string_view name, std::optional<M> T::*member) {
    return {name, member, Presence::optional};
}

template <class T, class M>
constexpr Field<T, M> defaulted(std::string_view name, M T::*member) {
    return {name, member, Presence::defaulted};
}

template <class T, class... M>
struct Record {
    std::string_view name;  // "IdentityReference"
    Absent absent;
    std::tuple<Field<T, M>...> fields;
    static constexpr std::size_t size = sizeof...(M);
};

template <class T, class... M>
constexpr Record<T, M...> record(std::string_view name, Absent absent, Field<T, M>... fields) {
    return {name, absent, {fields...}};
}

template <class T>
concept has_record = requires { json_record(type_tag<T>{}); };

template <class T>
    requires has_record<T>
inline constexpr auto record_of = json_record(type_tag<T>{});

// ----------------------------------------------------------- enumerations

using Names = std::span<const std::string_view>;

template <class E>
concept has_names = std::is_enum_v<E> && requires {
    { json_names(type_tag<E>{}) } -> std::convertible_to<Names>;
};

template <class E>
    requires has_names<E>
constexpr std::string_view enum_name(E value) {
    const Names names = json_names(type_tag<E>{});
    const auto index = static_cast<std::size_t>(value);
    return index < names.size() ? names[index] : std::string_view{};
}

template <class E>
    requires has_names<E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    const Names names = json_names(type_tag<E>{});
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

// ------------------------------------------------------------ whole documents

// `release`, where given, may let go of the text the reader has passed.
template <has_codec T>
std::expected<T, Error> read_document(std::string_view document, TextRelease* release = nullptr) {
    Reader r(document, release);
    T value{};
    if (!codec<T>::read(r, value) || !r.end_document()) return std::unexpected(r.take_error());
    return value;
}

template <has_codec T>
std::string write_compact(const T& value) {
    Writer w(Writer::Style::compact);
    codec<T>::write(w, value);
    return w.take();
}

template <has_codec T>
std::string write_pretty(const T& value) {
    Writer w(Writer::Style::pretty);
    codec<T>::write(w, value);
    return w.take();
}

template <has_codec T>
Value to_value(const T& value) {
    return codec<T>::to_value(value);
}

// ------------------------------------------------------------ building blocks

namespace detail {

std::string one_of(Names names);  // "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
bool unknown_variant(Reader& r, std::string_view name, Names names);
std::string struct_text(std::string_view name);                    // "struct X"
std::string length_text(std::string_view name, std::size_t size);  // "struct X with N elements"
bool invalid_length(Reader& r, std::size_t index, std::string_view expected);
bool missing_field(Reader& r, std::string_view name);
bool duplicate_field(Reader& r, std::string_view name);
bool custom(Reader& r, std::string message);  // a data error at the current index

// A string value; any other kind fails naming `expected`.
bool read_string(Reader& r, std::string_view& out, std::string_view expected);
// An unsigned integer of at most `max`; `name` is "u8", "u16", ...
bool read_uint(Reader& r, std::uint64_t max, std::string_view name, std::uint64_t& out);

// An array; `element(r)` reads one element each time it is called.
template <class F>
bool read_array(Reader& r, std::string_view expected, F&& element) {
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '[') return r.invalid_type(expected);
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    for (;;) {
        bool more = false;
        if (!r.next_element(first, more) || (more && !element(r))) {
            r.leave();
            r.fail_in_array();
            return false;
        }
        if (!more) break;
    }
    r.leave();
    return r.end_array();
}

// An object; `member(r)` reads one key (its opening quote next) and value.
template <class F>
bool read_object(Reader& r, std::string_view expected, F&& member) {
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '{') return r.invalid_type(expected);
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    for (;;) {
        bool more = false;
        if (!r.next_key(first, more) || (more && !member(r))) {
            r.leave();
            r.fail_in_object();
            return false;
        }
        if (!more) break;
    }
    r.leave();
    return r.end_object();
}

// Asks for the memory of an object that is about to be read.
inline void prefetch(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at);
}

template <class M>
constexpr bool is_optional = false;
template <class M>
constexpr bool is_optional<std::optional<M>> = true;

template <class M>
bool is_empty(const M& value) {
    if constexpr (is_optional<M>) return !value.has_value();
    else if constexpr (requires { value.empty(); }) return value.empty();
    else return false;
}

template <class T, class M>
bool skipped(const Field<T, M>& field, const M& value, Absent absent) {
    if constexpr (is_optional<M>) {
        if (!value && absent == Absent::omitted) return true;
    }
    return field.skip_empty && is_empty(value);
}

template <class T, class M>
bool read_field(Reader& r, T& out, const Field<T, M>& field) {
    return codec<M>::read(r, out.*field.member);
}

template <class T, class M>
bool finish_field(Reader& r, T& out, const Field<T, M>& field, bool seen) {
    if (seen) return true;
    if (field.presence == Presence::required) return missing_field(r, field.name);
    out.*field.member = M{};
    return true;
}

// The index of the field named `key`, or the number of fields.
std::size_t field_index(std::span<const std::string_view> names, std::string_view key);

template <class T, class... M, std::size_t... I>
bool read_object_form(Reader& r, T& out, const Record<T, M...>& rec, std::index_sequence<I...>) {
    constexpr std::size_t n = sizeof...(M);
    const std::array<std::string_view, n> names{std::get<I>(rec.fields).name...};
    std::array<bool, n> seen{};
    std::size_t expected = 0;  // members usually come in declared order
    bool first = true;
    for (;;) {
        bool more = false;
        if (!r.next_key(first, more)) return false;
        if (!more) break;
        r.eat();
        std::size_t index = expected;
        if (expected == n || !r.match_key(names[expected])) {
            std::string_view key;
            if (!r.parse_string(key)) return false;
            index = field_index(names, key);
        }
        if (index == n) {
            if (!r.object_colon() || !r.skip_value()) return false;
            continue;
        }
        if (seen[index]) return duplicate_field(r, names[index]);
        if (!r.object_colon()) return false;
        bool ok = true;
        (void)((index == I ? (ok = read_field(r, out, std::get<I>(rec.fields)), true) : false) || ...);
        if (!ok) return false;
        seen[index] = true;
        expected = index + 1;
    }
    return (finish_field(r, out, std::get<I>(rec.fields), seen[I]) && ...);
}

template <class T, class M, class... All>
bool read_element(Reader& r, T& out, const Field<T, M>& field, std::size_t index, bool& first,
                  const Record<T, All...>& rec) {
    bool more = false;
    if (!r.next_element(first, more)) return false;
    if (more) return codec<M>::read(r, out.*field.member);
    if (field.presence == Presence::defaulted) {
        out.*field.member = M{};
        return true;
    }
    return invalid_length(r, index, length_text(rec.name, rec.size));
}

template <class T, class... M, std::size_t... I>
bool read_array_form(Reader& r, T& out, const Record<T, M...>& rec, std::index_sequence<I...>) {
    bool first = true;
    return (read_element(r, out, std::get<I>(rec.fields), I, first, rec) && ...);
}

template <class T, class... M>
bool read_record(Reader& r, T& out, const Record<T, M...>& rec) {
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '{' && c != '[') return r.invalid_type(struct_text(rec.name));
    if (!r.enter()) return false;
    r.eat();
    const bool object = c == '{';
    const bool ok = object ? read_object_form(r, out, rec, std::index_sequence_for<M...>{})
                           : read_array_form(r, out, rec, std::index_sequence_for<M...>{});
    r.leave();
    if (!ok) {
        if (object) r.fail_in_object();
        else r.fail_in_array();
        return false;
    }
    return object ? r.end_object() : r.end_array();
}

// Field names are written as they are: none may need escaping.
constexpr bool plain_name(std::string_view name) {
    for (char c : name)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

template <class T, class... M>
constexpr bool plain_names(const Record<T, M...>& rec) {
    return std::apply([](const auto&... field) { return (plain_name(field.name) && ...); }, rec.fields);
}

template <class T, class... M, std::size_t... I>
void write_record(Writer& w, const T& value, const Record<T, M...>& rec, std::index_sequence<I...>) {
    w.begin_object();
    (
        [&] {
            const auto& field = std::get<I>(rec.fields);
            const auto& member = value.*field.member;
            if (skipped(field, member, rec.absent)) return;
            w.plain_key(field.name);
            codec<std::remove_cvref_t<decltype(member)>>::write(w, member);
        }(),
        ...);
    w.end_object();
}

template <class T, class... M, std::size_t... I>
Value record_value(const T& value, const Record<T, M...>& rec, std::index_sequence<I...>) {
    Object object;
    (
        [&] {
            const auto& field = std::get<I>(rec.fields);
            const auto& member = value.*field.member;
            if (skipped(field, member, rec.absent)) return;
            object.emplace(std::string(field.name), codec<std::remove_cvref_t<decltype(member)>>::to_value(member));
        }(),
        ...);
    return Value(std::move(object));
}

template <class T, class... M, std::size_t... I>
Value covered_value(const T& value, const Record<T, M...>& rec, std::index_sequence<I...>) {
    Object object;
    (
        [&] {
            const auto& field = std::get<I>(rec.fields);
            if (!field.covered) return;
            const auto& member = value.*field.member;
            object.emplace(std::string(field.name), codec<std::remove_cvref_t<decltype(member)>>::to_value(member));
        }(),
        ...);
    return Value(std::move(object));
}

}  // namespace detail

// The covered view of a record as a generic value (see the top of this file).
template <class T>
    requires has_record<T>
Value covered_value(const T& value) {
    return detail::covered_value(value, record_of<T>, std::make_index_sequence<record_of<T>.size>{});
}

// ----------------------------------------------------------------- codecs

template <class T>
    requires has_record<T>
struct codec<T> {
    static_assert(detail::plain_names(record_of<T>), "a field name needs escaping");
    static bool read(Reader& r, T& out) { return detail::read_record(r, out, record_of<T>); }
    static void write(Writer& w, const T& value) {
        detail::write_record(w, value, record_of<T>, std::make_index_sequence<record_of<T>.size>{});
    }
    static Value to_value(const T& value) {
        return detail::record_value(value, record_of<T>, std::make_index_sequence<record_of<T>.size>{});
    }
};

// An enumeration: its name as a string, or an object holding the name as its
// only key with a null value.
template <class E>
    requires has_names<E>
struct codec<E> {
    static_assert(std::ranges::all_of(json_names(type_tag<E>{}), detail::plain_name), "a name needs escaping");
    static bool read(Reader& r, E& out) {
        const Names names = json_names(type_tag<E>{});
        const int c = r.skip_whitespace();
        std::string_view name;
        if (c == '"') {
            r.eat();
            if (!r.parse_string(name)) return false;
            return match(r, name, names, out);
        }
        if (c == '{') return read_object_form(r, names, out);
        if (c < 0) return r.fail_peek(msg::eof_value);
        return r.fail_peek(msg::expected_value);
    }
    static void write(Writer& w, E value) { w.plain_string(enum_name(value)); }
    static Value to_value(E value) { return Value(std::string(enum_name(value))); }

private:
    static bool match(Reader& r, std::string_view name, Names names, E& out) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                out = static_cast<E>(i);
                return true;
            }
        }
        return detail::unknown_variant(r, name, names);
    }
    static bool read_object_form(Reader& r, Names names, E& out) {
        if (!r.enter()) return false;
        r.eat();
        int c = r.skip_whitespace();
        if (c == '}') return r.fail_peek(msg::expected_value);
        if (c < 0) return r.fail_peek(msg::eof_object);
        if (c != '"') return r.fail_peek(msg::key_must_be_string);
        r.eat();
        std::string_view name;
        if (!r.parse_string(name) || !match(r, name, names, out) || !r.object_colon()) return false;
        c = r.skip_whitespace();
        if (c < 0) return r.fail_peek(msg::eof_value);
        if (c != 'n') return r.invalid_type("unit");
        r.eat();
        if (!r.parse_ident("ull")) return false;
        r.leave();
        c = r.skip_whitespace();
        if (c == '}') {
            r.eat();
            return true;
        }
        return r.fail(c < 0 ? msg::eof_object : msg::expected_value);
    }
};

template <>
struct codec<bool> {
    static bool read(Reader& r, bool& out);
    static void write(Writer& w, bool value) { w.boolean(value); }
    static Value to_value(bool value) { return Value(value); }
};

template <class U>
struct uint_codec {
    static constexpr std::string_view name = sizeof(U) == 1   ? "u8"
                                             : sizeof(U) == 2 ? "u16"
                                             : sizeof(U) == 4 ? "u32"
                                                              : "u64";
    static bool read(Reader& r, U& out) {
        std::uint64_t n = 0;
        if (!detail::read_uint(r, std::uint64_t{static_cast<U>(-1)}, name, n)) return false;
        out = static_cast<U>(n);
        return true;
    }
    static void write(Writer& w, U value) { w.uint(value); }
    static Value to_value(U value) { return Value(std::uint64_t{value}); }
};

template <>
struct codec<std::uint8_t> : uint_codec<std::uint8_t> {};
template <>
struct codec<std::uint16_t> : uint_codec<std::uint16_t> {};
template <>
struct codec<std::uint32_t> : uint_codec<std::uint32_t> {};
template <>
struct codec<std::uint64_t> : uint_codec<std::uint64_t> {};

template <>
struct codec<std::string> {
    static bool read(Reader& r, std::string& out);
    static void write(Writer& w, const std::string& value) { w.string(value); }
    static Value to_value(const std::string& value) { return Value(value); }
};

// A type written as a string and read back through its own text parser.
// Traits: static std::expected<T, E> parse(std::string_view) with E a
// std::string (the message) or a type with message(); static std::string
// format(const T&); optionally static constexpr std::string_view expecting
// (default "a string").
template <class T, class Traits>
struct text_codec {
    static bool read(Reader& r, T& out) {
        std::string_view text;
        if (!detail::read_string(r, text, expecting())) return false;
        auto parsed = Traits::parse(text);
        if (!parsed) return detail::custom(r, message(parsed.error()));
        out = std::move(*parsed);
        return true;
    }
    static void write(Writer& w, const T& value) { w.string(Traits::format(value)); }
    static Value to_value(const T& value) { return Value(Traits::format(value)); }

private:
    static constexpr std::string_view expecting() {
        if constexpr (requires { Traits::expecting; }) return Traits::expecting;
        else return "a string";
    }
    template <class E>
    static std::string message(E& error) {
        if constexpr (std::is_convertible_v<E&, std::string>) return std::move(error);
        else return error.message();
    }
};

template <class Tag>
struct identifier_text {
    static constexpr std::string_view expecting = "a formatted UUID string";
    static std::expected<contracts::Identifier<Tag>, std::string> parse(std::string_view text) {
        auto id = contracts::Identifier<Tag>::parse(text);
        if (!id) return std::unexpected("UUID parsing failed: " + id.error());
        return *id;
    }
    static std::string format(const contracts::Identifier<Tag>& id) { return id.to_string(); }
};

template <class Tag>
struct codec<contracts::Identifier<Tag>> : text_codec<contracts::Identifier<Tag>, identifier_text<Tag>> {
    static void write(Writer& w, const contracts::Identifier<Tag>& id) { w.uuid(id.bytes()); }
};

struct timestamp_text {
    static std::expected<contracts::Timestamp, error::CoreError> parse(std::string_view text) {
        return contracts::Timestamp::parse(text);
    }
    static std::string format(const contracts::Timestamp& t) { return t.to_rfc3339(); }
};

template <>
struct codec<contracts::Timestamp> : text_codec<contracts::Timestamp, timestamp_text> {
    static void write(Writer& w, const contracts::Timestamp& t) { w.timestamp(t); }
};

// null reads as none; anything else as the value.
template <class T>
struct codec<std::optional<T>> {
    static bool read(Reader& r, std::optional<T>& out) {
        if (r.skip_whitespace() == 'n') {
            r.eat();
            if (!r.parse_ident("ull")) return false;
            out.reset();
            return true;
        }
        // Read in place: a failed read abandons the whole document anyway.
        return codec<T>::read(r, out.emplace());
    }
    static void write(Writer& w, const std::optional<T>& value) {
        if (value) codec<T>::write(w, *value);
        else w.null();
    }
    static Value to_value(const std::optional<T>& value) { return value ? codec<T>::to_value(*value) : Value(); }
};

template <class T>
struct codec<std::vector<T>> {
    static bool read(Reader& r, std::vector<T>& out) {
        out.clear();
        return detail::read_array(r, "a sequence", [&](Reader& rr) { return codec<T>::read(rr, out.emplace_back()); });
    }
    static void write(Writer& w, const std::vector<T>& value) {
        w.begin_array();
        for (const auto& item : value) {
            w.element();
            codec<T>::write(w, item);
        }
        w.end_array();
    }
    static Value to_value(const std::vector<T>& value) {
        Array array;
        array.reserve(value.size());
        for (const auto& item : value) array.push_back(codec<T>::to_value(item));
        return Value(std::move(array));
    }
};

// Byte strings: arrays of integers 0 to 255, read and written on a fast path
// because a store's ciphertext holds millions of them.
template <>
struct codec<std::vector<std::uint8_t>> {
    static bool read(Reader& r, std::vector<std::uint8_t>& out);
    static void write(Writer& w, const std::vector<std::uint8_t>& value) { w.byte_array(value.data(), value.size()); }
    static Value to_value(const std::vector<std::uint8_t>& value);
};

namespace detail {
std::string array_length_text(std::size_t size);  // "an array of length N"
bool read_byte_array(Reader& r, std::uint8_t* data, std::size_t size);
Value bytes_value(const std::uint8_t* data, std::size_t size);
}  // namespace detail

// Exactly N bytes.
template <std::size_t N>
struct codec<std::array<std::uint8_t, N>> {
    static bool read(Reader& r, std::array<std::uint8_t, N>& out) { return detail::read_byte_array(r, out.data(), N); }
    static void write(Writer& w, const std::array<std::uint8_t, N>& value) { w.byte_array(value.data(), N); }
    static Value to_value(const std::array<std::uint8_t, N>& value) { return detail::bytes_value(value.data(), N); }
};

// Secret bytes: the same array of N integers.
template <std::size_t N>
struct codec<bytes::SecretBytes<N>> {
    static bool read(Reader& r, bytes::SecretBytes<N>& out) {
        return detail::read_byte_array(r, out.writable().data(), N);
    }
    static void write(Writer& w, const bytes::SecretBytes<N>& value) { w.byte_array(value.reveal().data(), N); }
    static Value to_value(const bytes::SecretBytes<N>& value) { return detail::bytes_value(value.reveal().data(), N); }
};

// Sets of an enumeration, kept and written in declaration order.
template <class E>
    requires has_names<E>
struct codec<std::set<E>> {
    static bool read(Reader& r, std::set<E>& out) {
        out.clear();
        return detail::read_array(r, "a sequence", [&](Reader& rr) {
            E value{};
            if (!codec<E>::read(rr, value)) return false;
            out.insert(value);
            return true;
        });
    }
    static void write(Writer& w, const std::set<E>& value) {
        w.begin_array();
        for (E item : value) {
            w.element();
            codec<E>::write(w, item);
        }
        w.end_array();
    }
    static Value to_value(const std::set<E>& value) {
        Array array;
        for (E item : value) array.push_back(codec<E>::to_value(item));
        return Value(std::move(array));
    }
};

// Maps keyed by an identifier, ordered by its 16 bytes; a repeated key keeps
// the last value.
template <class Tag, class V>
struct codec<std::map<contracts::Identifier<Tag>, V>> {
    using Key = contracts::Identifier<Tag>;
    static bool read(Reader& r, std::map<Key, V>& out) {
        out.clear();
        return detail::read_object(r, "a map", [&](Reader& rr) {
            rr.eat();
            std::string_view text;
            if (!rr.parse_string(text)) return false;
            auto key = identifier_text<Tag>::parse(text);
            if (!key) return rr.fail_data(std::move(key.error()));
            if (!rr.object_colon()) return false;
            V value{};
            if (!codec<V>::read(rr, value)) return false;
            // Written maps come in key order, so the end is the usual place.
            out.insert_or_assign(out.end(), *key, std::move(value));
            return true;
        });
    }
    static void write(Writer& w, const std::map<Key, V>& value) {
        w.begin_object();
        // The nodes of a large map lie scattered in memory: the next one is
        // found and asked for while the current one is written.
        for (auto it = value.begin(); it != value.end();) {
            const auto next = std::next(it);
            if (next != value.end()) detail::prefetch(&*next, sizeof *next);
            w.uuid_key(it->first.bytes());
            codec<V>::write(w, it->second);
            it = next;
        }
        w.end_object();
    }
    static Value to_value(const std::map<Key, V>& value) {
        Object object;
        for (const auto& [key, item] : value) object.emplace(key.to_string(), codec<V>::to_value(item));
        return Value(std::move(object));
    }
};

// The generic value; objects keep the last of repeated keys.
template <>
struct codec<Value> {
    static bool read(Reader& r, Value& out);
    static void write(Writer& w, const Value& value) { write_value(w, value); }
    static Value to_value(const Value& value) { return value; }
};

}  // namespace selvarind::json
