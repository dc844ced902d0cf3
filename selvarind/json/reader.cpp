/*
 * Reads one in-memory JSON document front to back, with a single index `pos_` that every step
 * moves forward. Strings are scanned eight bytes at a time by plain_run_end and returned either as
 * views of the document or, when they hold escapes, as decoded text in `scratch_`. Numbers go from
 * parse_number through a chain of integer, fraction and exponent steps that track a significand
 * and a power of ten; every float ends in f64_from_parts, which re-reads the text from
 * `number_start_`. skip_value walks any value with the `frames_` stack instead of recursion.
 * Syntax errors get their offset at once through set_error, data errors from fail_data wait for
 * fix_position, and take_error turns the offset into a line and column with locate.
 */
#include "selvarind/json/reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "selvarind/bytes/hex.hpp"
#include "selvarind/bytes/utf8.hpp"
#include "selvarind/error/debug_quote.hpp"
#include "selvarind/json/number_text.hpp"

namespace selvarind::json {

namespace {

// Takes an int so that peek()'s -1 at the end of the document is simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Only messages beginning "EOF while" count as end-of-input errors; every other message passed to
// set_error is a syntax error, while data errors are set by fail_data instead.
Error::Category category_of(std::string_view message) {
    return message.starts_with("EOF while") ? Error::Category::eof : Error::Category::syntax;
}

// The count of decimal digits of n (1 for zero).
int decimal_digits(std::uint64_t n) {
    // For example 0 gives 1, 9 gives 1 and 999 gives 3: one more digit is counted each time n is
    // still at least 10.
    int count = 1;
    for (; n >= 10; n /= 10) ++count;
    return count;
}

// True when a byte ends the plain run of a string: quote, backslash or a
// control character.
bool is_string_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Multiplying a byte by kOnes copies it into all eight byte lanes of a word; kHighBits keeps only
// the top bit of each lane.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Sets the top bit of each byte of `w` that is below `n` (n <= 0x80). Borrows
// can mark bytes above a true one, never below it, so the lowest mark is exact.
std::uint64_t bytes_below(std::uint64_t w, std::uint8_t n) { return (w - kOnes * n) & ~w & kHighBits; }

// The same for bytes equal to `c`.
std::uint64_t bytes_equal(std::uint64_t w, char c) {
    // XOR turns every byte equal to `c` into zero, and zero is the only byte below 1.
    return bytes_below(w ^ (kOnes * static_cast<std::uint8_t>(c)), 1);
}

// The index of the first byte from `i` on that ends a plain run of string
// text, or `size`. Reads eight bytes at a time, since most strings are long
// runs of plain text. `high` gathers the top bits of the skipped bytes: zero
// means they were all ASCII and need no UTF-8 check.
std::size_t plain_run_end(const char* data, std::size_t i, std::size_t size, std::uint64_t& high) {
    // The word scan runs only on little-endian machines, where the lowest set bit belongs to the
    // first byte in memory; elsewhere every byte goes through the loop below.
    if constexpr (std::endian::native == std::endian::little) {
        // Written as `size - i` so that `i + 8` cannot wrap when `i` is near the top of the range.
        for (; size - i >= 8; i += 8) {
            std::uint64_t w;
            // memcpy reads eight bytes that may be unaligned without breaking aliasing rules.
            std::memcpy(&w, data + i, 8);
            const std::uint64_t special = bytes_equal(w, '"') | bytes_equal(w, '\\') | bytes_below(w, 0x20);
            if (special != 0) {
                // countr_zero finds the marked top bit of the first special byte; clearing the low
                // three bits gives the bit where that byte begins. A quote at byte 3 sets bit 31,
                // which becomes 24, so 3 bytes are skipped.
                const int skipped_bits = std::countr_zero(special) & ~7;
                // The mask keeps only the lanes before the special byte; when it is the first byte
                // the shift is 0 and nothing is added.
                high |= w & kHighBits & ((std::uint64_t{1} << skipped_bits) - 1);
                return i + static_cast<std::size_t>(skipped_bits / 8);
            }
            high |= w & kHighBits;
        }
    }
    // Handles the last fewer-than-eight bytes, or all bytes on big-endian machines.
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (is_string_special(c)) break;
        high |= c & 0x80u;
    }
    return i;
}

}  // namespace

