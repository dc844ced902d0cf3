/*
 * Implements the out-of-line parts of the JSON record engine: error-text helpers used by the
 * generated record readers, the bool, string and generic-value codecs, and a fast reader for
 * arrays of byte integers. Every reader returns false on failure and leaves the error in the
 * Reader, so callers just propagate the false. Byte arrays go through read_byte_elements, which
 * decodes runs of plain elements in bulk into a 4096-byte stack buffer and passes each run to a
 * sink. Fixed-size arrays copy into caller storage and wipe that buffer afterwards, while growable
 * byte vectors reserve room from an estimate of the text still to come.
 */
#include "selvarind/json/record.hpp"

#include <cstring>

#include "selvarind/bytes/secret.hpp"
#include "selvarind/json/byte_text.hpp"
#include "selvarind/json/huge_pages.hpp"

namespace selvarind::json {

namespace detail {

// Builds the "expected" part of an error: one name gives "`a`", two give "`a` or `b`", three or
// more give "one of `a`, `b`, `c`", and an empty list gives an empty string.
std::string one_of(Names names) {
    std::string out;
    const auto quoted = [&](std::string_view name) {
        out += '`';
        out += name;
        out += '`';
    };
    if (names.size() == 2) {
        quoted(names[0]);
        out += " or ";
        quoted(names[1]);
        return out;
    }
    if (names.size() > 2) out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        quoted(names[i]);
    }
    return out;
}

// An empty name list gets its own wording because one_of would produce nothing to follow
// "expected".
bool unknown_variant(Reader& r, std::string_view name, Names names) {
    if (names.empty()) return custom(r, "unknown variant `" + std::string(name) + "`, there are no variants");
    return custom(r, "unknown variant `" + std::string(name) + "`, expected " + one_of(names));
}

// std::find yields the end iterator on a miss, so an unknown key returns names.size();
// read_object_form treats that value as "undeclared, skip it".
std::size_t field_index(std::span<const std::string_view> names, std::string_view key) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), key) - names.begin());
}

std::string struct_text(std::string_view name) { return "struct " + std::string(name); }

std::string length_text(std::string_view name, std::size_t size) {
    return "struct " + std::string(name) + " with " + std::to_string(size) + " elements";
}

std::string array_length_text(std::size_t size) { return "an array of length " + std::to_string(size); }

bool invalid_length(Reader& r, std::size_t index, std::string_view expected) {
    return r.fail_data("invalid length " + std::to_string(index) + ", expected " + std::string(expected));
}

bool missing_field(Reader& r, std::string_view name) {
    return r.fail_data("missing field `" + std::string(name) + "`");
}

bool duplicate_field(Reader& r, std::string_view name) {
    return r.fail_data("duplicate field `" + std::string(name) + "`");
}

// Always returns false, so a caller can write `return custom(r, ...)` and stop reading in one
// step.
bool custom(Reader& r, std::string message) {
    r.fail_data(std::move(message));
    r.fix_position();
    return false;
}

// The opening quote is eaten here because parse_string starts after it; EOF and other value kinds
// fail before anything is consumed, the latter naming `expected`.
bool read_string(Reader& r, std::string_view& out, std::string_view expected) {
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '"') return r.invalid_type(expected);
    r.eat();
    return r.parse_string(out);
}

// A leading '-' is let through on purpose, so negative numbers are parsed and fail as "invalid
// value: integer `-1`" rather than as a wrong type. Floats give "invalid type: floating point
// ...", and integers above `max` give "invalid value", e.g. 65536 with max 65535 for "u16".
bool read_uint(Reader& r, std::uint64_t max, std::string_view name, std::uint64_t& out) {
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '-' && (c < '0' || c > '9')) return r.invalid_type(name);
    Number number;
    if (!r.parse_number(number)) return false;
    if (number.kind == Number::Kind::unsigned_int && number.u <= max) {
        out = number.u;
        return true;
    }
    const char* kind = number.kind == Number::Kind::floating ? "invalid type: " : "invalid value: ";
    return custom(r, kind + unexpected_text(number) + ", expected " + std::string(name));
}

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The slow path for a single element: the u8 codec reads it or produces the exact error for its
// form.
bool read_byte(Reader& r, std::uint8_t& out) { return codec<std::uint8_t>::read(r, out); }

