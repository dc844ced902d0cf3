#include "selvarind/json/record.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace selvarind::json {

namespace detail {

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

bool unknown_variant(Reader& r, std::string_view name, Names names) {
    if (names.empty()) return custom(r, "unknown variant `" + std::string(name) + "`, there are no variants");
    return custom(r, "unknown variant `" + std::string(name) + "`, expected " + one_of(names));
}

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

bool custom(Reader& r, std::string message) {
    r.fail_data(std::move(message));
    r.fix_position();
    return false;
}

bool read_string(Reader& r, std::string_view& out, std::string_view expected) {
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '"') return r.invalid_type(expected);
    r.eat();
    return r.parse_string(out);
}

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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Bytes that would make a number longer than the plain form.
bool continues_number(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E'; }

// One bit per byte of the 64 bytes at p, set for each byte that is not an
// ASCII digit. Per word: x & 0x7F plus 0x76 reaches 0x80 exactly when it is
// 10 or more and never carries into the next byte; the multiplication then
// gathers the eight top bits into one byte.
std::uint64_t non_digit_bits(const char* p) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * k, 8);
        const std::uint64_t x = w ^ (kOnes * '0');
        const std::uint64_t tops = (((x & ~kHighBits) + kOnes * 0x76) | x) & kHighBits;
        bits |= ((tops >> 7) * 0x0102040810204080ULL) >> 56 << (8 * k);
    }
    return bits;
}

// The number written by the `length` (1 to 3) digits at p; reads four bytes.
unsigned digits_value(const char* p, unsigned length) {
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    // Right-align the digits as a four-digit number ("7" -> "0007"), then
    // combine neighbouring digits into pairs and the two pairs.
    x = (x ^ 0x30303030u) << (32 - 8 * length);
    x = x * 10 + (x >> 8);
    return (x & 0xFF) * 100 + ((x >> 16) & 0xFF);
}

struct PlainRun {
    std::size_t taken = 0;  // elements decoded
    std::size_t end = 0;    // index of the byte after the last of them
};

// What decoding one 64-byte window of a run gave.
struct WindowStep {
    unsigned taken = 0;  // elements decoded
    unsigned end = 0;    // window index of the byte after the last of them
    unsigned next = 0;   // window index where the next window starts
    bool stop = false;   // the run ends in this window
};

// The general decoder of a window that starts at an element: takes elements
// until one is not of the plain form or not followed by a comma.
WindowStep decode_window_slow(const char* w, std::uint8_t* out, std::size_t max) {
    WindowStep step;
    unsigned from = 0;  // start of the current element
    for (std::uint64_t ends = non_digit_bits(w); ends != 0; ends &= ends - 1) {
        const auto end = static_cast<unsigned>(std::countr_zero(ends));
        const unsigned length = end - from;
        const char* p = w + from;
        step.stop = true;
        if (length - 1 > 2) return step;  // none, or more than three digits
        const unsigned value = digits_value(p, length);
        if ((length > 1 && p[0] == '0') || value > 255 || continues_number(p[length])) return step;
        out[step.taken++] = static_cast<std::uint8_t>(value);
        step.end = end;
        if (p[length] != ',' || step.taken == max) return step;
        from = end + 1;
    }
    step.next = from;
    step.stop = from == 0;  // 64 digits in a row
    return step;
}

#if defined(__SSE2__)

std::uint64_t mask_bits(__m128i mask, int k) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << (16 * k);
}

// Digit values of the bytes (anything for other bytes), and which bytes are
// digits.
__m128i digit_values(__m128i bytes) { return _mm_sub_epi8(bytes, _mm_set1_epi8('0')); }
__m128i is_digit(__m128i values) { return _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values); }

// Bytes multiplied by a factor, each byte times the factor staying below 256.
__m128i times(__m128i bytes, short factor) { return _mm_mullo_epi16(bytes, _mm_set1_epi16(factor)); }

// Bit k of each mask stands for byte k of a 64-byte window. `values[k]`
// holds, where byte k is the last digit of an element, the element's value.
struct Window {
    std::uint64_t digits = 0;
    std::uint64_t commas = 0;
    std::uint64_t zeros = 0;
    std::uint64_t too_large = 0;  // the value at k is above 255
    alignas(16) std::uint8_t values[64];
};