// Integer kinds return from the switch; only a floating number reaches the last line.
std::string unexpected_text(const Number& number) {
    switch (number.kind) {
    case Number::Kind::unsigned_int:
        return "integer `" + std::to_string(number.u) + "`";
    case Number::Kind::negative_int:
        return "integer `" + std::to_string(number.i) + "`";
    case Number::Kind::floating:
        break;
    }
    return "floating point `" + float_json_text(number.f) + "`";
}

// ------------------------------------------------------------------ errors

void Reader::set_error(std::string_view message, std::size_t offset) {
    failed_ = true;
    // Marks the error as already placed, so a later fix_position leaves this offset alone and
    // take_error will locate it.
    positioned_ = true;
    error_.category = category_of(message);
    error_.message.assign(message);
    error_.offset = offset;
}

bool Reader::fail(std::string_view message) {
    set_error(message, pos_);
    return false;
}

bool Reader::fail_peek(std::string_view message) {
    // One past the peeked byte, so the column names that byte; at the end of the document the
    // offset is clamped to its size.
    set_error(message, std::min(doc_.size(), pos_ + 1));
    return false;
}

bool Reader::fail_data(std::string message) {
    failed_ = true;
    // The offset is left unset until fix_position, at the index where the enclosing value ends.
    positioned_ = false;
    error_.category = Error::Category::data;
    error_.message = std::move(message);
    return false;
}

void Reader::fix_position() {
    // Only the first call places a data error; positioned_ makes later calls do nothing.
    if (failed_ && !positioned_) {
        positioned_ = true;
        error_.offset = pos_;
    }
}

Error Reader::take_error() {
    // Moves the error out, so the reader's own copy is not meant to be read again; an unplaced
    // data error comes back without line and column.
    Error e = std::move(error_);
    if (positioned_) locate(e, doc_);
    return e;
}

// ------------------------------------------------------------------ strings

bool Reader::parse_string(std::string_view& out) {
    const std::size_t start = pos_;
    const char* data = doc_.data();
    const std::size_t size = doc_.size();
    std::uint64_t high = 0;
    // Fast path: scans from just after the opening quote for the first quote, backslash or control
    // byte.
    const std::size_t i = plain_run_end(data, pos_, size, high);
    if (i < size && data[i] == '"') {
        // No escapes: the text is a view of the document.
        pos_ = i + 1;
        const std::string_view text = doc_.substr(start, i - start);
        // When no scanned byte had its top bit set the text is ASCII and needs no UTF-8 check.
        const std::size_t valid = high == 0 ? text.size() : bytes::utf8_valid_prefix(text);
        if (valid != text.size()) {
            // pos_ is past the closing quote, so this gives start + valid + 1, one past the first
            // bad byte: for `ab` plus one bad byte, it is the index of the closing quote.
            set_error(msg::invalid_code_point, pos_ - (text.size() - valid));
            return false;
        }
        out = text;
        return true;
    }
    // Slow path: the plain prefix is copied to scratch_, and the loop copies each further plain
    // run and decodes each escape after it.
    scratch_.assign(doc_.substr(start, i - start));
    pos_ = i;
    for (;;) {
        const std::size_t run = plain_run_end(data, pos_, size, high);
        scratch_.append(data + pos_, run - pos_);
        pos_ = run;
        // Running out of text before the closing quote is an end-of-input error at the document's
        // end.
        if (pos_ == size) return fail(msg::eof_string);
        const char c = data[pos_];
        if (c == '"') {
            ++pos_;
            break;
        }
        if (c == '\\') {
            ++pos_;
            if (!parse_escape()) return false;
            continue;
        }
        // The control byte is consumed so that the offset includes it.
        ++pos_;
        return fail(msg::control_character);
    }
    // Decoded text is always validated in full, since it mixes raw bytes with UTF-8 written by the
    // escape decoders.
    const std::size_t valid = bytes::utf8_valid_prefix(scratch_);
    if (valid != scratch_.size()) {
        // Counted back from the closing quote in decoded bytes: an escape
        // after the fault moves the reported position off the raw one, and
        // the reading error texts keep that position.
        set_error(msg::invalid_code_point, pos_ - (scratch_.size() - valid));
        return false;
    }
    // The view points into scratch_, which the next string read overwrites.
    out = scratch_;
    return true;
}