// Reads the elements of a byte array after its opening bracket; stops at the
// closing bracket (not consumed) or after `limit` elements. `sink(bytes, n)`
// receives them in runs.
template <class Sink>
bool read_byte_elements(Reader& r, std::size_t limit, std::size_t& count, Sink&& sink,
                        std::array<std::uint8_t, 4096>& run) {
    // The document is inspected directly so that the usual comma-then-digit separator can be
    // passed over without a next_element call.
    const std::string_view doc = r.document();
    bool first = true;
    count = 0;
    while (count < limit) {
        // Fast separator handling: a comma directly followed by a digit.
        std::size_t pos = r.index();
        // The bounds check keeps doc[pos + 1] inside the text. Whitespace, a closing bracket, the
        // first element and any other separator go through next_element, which checks the syntax
        // and reports the end of the array.
        if (!first && pos + 1 < doc.size() && doc[pos] == ',' && is_digit(doc[pos + 1])) {
            ++pos;
        } else {
            bool more = false;
            if (!r.next_element(first, more)) return false;
            if (!more) return true;
            pos = r.index();
        }
        first = false;
        // At most min(4096, limit - count) elements are decoded, so a fixed-size array never takes
        // more than `limit`; once `limit` is reached the loop stops, and whatever follows is left
        // to the caller's end_array.
        const PlainRun plain = decode_plain_run(doc, pos, run.data(), std::min(run.size(), limit - count));
        r.advance_to(plain.end);
        r.passed();
        // taken == 0 means nothing at pos could be decoded in bulk, so exactly one element is read
        // the general way.
        if (plain.taken == 0) {
            // One element of another form, read or refused the general way.
            if (!read_byte(r, run[0])) return false;
            sink(run.data(), 1);
            ++count;
            continue;
        }
        sink(run.data(), plain.taken);
        count += plain.taken;
    }
    return true;
}

// The bytes read may be a secret (the owner's seed): the run they passed
// through on the stack is wiped before the function returns.
template <class Sink>
bool read_byte_elements_wiped(Reader& r, std::size_t limit, std::size_t& count, Sink&& sink) {
    // The buffer is left uninitialised; only the bytes decoded into it are passed to the sink, and
    // the whole buffer is wiped afterwards, whether or not the read succeeded.
    std::array<std::uint8_t, 4096> run;
    const bool ok = read_byte_elements(r, limit, count, sink, run);
    bytes::wipe(run);
    return ok;
}

}  // namespace

// enter() is called before the bracket is eaten so that the nesting depth counts this array.
// leave() is then called on both the success and the failure path before fail_in_array or
// end_array.
bool read_byte_array(Reader& r, std::uint8_t* data, std::size_t size) {
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '[') return r.invalid_type(array_length_text(size));
    if (!r.enter()) return false;
    r.eat();
    std::size_t count = 0;
    bool ok = read_byte_elements_wiped(
        r, size, count, [&](const std::uint8_t* bytes, std::size_t n) { std::copy_n(bytes, n, data + count); });
    // Too few elements name the count actually read: 3 elements for a 32-byte array fail with
    // "invalid length 3, expected an array of length 32".
    if (ok && count < size) ok = invalid_length(r, count, array_length_text(size));
    r.leave();
    if (!ok) {
        r.fail_in_array();
        return false;
    }
    return r.end_array();
}

// Each byte becomes an unsigned-integer Value, matching how a parsed byte array would read back as
// a generic value.
Value bytes_value(const std::uint8_t* data, std::size_t size) {
    Array array;
    array.reserve(size);
    for (std::size_t i = 0; i < size; ++i) array.emplace_back(std::uint64_t{data[i]});
    return Value(std::move(array));
}

}  // namespace detail

// Only 't' or 'f' can start a boolean; parse_ident checks the remaining letters, and any other
// first byte, including 'n' for null, fails as a wrong type naming "a boolean".
bool codec<bool>::read(Reader& r, bool& out) {
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c == 't' || c == 'f') {
        r.eat();
        if (!r.parse_ident(c == 't' ? "rue" : "alse")) return false;
        out = c == 't';
        return true;
    }
    return r.invalid_type("a boolean");
}

bool codec<std::string>::read(Reader& r, std::string& out) {
    std::string_view text;
    if (!detail::read_string(r, text, "a string")) return false;
    out.assign(text);
    return true;
}

// Byte strings this long (the store's ciphertext) reserve their room at once.
constexpr std::size_t kLong = 4096;

