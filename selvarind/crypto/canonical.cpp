/*
 * Makes canonical JSON: accented Latin letters from a fixed table are composed, object keys are
 * sorted by bytes and checked for collisions after composition, and floating-point numbers are
 * refused with their path. canonicalize builds the canonical copy recursively, pushing and popping
 * a shared Path. OnePassWriter writes the same bytes directly and hands each object with a
 * non-ASCII key, and each error, to canonicalize, so output and messages match. CanonicalHooks
 * applies these rules for the record writer, and to_canonical_bytes and sign_canonical build on
 * the one-pass writer.
 */
#include "selvarind/crypto/canonical.hpp"

#include <algorithm>
#include <optional>

#include "selvarind/bytes/utf8.hpp"
#include "selvarind/error/debug_quote.hpp"
#include "selvarind/json/writer.hpp"

namespace selvarind::crypto::canonical {

using error::CoreError;
using json::Array;
using json::Object;
using json::Value;

namespace {

// Base letter, combining mark, precomposed result (NFC of the pair).
struct Composition {
    char32_t base;
    char32_t mark;
    char32_t composed;
};

constexpr Composition kCompositions[] = {
    {U'A', 0x300, 0xC0}, {U'A', 0x301, 0xC1}, {U'A', 0x302, 0xC2}, {U'A', 0x303, 0xC3}, {U'A', 0x308, 0xC4},
    {U'A', 0x30A, 0xC5}, {U'a', 0x300, 0xE0}, {U'a', 0x301, 0xE1}, {U'a', 0x302, 0xE2}, {U'a', 0x303, 0xE3},
    {U'a', 0x308, 0xE4}, {U'a', 0x30A, 0xE5}, {U'E', 0x300, 0xC8}, {U'E', 0x301, 0xC9}, {U'E', 0x302, 0xCA},
    {U'E', 0x308, 0xCB}, {U'e', 0x300, 0xE8}, {U'e', 0x301, 0xE9}, {U'e', 0x302, 0xEA}, {U'e', 0x308, 0xEB},
    {U'I', 0x300, 0xCC}, {U'I', 0x301, 0xCD}, {U'I', 0x302, 0xCE}, {U'I', 0x308, 0xCF}, {U'i', 0x300, 0xEC},
    {U'i', 0x301, 0xED}, {U'i', 0x302, 0xEE}, {U'i', 0x308, 0xEF}, {U'O', 0x300, 0xD2}, {U'O', 0x301, 0xD3},
    {U'O', 0x302, 0xD4}, {U'O', 0x303, 0xD5}, {U'O', 0x308, 0xD6}, {U'o', 0x300, 0xF2}, {U'o', 0x301, 0xF3},
    {U'o', 0x302, 0xF4}, {U'o', 0x303, 0xF5}, {U'o', 0x308, 0xF6}, {U'U', 0x300, 0xD9}, {U'U', 0x301, 0xDA},
    {U'U', 0x302, 0xDB}, {U'U', 0x308, 0xDC}, {U'u', 0x300, 0xF9}, {U'u', 0x301, 0xFA}, {U'u', 0x302, 0xFB},
    {U'u', 0x308, 0xFC}, {U'N', 0x303, 0xD1}, {U'n', 0x303, 0xF1}, {U'Y', 0x301, 0xDD}, {U'y', 0x301, 0xFD},
    {U'y', 0x308, 0xFF}, {U'C', 0x30C, 0x10C}, {U'c', 0x30C, 0x10D}, {U'S', 0x30C, 0x160}, {U's', 0x30C, 0x161},
    {U'Z', 0x30C, 0x17D}, {U'z', 0x30C, 0x17E},
};
// Keeps the table in step with the count stated for compose_latin.
static_assert(std::size(kCompositions) == 57);

// Marks outside this range, such as U+20DD, are never composed.
bool is_combining_mark(char32_t cp) { return cp >= 0x300 && cp <= 0x36F; }

std::optional<char32_t> composition_of(char32_t base, char32_t mark) {
    for (const auto& c : kCompositions)
        if (c.base == base && c.mark == mark) return c.composed;
    return std::nullopt;
}

// Keys are joined with an unescaped '.', so a key containing a dot reads like two segments. For
// example, key "x" then index 2 gives "x.2".
std::string joined(const Path& path) {
    if (path.empty()) return "<root>";
    std::string out = path.front();
    for (std::size_t i = 1; i < path.size(); ++i) out += "." + path[i];
    return out;
}

std::expected<Value, CoreError> canonicalize_array(const Array& array, Path& path) {
    Array out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        path.push_back(std::to_string(i));
        auto element = canonicalize(array[i], path);
        // Popped before the error check, so the caller's path is the same after success and after
        // failure.
        path.pop_back();
        if (!element) return element;
        out.push_back(std::move(*element));
    }
    return Value(std::move(out));
}

std::expected<Value, CoreError> canonicalize_object(const Object& object, Path& path) {
    std::vector<std::pair<std::string, Value>> members;
    members.reserve(object.size());
    for (const auto& [key, value] : object) {
        // Composed before it enters the path, so error paths show the composed key.
        std::string composed = compose_latin(key);
        path.push_back(composed);
        // Every value is canonicalised before the sort, so a float anywhere in the object is
        // reported ahead of any duplicate key.
        auto normalised = canonicalize(value, path);
        path.pop_back();
        if (!normalised) return normalised;
        members.emplace_back(std::move(composed), std::move(*normalised));
    }
    // std::string compares as unsigned bytes, so "z" sorts before "é" (0xC3 0xA9).
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // After sorting, equal keys are neighbours, so the first pair found is the byte-smallest
    // duplicate; that key is the one the message names.
    auto duplicate = std::adjacent_find(members.begin(), members.end(),
                                        [](const auto& a, const auto& b) { return a.first == b.first; });
    if (duplicate != members.end())
        return std::unexpected(CoreError::canonical_serialization(
            "duplicate object key " + error::debug_quote(duplicate->first) + " after Unicode normalisation"));
    Object out;
    for (auto& [key, value] : members) out.emplace_hint(out.end(), std::move(key), std::move(value));
    return Value(std::move(out));
}

}  // namespace