bool Reader::match_key(std::string_view name) {
    const std::size_t end = pos_ + name.size();
    // Checking `end` against the size first keeps memcmp inside the document. On a mismatch no
    // error is set and pos_ is unchanged, so the caller can read the key with parse_string.
    if (end >= doc_.size() || doc_[end] != '"' || std::memcmp(doc_.data() + pos_, name.data(), name.size()) != 0)
        return false;
    pos_ = end + 1;
    return true;
}

bool Reader::parse_escape() {
    if (pos_ >= doc_.size()) return fail(msg::eof_string);
    // The escape letter is consumed before the switch, so an invalid one is included in the error
    // offset.
    const char c = doc_[pos_++];
    switch (c) {
    case '"': scratch_.push_back('"'); return true;
    case '\\': scratch_.push_back('\\'); return true;
    case '/': scratch_.push_back('/'); return true;
    case 'b': scratch_.push_back('\b'); return true;
    case 'f': scratch_.push_back('\f'); return true;
    case 'n': scratch_.push_back('\n'); return true;
    case 'r': scratch_.push_back('\r'); return true;
    case 't': scratch_.push_back('\t'); return true;
    case 'u': return parse_unicode_escape();
    default: return fail(msg::invalid_escape);
    }
}

bool Reader::decode_hex(std::uint16_t& out) {
    // With fewer than four bytes left, the index jumps to the end so the end-of-input error is
    // placed there.
    if (doc_.size() - pos_ < 4) {
        pos_ = doc_.size();
        return fail(msg::eof_string);
    }
    std::array<std::uint8_t, 2> value{};
    const bool ok = bytes::decode_hex(doc_.substr(pos_, 4), value);
    // The four bytes are consumed even when they are not hex, so the invalid-escape offset falls
    // after them.
    pos_ += 4;
    if (!ok) return fail(msg::invalid_escape);
    // value[0] becomes the high byte of the 16-bit unit.
    out = static_cast<std::uint16_t>(value[0] << 8 | value[1]);
    return true;
}

bool Reader::parse_unicode_escape() {
    std::uint16_t n = 0;
    if (!decode_hex(n)) return false;
    // A trailing surrogate with no leading one before it is rejected.
    if (n >= 0xDC00 && n <= 0xDFFF) return fail(msg::lone_surrogate);
    // Any unit outside the leading-surrogate range is a code point on its own and is written as
    // UTF-8 at once.
    if (n < 0xD800 || n > 0xDBFF) {
        bytes::append_utf8(scratch_, n);
        return true;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    if (pos_ >= doc_.size()) return fail(msg::eof_string);
    // A byte other than the backslash is consumed so that the error offset covers it.
    if (doc_[pos_] != '\\') {
        ++pos_;
        return fail(msg::end_of_hex_escape);
    }
    ++pos_;
    if (pos_ >= doc_.size()) return fail(msg::eof_string);
    if (doc_[pos_] != 'u') {
        ++pos_;
        return fail(msg::end_of_hex_escape);
    }
    ++pos_;
    std::uint16_t n2 = 0;
    if (!decode_hex(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(msg::lone_surrogate);
    // Joins the pair: D83D and DE00 give (0x3D << 10 | 0x200) + 0x10000 = 0x1F600.
    const std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u;
    bytes::append_utf8(scratch_, cp);
    return true;
}

bool Reader::skip_string() {
    const char* data = doc_.data();
    const std::size_t size = doc_.size();
    std::uint64_t high = 0;  // skipped strings need no UTF-8 check
    for (;;) {
        pos_ = plain_run_end(data, pos_, size, high);
        if (pos_ == size) return fail(msg::eof_string);
        const char c = data[pos_];
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c != '\\') return fail(msg::control_character);
        ++pos_;
        if (!skip_escape()) return false;
    }
}

bool Reader::skip_escape() {
    if (pos_ >= doc_.size()) return fail(msg::eof_string);
    const char c = doc_[pos_++];
    switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return true;
    case 'u': {
        std::uint16_t ignored = 0;
        return decode_hex(ignored);
    }
    default:
        return fail(msg::invalid_escape);
    }
}

bool Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= doc_.size()) return fail(msg::eof_value);
        // Each byte is consumed before the comparison, so the offset includes a wrong byte; `nul`
        // at the end of the document fails as end of input.
        if (doc_[pos_++] != expected) return fail(msg::expected_ident);
    }
    return true;
}

// ------------------------------------------------------------------ numbers