// Reads the 64 bytes at w and the two before them (w - 2 must lie in the
// document). Each byte's value counts
// the digit before it tenfold when that is a digit, and the one before that
// a hundredfold when both are digits.
void classify(const char* w, Window& window) {
    for (int k = 0; k < 4; ++k) {
        const char* p = w + 16 * k;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i d0 = digit_values(v);
        const __m128i d1 = digit_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1)));
        const __m128i d2 = digit_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2)));
        const __m128i m0 = is_digit(d0);
        const __m128i m1 = _mm_and_si128(m0, is_digit(d1));
        const __m128i m2 = _mm_and_si128(m1, is_digit(d2));
        const __m128i tens = _mm_add_epi8(d0, times(_mm_and_si128(d1, m1), 10));  // at most 99
        // A hundreds digit above 2 spoils its neighbour too; it makes the
        // value too large anyway.
        const __m128i hundreds = _mm_and_si128(d2, m2);
        const __m128i hundredfold = times(hundreds, 100);
        const __m128i value = _mm_add_epi8(tens, hundredfold);
        const __m128i fits = _mm_and_si128(_mm_cmpeq_epi8(value, _mm_adds_epu8(tens, hundredfold)),
                                           _mm_cmpeq_epi8(_mm_min_epu8(hundreds, _mm_set1_epi8(2)), hundreds));
        const __m128i large = _mm_xor_si128(fits, _mm_set1_epi8(-1));
        _mm_store_si128(reinterpret_cast<__m128i*>(window.values + 16 * k), value);
        window.digits |= mask_bits(m0, k);
        window.commas |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), k);
        window.zeros |= mask_bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')), k);
        window.too_large |= mask_bits(large, k);
    }
}

// The usual window: only plain elements and single commas, up to its end or
// up to the closing bracket. Its shape and values are checked for all
// elements at once, so each element costs little more than its store.
// False for any other window, which the general decoder then takes.
bool decode_window_fast(const char* w, std::uint8_t* out, std::size_t max, WindowStep& step) {
    Window b;
    classify(w, b);
    const std::uint64_t digits = b.digits, commas = b.commas;
    const std::uint64_t others = ~(digits | commas);
    std::uint64_t region = ~std::uint64_t{0};
    std::uint64_t ends = digits & (commas >> 1);  // digits followed by a comma
    if (others != 0) {
        const auto stop = static_cast<unsigned>(std::countr_zero(others));
        if (w[stop] != ']') return false;
        region = (std::uint64_t{1} << stop) - 1;
        ends = (ends | (digits & (std::uint64_t{1} << stop >> 1))) & region;
    }
    const std::uint64_t starts = digits & ~(digits << 1);
    const std::uint64_t faults = (commas & (commas << 1))                                   // ",,"
                                 | (digits & (digits << 1) & (digits << 2) & (digits << 3))  // four digits
                                 | (b.zeros & starts & (digits >> 1));                      // a leading zero
    // A window holds at most 32 elements: counting them is rarely needed.
    if ((digits & 1) == 0 || (faults & region) != 0 || (b.too_large & ends) != 0 || ends == 0 ||
        (max < 32 && static_cast<std::size_t>(std::popcount(ends)) > max))
        return false;
    unsigned taken = 0, last = 0;
    for (std::uint64_t e = ends; e != 0; e &= e - 1) {
        last = static_cast<unsigned>(std::countr_zero(e));
        out[taken++] = b.values[last];
    }
    // Between the ends, elements alternate with single commas.
    step = {taken, last + 1, last + 2, others != 0 || taken == max};
    return true;
}

#else

bool decode_window_fast(const char*, std::uint8_t*, std::size_t, WindowStep&) { return false; }

#endif