std::string compose_latin(std::string_view text) {
    // Pure ASCII holds neither a table letter nor a mark, so it is copied unchanged.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Ill-formed bytes are copied through as they are.
        const bytes::Utf8Char c = bytes::decode_utf8(text, pos);
        const std::size_t next = pos + c.length;
        // Only the one character right after a well-formed base is tried. So "a" followed by
        // U+0301 twice gives "á" and then a bare U+0301.
        if (c.valid && next < text.size()) {
            const bytes::Utf8Char m = bytes::decode_utf8(text, next);
            if (m.valid && is_combining_mark(m.code_point)) {
                if (auto composed = composition_of(c.code_point, m.code_point)) {
                    bytes::append_utf8(out, *composed);
                    pos = next + m.length;
                    continue;
                }
            }
        }
        // Without a composition the current character's bytes are copied as they are, whether or
        // not they are well-formed.
        out.append(text.substr(pos, c.length));
        pos = next;
    }
    return out;
}

std::expected<Value, CoreError> canonicalize(const Value& value, Path& path) {
    // Checked first, so a float is refused even when it holds an integral value such as 1.0.
    if (value.is_float())
        return std::unexpected(CoreError::canonical_serialization(
            "floating-point number at " + joined(path) +
            " cannot be canonicalised; use an integer or a decimal string in signed contracts"));
    if (value.is_string()) return Value(compose_latin(value.as_string()));
    if (value.is_array()) return canonicalize_array(value.as_array(), path);
    if (value.is_object()) return canonicalize_object(value.as_object(), path);
    return value;
}

std::expected<Value, CoreError> canonicalize(const Value& value) {
    Path path;
    return canonicalize(value, path);
}

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Writes the canonical bytes of a value in one pass, without first building
// its canonical copy: what canonicalize gives, written compactly, for a
// fraction of the cost on large values. The path to the value is kept as
// views and indices until an error needs it.
class OnePassWriter {
public:
    explicit OnePassWriter(json::Writer& writer) : writer_(writer) {}