bool Reader::parse_number(Number& out) {
    // f64_from_parts re-reads the text from here, so every path to a double must pass through this
    // function.
    number_start_ = pos_;
    if (peek() == '-') {
        eat();
        // The minus sign stays inside the text that from_chars reads later.
        return parse_integer(false, out);
    }
    return parse_integer(true, out);
}

bool Reader::parse_integer(bool positive, Number& out) {
    if (pos_ >= doc_.size()) return fail(msg::eof_value);
    const int c = static_cast<unsigned char>(doc_[pos_++]);
    if (c == '0') {
        // A leading zero may not be followed by a digit: `01` fails with an offset that includes
        // the `1`.
        if (is_digit(peek())) return fail_peek(msg::invalid_number);
        return parse_number_tail(positive, 0, out);
    }
    if (!is_digit(c)) return fail(msg::invalid_number);
    std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
    for (;;) {
        const int d = peek();
        if (!is_digit(d)) return parse_number_tail(positive, significand, out);
        const auto digit = static_cast<std::uint64_t>(d - '0');
        // UINT64_MAX / 10 is 1844674407370955161 and UINT64_MAX % 10 is 5, so the next digit would
        // overflow when the significand is larger than that quotient, or equal to it with a digit
        // above 5.
        if (significand >= UINT64_MAX / 10 && (significand > UINT64_MAX / 10 || digit > UINT64_MAX % 10)) {
            out.kind = Number::Kind::floating;
            // The digit is not eaten here; parse_long_integer counts it and all later integer
            // digits as powers of ten.
            return parse_long_integer(positive, significand, out.f);
        }
        eat();
        significand = significand * 10 + digit;
    }
}

bool Reader::parse_number_tail(bool positive, std::uint64_t significand, Number& out) {
    const int c = peek();
    if (c == '.') {
        out.kind = Number::Kind::floating;
        return parse_decimal(positive, significand, 0, out.f);
    }
    if (c == 'e' || c == 'E') {
        out.kind = Number::Kind::floating;
        return parse_exponent(positive, significand, 0, out.f);
    }
    if (positive) {
        out.kind = Number::Kind::unsigned_int;
        out.u = significand;
        return true;
    }
    // The negation wraps: a significand of 5 gives -5, and 2^63 gives INT64_MIN, which still fits;
    // 0 gives 0 and 2^63 + 1 gives a positive value, so both fall to the double branch.
    const auto neg = static_cast<std::int64_t>(0 - significand);
    if (neg >= 0) {
        // -0 and magnitudes beyond the signed range become doubles.
        out.kind = Number::Kind::floating;
        out.f = -static_cast<double>(significand);
    } else {
        out.kind = Number::Kind::negative_int;
        out.i = neg;
    }
    return true;
}

bool Reader::parse_decimal(bool positive, std::uint64_t significand, int exponent_before, double& out) {
    // Eats the '.'; callers arrive with it still next.
    eat();
    int exponent_after = 0;
    while (is_digit(peek())) {
        const auto digit = static_cast<std::uint64_t>(peek() - '0');
        if (significand >= UINT64_MAX / 10 && (significand > UINT64_MAX / 10 || digit > UINT64_MAX % 10))
            return parse_decimal_overflow(positive, significand, exponent_before + exponent_after, out);
        eat();
        significand = significand * 10 + digit;
        // Each fraction digit lowers the power of ten: `1.25` ends with significand 125 and
        // exponent -2.
        --exponent_after;
    }
    // At least one digit must follow the dot: `1.` at the end is end of input, and `1.x` is an
    // invalid number.
    if (exponent_after == 0) return fail_peek(peek() < 0 ? msg::eof_value : msg::invalid_number);
    const int exponent = exponent_before + exponent_after;
    const int c = peek();
    if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent, out);
    return f64_from_parts(positive, significand, exponent, out);
}