// Decodes a run of plain elements starting at the digit at doc[start]: one
// to three digits making at most 255, each but the last followed directly by
// a comma. Takes at most `max` into `out`. An element of any other form
// ("256", "1.5", "01", "7 ") is left to the general reader.
//
// The store's ciphertext holds millions of elements. Finding each element
// from the previous one's length would chain every step behind a load, and
// a loop exit at a varying count mispredicts; so the terminators of 64 bytes
// are found at once and each element is decoded from its own load. The
// counts stay in locals: stores through `out` could alias anything else.
PlainRun decode_plain_run(std::string_view doc, std::size_t start, std::uint8_t* out, std::size_t max) {
    if constexpr (std::endian::native != std::endian::little) return {0, start};
    const char* const base = doc.data();
    std::size_t n = 0;
    std::size_t after = start;
    std::size_t i = start;          // the window starts at an element
    while (i + 68 <= doc.size()) {  // the window and the widest read past it
        WindowStep step;
        if (i < 2 || !decode_window_fast(base + i, out + n, max - n, step))
            step = decode_window_slow(base + i, out + n, max - n);
        if (step.taken > 0) after = i + step.end;
        n += step.taken;
        if (step.stop) break;
        i += step.next;
    }
    return {n, after};
}

bool read_byte(Reader& r, std::uint8_t& out) { return codec<std::uint8_t>::read(r, out); }

// Reads the elements of a byte array after its opening bracket; stops at the
// closing bracket (not consumed) or after `limit` elements. `sink(bytes, n)`
// receives them in runs.
template <class Sink>
bool read_byte_elements(Reader& r, std::size_t limit, std::size_t& count, Sink&& sink) {
    const std::string_view doc = r.document();
    std::array<std::uint8_t, 4096> run;
    bool first = true;
    count = 0;
    while (count < limit) {
        // Fast separator handling: a comma directly followed by a digit.
        std::size_t pos = r.index();
        if (!first && pos + 1 < doc.size() && doc[pos] == ',' && is_digit(doc[pos + 1])) {
            ++pos;
        } else {
            bool more = false;
            if (!r.next_element(first, more)) return false;
            if (!more) return true;
            pos = r.index();
        }
        first = false;
        const PlainRun plain = decode_plain_run(doc, pos, run.data(), std::min(run.size(), limit - count));
        r.advance_to(plain.end);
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

}  // namespace

bool read_byte_array(Reader& r, std::uint8_t* data, std::size_t size) {
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '[') return r.invalid_type(array_length_text(size));
    if (!r.enter()) return false;
    r.eat();
    std::size_t count = 0;
    bool ok = read_byte_elements(r, size, count,
                                 [&](const std::uint8_t* bytes, std::size_t n) { std::copy_n(bytes, n, data + count); });
    if (ok && count < size) ok = invalid_length(r, count, array_length_text(size));
    r.leave();
    if (!ok) {
        r.fail_in_array();
        return false;
    }
    return r.end_array();
}

Value bytes_value(const std::uint8_t* data, std::size_t size) {
    Array array;
    array.reserve(size);
    for (std::size_t i = 0; i < size; ++i) array.emplace_back(std::uint64_t{data[i]});
    return Value(std::move(array));
}

}  // namespace detail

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

bool codec<std::vector<std::uint8_t>>::read(Reader& r, std::vector<std::uint8_t>& out) {
    out.clear();
    const int c = r.skip_whitespace();
    if (c < 0) return r.fail_peek(msg::eof_value);
    if (c != '[') return r.invalid_type("a sequence");
    if (!r.enter()) return false;
    r.eat();
    // Each element takes a digit and a separator at least, so the first
    // closing bracket bounds the count: the bytes never move while growing.
    const std::size_t close = r.document().find(']', r.index());
    if (close != std::string_view::npos) out.reserve((close - r.index() + 1) / 2);
    std::size_t count = 0;
    const bool ok = detail::read_byte_elements(r, static_cast<std::size_t>(-1), count,
                                               [&](const std::uint8_t* bytes, std::size_t n) {
                                                   out.insert(out.end(), bytes, bytes + n);
                                               });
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
                rr.eat();
                std::string_view key;
                if (!rr.parse_string(key)) return false;
                std::string name(key);
                Value item;
                if (!rr.object_colon() || !read_any(rr, item)) return false;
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
    if (c != '-' && (c < '0' || c > '9')) return r.fail_peek(msg::expected_value);
    Number number;
    if (!r.parse_number(number)) return false;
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