    std::optional<CoreError> value(const Value& value) {
        // canonicalize always fails on a float, so it is called here only to produce the identical
        // message, with the trail rebuilt as a Path.
        if (value.is_float()) return canonicalize(value, path()).error();
        if (value.is_string()) {
            detail::CanonicalHooks{}.string(writer_, value.as_string());
            return std::nullopt;
        }
        if (value.is_array()) return array(value.as_array());
        if (value.is_object()) return object(value);
        json::write_value(writer_, value);
        return std::nullopt;
    }

private:
    struct Segment {
        // An array element leaves key default-constructed with null data. Any object key, even an
        // empty one, views a std::string and so has non-null data.
        std::string_view key;  // none for an array element
        std::size_t index;
    };

    std::optional<CoreError> array(const Array& array) {
        writer_.begin_array();
        for (std::size_t i = 0; i < array.size(); ++i) {
            writer_.element();
            // On error the array is left open; callers then return the error and never use the
            // partial output.
            if (auto error = member(Segment{{}, i}, array[i])) return error;
        }
        writer_.end_array();
        return std::nullopt;
    }

    // Keys that are all ASCII compose to themselves: the object is already in
    // canonical order and cannot hold a duplicate. Others take the full way.
    std::optional<CoreError> object(const Value& value) {
        const Object& object = value.as_object();
        if (!std::all_of(object.begin(), object.end(), [](const auto& m) { return is_ascii(m.first); })) {
            // Re-sorting and the duplicate check need the whole object, so canonicalize builds the
            // subtree with this object's path, and that subtree is written whole.
            auto normalised = canonicalize(value, path());
            if (!normalised) return std::move(normalised.error());
            json::write_value(writer_, *normalised);
            return std::nullopt;
        }
        writer_.begin_object();
        for (const auto& [key, item] : object) {
            writer_.key(key);
            if (auto error = member(Segment{key, 0}, item)) return error;
        }
        writer_.end_object();
        return std::nullopt;
    }

    std::optional<CoreError> member(Segment segment, const Value& item) {
        trail_.push_back(segment);
        auto error = value(item);
        trail_.pop_back();
        return error;
    }

    // The path as canonicalize keeps it, for the errors it reports.
    Path& path() {
        path_.clear();
        // Only objects whose keys are all ASCII are walked here, so each key equals its composed
        // form. The rebuilt path therefore matches what canonicalize would show.
        for (const Segment& s : trail_) path_.push_back(s.key.data() ? std::string(s.key) : std::to_string(s.index));
        return path_;
    }

    json::Writer& writer_;
    std::vector<Segment> trail_;
    Path path_;
};

}  // namespace

void detail::CanonicalHooks::string(json::Writer& writer, std::string_view text) {
    if (is_ascii(text)) writer.string(text);
    else writer.string(compose_latin(text));
}

bool detail::CanonicalHooks::value(json::Writer& writer, const Value& value) {
    // True when the value was written without error; on false the writer's content is incomplete.
    return !OnePassWriter(writer).value(value).has_value();
}

void write_value(const Value& value, std::string& out) { out += json::write_compact(value); }

void write_canonical_string(std::string_view text, std::string& out) { json::append_quoted(out, text); }

std::expected<std::string, CoreError> to_canonical_bytes(const Value& value) {
    json::Writer writer(json::Writer::Style::compact);
    // Every error comes from canonicalize, so it carries the same message and path as the two-step
    // route.
    if (auto error = OnePassWriter(writer).value(value)) return std::unexpected(std::move(*error));
    return writer.take();
}

std::expected<Signature, CoreError> sign_canonical(const SigningKey& key, const Value& value) {
    auto bytes = to_canonical_bytes(value);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The signature covers exactly these bytes; a canonicalisation failure returns before any
    // signing.
    return key.sign_bytes(*bytes);
}

}  // namespace selvarind::crypto::canonical