bool Reader::parse_exponent(bool positive, std::uint64_t significand, int starting_exp, double& out) {
    eat();
    bool positive_exp = true;
    if (peek() == '+') {
        eat();
    } else if (peek() == '-') {
        eat();
        positive_exp = false;
    }
    // At least one exponent digit is required: `1e` and `1e+` at the end are end of input, and
    // `1ex` is an invalid number.
    if (pos_ >= doc_.size()) return fail(msg::eof_value);
    const int first = static_cast<unsigned char>(doc_[pos_++]);
    if (!is_digit(first)) return fail(msg::invalid_number);
    std::int32_t exp = first - '0';
    while (is_digit(peek())) {
        eat();
        const int digit = doc_[pos_ - 1] - '0';
        // An exponent that would pass INT32_MAX stops here; the rest of its digits are skipped by
        // parse_exponent_overflow.
        if (exp >= INT32_MAX / 10 && (exp > INT32_MAX / 10 || digit > INT32_MAX % 10))
            return parse_exponent_overflow(positive, significand == 0, positive_exp, out);
        exp = exp * 10 + digit;
    }
    // Summed in 64 bits so that adding the fraction's or dropped digits' exponent cannot overflow,
    // then clamped back to int.
    const std::int64_t wide = positive_exp ? std::int64_t{starting_exp} + exp : std::int64_t{starting_exp} - exp;
    const int final_exp = static_cast<int>(std::clamp<std::int64_t>(wide, INT32_MIN, INT32_MAX));
    return f64_from_parts(positive, significand, final_exp, out);
}

bool Reader::parse_long_integer(bool positive, std::uint64_t significand, double& out) {
    int exponent = 0;
    for (;;) {
        const int c = peek();
        if (is_digit(c)) {
            eat();
            // Each integer digit beyond the 64-bit significand is dropped and counted as one more
            // power of ten.
            ++exponent;
        } else if (c == '.') {
            return parse_decimal(positive, significand, exponent, out);
        } else if (c == 'e' || c == 'E') {
            return parse_exponent(positive, significand, exponent, out);
        } else {
            return f64_from_parts(positive, significand, exponent, out);
        }
    }
}

bool Reader::parse_decimal_overflow(bool positive, std::uint64_t significand, int exponent, double& out) {
    while (is_digit(peek())) eat();
    const int c = peek();
    if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent, out);
    return f64_from_parts(positive, significand, exponent, out);
}

bool Reader::parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exp, double& out) {
    // A non-zero significand with a huge positive exponent is out of range; a huge negative
    // exponent, or a zero significand as in `0e99999999999`, reads as a zero of the number's sign.
    if (!zero_significand && positive_exp) return fail(msg::number_out_of_range);
    while (is_digit(peek())) eat();
    out = positive ? 0.0 : -0.0;
    return true;
}

// The double nearest to the number's whole text, correctly rounded, so that
// the shortest text of the result names the same double as the input. The
// significand and exponent, the leading digits and the power of ten they are
// scaled by, tell an overflow (an error) from an underflow (zero).
bool Reader::f64_from_parts(bool positive, std::uint64_t significand, int exponent, double& out) {
    // from_chars reads the whole original text, sign included, so the result is rounded from all
    // digits, not from the truncated significand.
    const std::string_view text = doc_.substr(number_start_, pos_ - number_start_);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    if (result.ec == std::errc::result_out_of_range) {
        // A result out of range is too large when the integer part has digits: 1e400 gives 1 + 400
        // > 0 and fails, while 1e-400 gives 1 - 400 and becomes zero.
        if (decimal_digits(significand) + std::int64_t{exponent} > 0) return fail(msg::number_out_of_range);
        out = positive ? 0.0 : -0.0;
    }
    return true;
}

// ------------------------------------------------------------------ skipping

bool Reader::skip_integer() {
    // At the end of the document 0 stands in for the byte, which is not a digit, so it fails as an
    // invalid number.
    const int c = pos_ < doc_.size() ? static_cast<unsigned char>(doc_[pos_]) : 0;
    if (pos_ < doc_.size()) ++pos_;
    if (c == '0') {
        if (is_digit(peek())) return fail_peek(msg::invalid_number);
    } else if (is_digit(c)) {
        while (is_digit(peek())) eat();
    } else {
        return fail(msg::invalid_number);
    }
    const int next = peek();
    if (next == '.') return skip_decimal();
    if (next == 'e' || next == 'E') return skip_exponent();
    return true;
}

bool Reader::skip_decimal() {
    eat();
    bool digits = false;
    while (is_digit(peek())) {
        eat();
        digits = true;
    }
    // `1.` with no fraction digits fails, as in parse_decimal.
    if (!digits) return fail_peek(msg::invalid_number);
    const int next = peek();
    if (next == 'e' || next == 'E') return skip_exponent();
    return true;
}

