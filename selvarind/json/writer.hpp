#pragma once
// Writes JSON text into a string, compactly (no white space at all) or
// pretty-printed (two-space indentation, "key": value, one element or member
// per line, empty containers as {} and [], no final line feed); or streams
// compact text to a sink in large chunks, so that a document of hundreds of
// megabytes never lies in memory whole.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "selvarind/contracts/timestamp.hpp"
#include "selvarind/json/value.hpp"

namespace selvarind::json {

// Where a streaming writer hands its text, one chunk at a time.
class Sink {
public:
    virtual void write(std::string_view chunk) = 0;

protected:
    ~Sink() = default;
};

class Writer {
public:
    enum class Style { compact, pretty };
    // How the text grows. `wiping` zeroes every buffer the text leaves
    // behind, and the text itself when the writer is dropped without take(),
    // so that a writer of secrets leaves no copy of them in freed memory.
    enum class Growth { plain, wiping };

    explicit Writer(Style style = Style::compact, Growth growth = Growth::plain) : style_(style), growth_(growth) {}
    // Compact text handed to the sink whenever about `chunk` bytes are
    // buffered; flush() hands over the rest.
    Writer(Sink& sink, std::size_t chunk, Growth growth = Growth::plain);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    bool pretty() const { return style_ == Style::pretty; }

    // Room for `size` more bytes, so that writing them moves nothing.
    void reserve(std::size_t size) { room(size); }

    void begin_object();
    void key(std::string_view name);  // the key and its colon
    // A key that needs no escaping (a record's field name).
    void plain_key(std::string_view name);
    void end_object();
    void begin_array();
    void element();  // before each array element
    void end_array();

    // Text that is JSON already, written as it is.
    void raw(std::string_view text);

    void null();
    void boolean(bool b);
    void uint(std::uint64_t n);
    void int64(std::int64_t n);
    void number(double d);  // shortest round-trip form; null when not finite
    void string(std::string_view text);
    // A string that needs no escaping, such as an enumeration's name.
    void plain_string(std::string_view text);
    // A string of a label, a colon and the bytes in lower-case hexadecimal
    // ("blake3:00ff..."), or of the hexadecimal digits alone when the label
    // is empty.
    void hex_string(std::string_view label, const std::uint8_t* data, std::size_t size);

    // An array of small integers, written without per-element overhead.
    void byte_array(const std::uint8_t* data, std::size_t size);
    // More elements of an array that begin_array() opened, for byte strings
    // that come a piece at a time.
    void byte_elements(const std::uint8_t* data, std::size_t size);
    // Hyphenated lower-case UUID text, as a string value or as a key.
    void uuid(const std::array<std::uint8_t, 16>& bytes);
    void uuid_key(const std::array<std::uint8_t, 16>& bytes);
    // RFC 3339 text, as Timestamp::to_rfc3339 gives it.
    void timestamp(const contracts::Timestamp& instant);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    // A streaming writer's buffered text, handed to its sink.
    void flush();

private:
    void room(std::size_t size) {
        if (out_.capacity() - out_.size() < size) grow(size);
    }
    // Writes at most `most` bytes through `fill(char* at)`, which returns
    // the end of what it wrote.
    template <class Fill>
    void put(std::size_t most, Fill&& fill) {
        room(most);
        const std::size_t old_size = out_.size();
        out_.resize_and_overwrite(old_size + most, [&](char* out, std::size_t) {
            return static_cast<std::size_t>(fill(out + old_size) - out);
        });
    }
    void grow(std::size_t size);
    void separator();  // the comma and line break before a key or element
    void newline_indent();

    Style style_;
    Growth growth_;
    Sink* sink_ = nullptr;
    std::string out_;
    int indent_ = 0;
    bool first_ = true;
};

// Appends the quoted, escaped form of text: `"` and `\` escaped, 0x08 0x09
// 0x0A 0x0C 0x0D as \b \t \n \f \r, other bytes below 0x20 as \u00xx, every
// other byte as it is.
void append_quoted(std::string& out, std::string_view text);

// The length of the compact text of a byte array ("[1,22,255]" is 10).
std::size_t byte_array_text_size(const std::uint8_t* data, std::size_t size);

// A generic value; object members come out in the map's key order.
void write_value(Writer& w, const Value& value);
std::string write_compact(const Value& value);
std::string write_pretty(const Value& value);

}  // namespace selvarind::json
