#pragma once
// Writes JSON text into a string, compactly (no white space at all) or
// pretty-printed (two-space indentation, "key": value, one element or member
// per line, empty containers as {} and [], no final line feed).
#include <cstdint>
#include <string>
#include <string_view>

#include "selvarind/json/value.hpp"

namespace selvarind::json {

class Writer {
public:
    enum class Style { compact, pretty };

    explicit Writer(Style style = Style::compact) : style_(style) {}

    bool pretty() const { return style_ == Style::pretty; }

    void begin_object();
    void key(std::string_view name);  // the key and its colon
    void end_object();
    void begin_array();
    void element();  // before each array element
    void end_array();

    void null() { out_ += "null"; }
    void boolean(bool b) { out_ += b ? "true" : "false"; }
    void uint(std::uint64_t n);
    void int64(std::int64_t n);
    void number(double d);  // shortest round-trip form; null when not finite
    void string(std::string_view text);

    // An array of small integers, written without per-element overhead.
    void byte_array(const std::uint8_t* data, std::size_t size);

    std::string& text() { return out_; }
    std::string take() { return std::move(out_); }

private:
    void newline_indent();

    Style style_;
    std::string out_;
    int indent_ = 0;
    bool first_ = true;
};

// Appends the quoted, escaped form of text: `"` and `\` escaped, 0x08 0x09
// 0x0A 0x0C 0x0D as \b \t \n \f \r, other bytes below 0x20 as \u00xx, every
// other byte as it is.
void append_quoted(std::string& out, std::string_view text);

// A generic value; object members come out in the map's key order.
void write_value(Writer& w, const Value& value);
std::string write_compact(const Value& value);
std::string write_pretty(const Value& value);

}  // namespace selvarind::json