bool Reader::skip_exponent() {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    const int c = pos_ < doc_.size() ? static_cast<unsigned char>(doc_[pos_]) : 0;
    if (pos_ < doc_.size()) ++pos_;
    if (!is_digit(c)) return fail(msg::invalid_number);
    while (is_digit(peek())) eat();
    return true;
}

// Skips one value with an explicit stack of open brackets, so that no depth
// of nesting can exhaust the call stack.
bool Reader::skip_value() {
    // enclosing is the innermost open container; only outer ones are pushed on frames_, so an
    // array of scalars never touches the stack.
    frames_.clear();
    char enclosing = 0;  // the innermost open bracket not yet on the stack
    for (;;) {
        const int peeked = skip_whitespace();
        if (peeked < 0) return fail_peek(msg::eof_value);
        char opened = 0;
        switch (peeked) {
        case 'n': eat(); if (!parse_ident("ull")) return false; break;
        case 't': eat(); if (!parse_ident("rue")) return false; break;
        case 'f': eat(); if (!parse_ident("alse")) return false; break;
        case '-': eat(); if (!skip_integer()) return false; break;
        case '"': eat(); if (!skip_string()) return false; break;
        case '[':
        case '{':
            // Opening a nested container pushes the one it sits in.
            if (enclosing != 0) frames_.push_back(enclosing);
            enclosing = 0;
            eat();
            opened = static_cast<char>(peeked);
            break;
        default:
            if (is_digit(peeked)) {
                if (!skip_integer()) return false;
                break;
            }
            return fail_peek(msg::expected_value);
        }

        // After a value: a container just opened may close at once but takes no comma, while a
        // value inside a container may be followed by a comma or its closing bracket. Tracing
        // `[1]`: the '[' opens, then `1` is read with frame '[', and the ']' closes it with the
        // stack empty, ending the skip.
        bool accept_comma = false;
        char frame = 0;
        if (opened != 0) {
            frame = opened;
        } else if (enclosing != 0) {
            frame = enclosing;
            enclosing = 0;
            accept_comma = true;
        } else if (!frames_.empty()) {
            frame = frames_.back();
            frames_.pop_back();
            accept_comma = true;
        } else {
            return true;
        }

        // Close as many containers as end here.
        for (;;) {
            const int c = skip_whitespace();
            // A comma is only accepted right after a value, so `[,1]` and `{,}` fail.
            if (c == ',' && accept_comma) {
                eat();
                break;
            }
            const bool closes = (c == ']' && frame == '[') || (c == '}' && frame == '{');
            if (!closes) {
                if (c < 0) return fail_peek(frame == '[' ? msg::eof_list : msg::eof_object);
                // A value followed by neither a comma nor a closing bracket is missing its comma;
                // right after an opening bracket, the loop breaks to read the first element or
                // key.
                if (accept_comma) return fail_peek(frame == '[' ? msg::expected_list_comma : msg::expected_object_comma);
                break;
            }
            eat();
            if (frames_.empty()) return true;
            frame = frames_.back();
            frames_.pop_back();
            accept_comma = true;
        }

        // In an object, the key and colon are consumed here, so the loop top reads the member's
        // value.
        if (frame == '{') {
            const int c = skip_whitespace();
            if (c < 0) return fail_peek(msg::eof_object);
            if (c != '"') return fail_peek(msg::key_must_be_string);
            eat();
            if (!skip_string()) return false;
            const int colon = skip_whitespace();
            if (colon < 0) return fail_peek(msg::eof_object);
            if (colon != ':') return fail_peek(msg::expected_colon);
            eat();
        }
        enclosing = frame;
    }
}

// ------------------------------------------------------------ invalid types

bool Reader::invalid_type(std::string_view expected) {
    std::string found;
    const int c = peek();
    switch (c) {
    case 'n':
        eat();
        if (!parse_ident("ull")) return false;
        found = "null";
        break;
    case 't':
        eat();
        if (!parse_ident("rue")) return false;
        found = "boolean `true`";
        break;
    case 'f':
        eat();
        if (!parse_ident("alse")) return false;
        found = "boolean `false`";
        break;
    case '"': {
        eat();
        std::string_view text;
        if (!parse_string(text)) return false;
        found = "string " + error::debug_quote(text);
        break;
    }
    // Arrays and objects are named but not consumed, so the index stays on the bracket.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
        // Anything other than a number start cannot begin a value.
        if (c != '-' && !is_digit(c)) return fail_peek(msg::expected_value);
        Number number;
        if (!parse_number(number)) return false;
        found = unexpected_text(number);
        break;
    }
    }
    std::string message = "invalid type: ";
    message += found;
    message += ", expected ";
    message += expected;
    fail_data(std::move(message));
    // The offset is placed at once, just after the consumed value, so a later fix_position in
    // fail_in_array or fail_in_object keeps it.
    fix_position();
    return false;
}