// Room for a long byte string of which `taken` elements were read from the
// text after `begin`: the rest of the document written as densely, and a
// sixteenth more. Close, so that wiping the whole room of a decrypted store
// costs little more than its length; a denser rest only means growing.
std::size_t long_array_room(const Reader& r, std::size_t begin, std::size_t taken) {
    // Worked example: begin 100, index 4100 after 1000 elements gives 4.0 bytes per element; a
    // 40100-byte document leaves 36000 bytes, so rest is 9000, and the room is 1000 + 9562 + 64 =
    // 10626. `taken` is never zero here because the only caller passes at least kLong.
    const double per_element = static_cast<double>(r.index() - begin) / static_cast<double>(taken);
    const double rest = static_cast<double>(r.document().size() - r.index()) / per_element;
    return taken + static_cast<std::size_t>(rest + rest / 16) + 64;
}

bool codec<std::vector<std::uint8_t>>::read(Reader& r, std::vector<std::uint8_t>& out) {
    out.clear();
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '[') return r.invalid_type("a sequence");
    if (!r.enter()) return false;
    r.eat();
    const std::size_t begin = r.index();
    std::size_t count = 0;
    std::array<std::uint8_t, 4096> run;
    // A limit of the largest size_t means there is no element cap; the loop ends only at the
    // closing bracket or at an error.
    const bool ok = detail::read_byte_elements(r, static_cast<std::size_t>(-1), count,
                                               [&](const std::uint8_t* bytes, std::size_t n) {
                                                   // Small vectors grow by ordinary insertion. The
                                                   // estimate is used only once at least kLong bytes
                                                   // are held and the free capacity cannot take the
                                                   // next run, and the new buffer is then advised for
                                                   // huge pages.
                                                   if (out.capacity() - out.size() < n && out.size() >= kLong) {
                                                       out.reserve(long_array_room(r, begin, out.size() + n));
                                                       advise_huge_pages(out.data(), out.capacity());
                                                   }
                                                   out.insert(out.end(), bytes, bytes + n);
                                               },
                                               run);
    r.leave();
    if (!ok) {
        r.fail_in_array();
        return false;
    }
    return r.end_array();
}

Value codec<std::vector<std::uint8_t>>::to_value(const std::vector<std::uint8_t>& value) {
    return detail::bytes_value(value.data(), value.size());
}

namespace {

// Dispatches on the first byte after whitespace; numbers fall through the switch to the checks
// below it. Nested arrays and objects recurse through read_array and read_object, whose enter()
// call fails past the nesting limit.
bool read_any(Reader& r, Value& out) {
    const int c = r.skip_whitespace();
    switch (c) {
    case -1:
        return r.fail_peek(msg::eof_value);
    case 'n':
        r.eat();
        if (!r.parse_ident("ull")) return false;
        out = Value();
        return true;
    case 't':
    case 'f':
        r.eat();
        if (!r.parse_ident(c == 't' ? "rue" : "alse")) return false;
        out = Value(c == 't');
        return true;
    case '"': {
        r.eat();
        std::string_view text;
        if (!r.parse_string(text)) return false;
        out = Value(std::string(text));
        return true;
    }
    case '[': {
        Array array;
        if (!detail::read_array(r, "any valid JSON value", [&](Reader& rr) {
                Value item;
                if (!read_any(rr, item)) return false;
                array.push_back(std::move(item));
                return true;
            }))
            return false;
        out = Value(std::move(array));
        return true;
    }
    case '{': {
        Object object;
        if (!detail::read_object(r, "any valid JSON value", [&](Reader& rr) {
                // The member callback is entered with the key's opening quote next, so the quote
                // is eaten before parse_string.
                rr.eat();
                std::string_view key;
                if (!rr.parse_string(key)) return false;
                std::string name(key);
                Value item;
                if (!rr.object_colon() || !read_any(rr, item)) return false;
                // insert_or_assign makes a repeated key keep its last value: {"k":1,"k":2} reads
                // as k = 2.
                object.insert_or_assign(std::move(name), std::move(item));
                return true;
            }))
            return false;
        out = Value(std::move(object));
        return true;
    }
    default:
        break;
    }
    // Here every kind of value is acceptable, so an unexpected byte is reported as "expected
    // value" rather than as a wrong type.
    if (c != '-' && (c < '0' || c > '9')) return r.fail_peek(msg::expected_value);
    Number number;
    if (!r.parse_number(number)) return false;
    // Negative integers stay a separate kind from unsigned ones, and anything parse_number turned
    // into a double is stored as a float.
    switch (number.kind) {
    case Number::Kind::unsigned_int: out = Value(number.u); break;
    case Number::Kind::negative_int: out = Value(number.i); break;
    case Number::Kind::floating: out = Value(number.f); break;
    }
    return true;
}

}  // namespace

bool codec<Value>::read(Reader& r, Value& out) { return read_any(r, out); }

}  // namespace selvarind::json
