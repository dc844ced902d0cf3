#pragma once
// A single-pass pull reader over one JSON document held in memory. It knows
// JSON syntax only; the codecs in record.hpp drive it to read typed values.
//
// Every step returns false on failure and leaves the error in the reader.
// Syntax errors get their offset at once. Data errors raised by codecs
// ("invalid type: ...", "missing field `x`") start without an offset and get
// one from fix_position() at the point where the enclosing value ends, which
// is what makes "{}" read as a record report column 2.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "selvarind/json/error.hpp"

namespace selvarind::json {

// A JSON number as the reader classifies it: a non-negative integer that fits
// 64 bits, a negative one that fits 64 bits, or anything else as a double.
struct Number {
    enum class Kind { unsigned_int, negative_int, floating };
    Kind kind = Kind::unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
};

// The text that names a found value in "invalid type" / "invalid value"
// messages: "integer `5`", "integer `-1`", "floating point `1.5`".
std::string unexpected_text(const Number& number);

// The messages of the syntax errors.
namespace msg {
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace msg

// A document that can let go of the text a reader has passed, such as a
// mapped file: told, while long byte strings are read, that the text before
// an index is needed again only to place an error, if at all.
class TextRelease {
public:
    virtual void release_before(std::size_t index) = 0;

protected:
    ~TextRelease() = default;
};

class Reader {
public:
    explicit Reader(std::string_view document, TextRelease* release = nullptr) : doc_(document), release_(release) {}

    std::string_view document() const { return doc_; }
    std::size_t index() const { return pos_; }
    // The next byte, or -1 at the end of the document.
    int peek() const { return pos_ < doc_.size() ? static_cast<unsigned char>(doc_[pos_]) : -1; }
    void eat() { ++pos_; }
    // Moves forward to an index that a caller scanning document() found.
    void advance_to(std::size_t index) { pos_ = index; }
    // Lets the document release the text before the current index, every
    // few megabytes.
    void passed() {
        if (release_ != nullptr && pos_ >= next_release_) {
            release_->release_before(pos_);
            next_release_ = pos_ + kReleaseStep;
        }
    }
    // Skips space, tab, line feed and carriage return; returns peek().
    int skip_whitespace() {
        while (pos_ < doc_.size()) {
            const char c = doc_[pos_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
            ++pos_;
        }
        return -1;
    }

    // --- errors; each returns false so callers can `return r.fail...(...)`.
    // At the current index (the offending byte was consumed).
    bool fail(std::string_view message);
    // Including the next byte (the offending byte was only peeked).
    bool fail_peek(std::string_view message);
    // A data error without an offset yet; see fix_position().
    bool fail_data(std::string message);
    // Gives a data error still without an offset the current index.
    void fix_position();
    bool failed() const { return failed_; }
    // The error with line and column filled in.
    Error take_error();

    // --- values
    // Reads a string body after its opening quote was eaten, validating
    // escapes and UTF-8. The view points into the document when the string
    // has no escapes, else into a buffer that the next string call reuses.
    bool parse_string(std::string_view& out);
    // After the opening quote of a key: consumes the key and its closing
    // quote when the key is exactly `name` written without escapes, which
    // spares decoding the keys of records written in their usual form.
    // `name` must be plain ASCII without quotes or backslashes.
    bool match_key(std::string_view name);
    // Skips a string body after its opening quote, checking escapes only.
    bool skip_string();
    // Skips one value of any kind, however deeply nested, without recursion.
    bool skip_value();
    // Matches the rest of a literal after its first byte was eaten.
    bool parse_ident(std::string_view rest);
    // Reads a number whose first byte ('-' or a digit) is next.
    bool parse_number(Number& out);
    // Consumes the value at hand and fails with "invalid type: ", what was
    // found, ", expected " and `expected`; an array or object is not
    // consumed. A byte that cannot begin a value fails with "expected value".
    bool invalid_type(std::string_view expected);

    // --- containers
    // Counts one level of nesting before an opening bracket or brace is eaten.
    bool enter();
    void leave() { ++depth_left_; }
    // Before each element: false in `more` at the closing bracket.
    bool next_element(bool& first, bool& more);
    // Before each key: false in `more` at the closing brace; on true the
    // opening quote of the key is next.
    bool next_key(bool& first, bool& more);
    bool object_colon();
    // After the elements or members: the closing bracket or brace.
    bool end_array();
    bool end_object();
    // After a failure inside an array or object: consumes what end_array or
    // end_object would have, then fixes the position of a pending data error.
    void fail_in_array();
    void fail_in_object();

    // Whole document: only white space may follow the value.
    bool end_document();

private:
    bool parse_escape();
    bool parse_unicode_escape();
    bool decode_hex(std::uint16_t& out);
    bool skip_escape();
    bool parse_integer(bool positive, Number& out);
    bool parse_number_tail(bool positive, std::uint64_t significand, Number& out);
    bool parse_decimal(bool positive, std::uint64_t significand, int exponent, double& out);
    bool parse_exponent(bool positive, std::uint64_t significand, int starting_exp, double& out);
    bool parse_long_integer(bool positive, std::uint64_t significand, double& out);
    bool parse_decimal_overflow(bool positive, std::uint64_t significand, int exponent, double& out);
    bool parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exp, double& out);
    bool f64_from_parts(bool positive, std::uint64_t significand, int exponent, double& out);
    bool skip_integer();
    bool skip_decimal();
    bool skip_exponent();
    void set_error(std::string_view message, std::size_t offset);

    static constexpr std::size_t kReleaseStep = std::size_t{8} << 20;

    std::string_view doc_;
    std::size_t pos_ = 0;
    std::size_t number_start_ = 0;  // where the number being read began
    TextRelease* release_ = nullptr;
    std::size_t next_release_ = kReleaseStep;
    int depth_left_ = 128;
    std::string scratch_;
    std::string frames_;  // open brackets while skipping a value
    bool failed_ = false;
    bool positioned_ = false;
    Error error_;
};

}  // namespace selvarind::json