// --------------------------------------------------------------- containers

bool Reader::enter() {
    // depth_left_ starts at 128, so the 128th nested enter fails and at most 127 levels are
    // allowed. The count drops even on failure, and leave() adds one back.
    if (--depth_left_ == 0) return fail_peek(msg::recursion_limit);
    return true;
}

bool Reader::next_element(bool& first, bool& more) {
    const int c = skip_whitespace();
    // Neither bracket nor comma is consumed for the closing case; end_array eats the ']'.
    if (c < 0) return fail_peek(msg::eof_list);
    if (c == ']') {
        more = false;
        return true;
    }
    if (first) {
        first = false;
        more = true;
        return true;
    }
    if (c != ',') return fail_peek(msg::expected_list_comma);
    eat();
    const int next = skip_whitespace();
    // A comma followed by ']' is a trailing comma.
    if (next == ']') return fail_peek(msg::trailing_comma);
    if (next < 0) return fail_peek(msg::eof_value);
    more = true;
    return true;
}

bool Reader::next_key(bool& first, bool& more) {
    const int c = skip_whitespace();
    if (c < 0) return fail_peek(msg::eof_object);
    if (c == '}') {
        more = false;
        return true;
    }
    if (first) {
        first = false;
        // The first key's opening quote is checked but not eaten; the caller reads the key next.
        if (c != '"') return fail_peek(msg::key_must_be_string);
        more = true;
        return true;
    }
    if (c != ',') return fail_peek(msg::expected_object_comma);
    eat();
    const int next = skip_whitespace();
    if (next == '"') {
        more = true;
        return true;
    }
    if (next == '}') return fail_peek(msg::trailing_comma);
    if (next < 0) return fail_peek(msg::eof_value);
    return fail_peek(msg::key_must_be_string);
}

bool Reader::object_colon() {
    const int c = skip_whitespace();
    if (c == ':') {
        eat();
        return true;
    }
    return fail_peek(c < 0 ? msg::eof_object : msg::expected_colon);
}

bool Reader::end_array() {
    const int c = skip_whitespace();
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        eat();
        // A comma here means the array holds more than was read; it is a trailing comma only when
        // ']' follows it.
        return fail_peek(skip_whitespace() == ']' ? msg::trailing_comma : msg::trailing_characters);
    }
    return fail_peek(c < 0 ? msg::eof_list : msg::trailing_characters);
}

bool Reader::end_object() {
    const int c = skip_whitespace();
    if (c == '}') {
        eat();
        return true;
    }
    // Any comma before the closing brace is reported as a trailing comma.
    if (c == ',') return fail_peek(msg::trailing_comma);
    return fail_peek(c < 0 ? msg::eof_object : msg::trailing_characters);
}

void Reader::fail_in_array() {
    // Only a data error still without an offset is placed; it then lands after the closing
    // bracket, or after a comma and its white space.
    if (positioned_) return;
    const int c = skip_whitespace();
    if (c == ']') {
        eat();
    } else if (c == ',') {
        eat();
        skip_whitespace();
    }
    fix_position();
}

void Reader::fail_in_object() {
    if (positioned_) return;
    // Only a closing brace is consumed here, so for `{}` read as a record the offset is 2.
    if (skip_whitespace() == '}') eat();
    fix_position();
}

bool Reader::end_document() {
    if (skip_whitespace() >= 0) return fail_peek(msg::trailing_characters);
    return true;
}

// ------------------------------------------------------------------ Error

std::string Error::to_string() const {
    // A line of 0 means the error was never located, so only the message is shown.
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void locate(Error& error, std::string_view document) {
    const std::size_t offset = std::min(error.offset, document.size());
    const std::string_view before = document.substr(0, offset);
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    std::size_t line = 1;
    // Newlines are counted only up to the start of the error's line, found by rfind.
    for (std::size_t i = 0; i < line_start; ++i)
        if (before[i] == '\n') ++line;
    error.line = line;
    error.column = offset - line_start;
}

}  // namespace selvarind::json
