/*
 * Builds JSON text in the buffer out_, either compact or pretty. Each append first asks room or
 * put for its byte count. With a sink, grow hands the buffered text to the sink, so the buffer
 * stays bounded; with no sink the text simply accumulates. first_ and indent_ carry the state
 * between calls. Callers must follow the pattern begin_object, then key and a value for each
 * member, then end_object; arrays use element before each value in the same way. write_value
 * drives this pattern recursively from a Value.
 */
#include "selvarind/json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "selvarind/bytes/hex.hpp"
#include "selvarind/bytes/secret.hpp"
#include "selvarind/contracts/uuid.hpp"
#include "selvarind/json/byte_text.hpp"
#include "selvarind/json/huge_pages.hpp"
#include "selvarind/json/number_text.hpp"

namespace selvarind::json {

namespace {

// 0: written as is; 'u': \u00xx; anything else: the letter after a backslash.
constexpr std::array<char, 256> escape_table() {
    // The table starts zeroed, so every byte not set below is copied unchanged, including 0x7F and
    // all bytes of 0x80 and above.
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 'u';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}

constexpr std::array<char, 256> kEscape = escape_table();

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char escape = kEscape[c];
        // Unescaped bytes are not copied one by one. Each run is appended at once, starting from
        // start.
        if (escape == 0) continue;
        out.append(text.data() + start, i - start);
        start = i + 1;
        if (escape == 'u') {
            out += "\\u00";
            // kHexPairs holds two characters per byte value, so offset 2*c gives the two hex
            // digits for c.
            out.append(&bytes::kHexPairs[2 * std::size_t{c}], 2);
        } else {
            out.push_back('\\');
            out.push_back(escape);
        }
    }
    out.append(text.data() + start, text.size() - start);
    out.push_back('"');
}

std::size_t byte_array_text_size(const std::uint8_t* data, std::size_t size) {
    // An empty array is "[]", which is two bytes.
    if (size == 0) return 2;
    // Counted in blocks small enough for a 32-bit sum, which vectorises well.
    constexpr std::size_t kBlock = std::size_t{1} << 24;
    // Every byte has one digit, plus one more if it is 10 or above and another if it is 100 or
    // above. For {5, 42, 200} that gives 6 digits, plus 2 commas and 2 brackets, for 10 bytes:
    // "[5,42,200]".
    std::size_t digits = size;
    for (std::size_t start = 0; start < size; start += kBlock) {
        const std::size_t end = std::min(size, start + kBlock);
        // A block holds 2^24 bytes, and each byte adds at most 2, so the sum stays within 2^25.
        std::uint32_t extra = 0;
        for (std::size_t i = start; i < end; ++i) extra += (data[i] >= 10) + (data[i] >= 100);
        digits += extra;
    }
    return digits + (size - 1) + 2;
}

Writer::Writer(Sink& sink, std::size_t chunk, Growth growth) : style_(Style::compact), growth_(growth), sink_(&sink) {
    out_.reserve(chunk);
}

Writer::~Writer() {
    if (growth_ == Growth::wiping) bytes::wipe(out_);
}

void Writer::flush() {
    // Without a sink there is nowhere to send the text, so it stays in out_.
    if (sink_ == nullptr || out_.empty()) return;
    sink_->write(out_);
    out_.clear();
}

void Writer::grow(std::size_t size) {
    if (sink_ != nullptr) {
        flush();
        // Flushing empties the buffer, so a buffer that is already big enough avoids any
        // reallocation.
        if (out_.capacity() >= size) return;
    }
    // A large plain text grows fourfold: room never written costs no memory,
    // while each step copies the text and touches fresh pages. A wiping
    // text doubles, since all of its room is wiped.
    constexpr std::size_t kLarge = std::size_t{16} << 20;
    const std::size_t factor = growth_ == Growth::plain && out_.capacity() >= kLarge ? 4 : 2;
    std::string bigger;
    // With a 1 MiB capacity, 900 KiB used and 300 KiB requested, the new capacity is max(2 MiB,
    // 1.2 MiB) = 2 MiB. A plain buffer at 16 MiB or more jumps to 64 MiB.
    const std::size_t capacity = std::max(out_.capacity() * factor, out_.size() + size);
    bigger.reserve(capacity);
    advise_huge_pages(bigger.data(), bigger.capacity());
    bigger.append(out_);
    // The old copy is wiped before the swap, because after the swap it is freed with its contents
    // intact.
    if (growth_ == Growth::wiping) bytes::wipe(out_);
    out_.swap(bigger);
}

void Writer::separator() {
    // begin_object and begin_array set first_, so the first member gets no leading comma.
    if (!first_) {
        room(1);
        out_.push_back(',');
    }
    first_ = false;
    if (pretty()) newline_indent();
}

void Writer::newline_indent() {
    // Each nesting level indents by two spaces.
    room(1 + static_cast<std::size_t>(indent_) * 2);
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(indent_) * 2, ' ');
}

void Writer::begin_object() {
    room(1);
    out_.push_back('{');
    // Members are indented at the new depth. end_object decrements first, so the closing brace
    // lines up with its parent.
    ++indent_;
    first_ = true;
}

void Writer::key(std::string_view name) {
    separator();
    string(name);
    room(2);
    out_ += pretty() ? ": " : ":";
}

// The name is copied without escaping, so it must contain no quote, backslash or control byte.
void Writer::plain_key(std::string_view name) {
    if (pretty()) {
        separator();
        // The four extra bytes are two quotes, a colon and a space. The compact form below also
        // needs at most four: a comma, two quotes and a colon.
        put(name.size() + 4, [&](char* p) {
            *p++ = '"';
            p = std::copy(name.begin(), name.end(), p);
            return std::copy_n("\": ", 3, p);
        });
        return;
    }
    put(name.size() + 4, [&](char* p) {
        if (!first_) *p++ = ',';
        *p++ = '"';
        p = std::copy(name.begin(), name.end(), p);
        *p++ = '"';
        *p++ = ':';
        return p;
    });
    first_ = false;
}

void Writer::end_object() {
    --indent_;
    // An empty container stays "{}" in pretty form, because first_ is still true.
    if (pretty() && !first_) newline_indent();
    room(1);
    out_.push_back('}');
    // Clearing first_ makes the next sibling get its comma.
    first_ = false;
}

void Writer::begin_array() {
    room(1);
    out_.push_back('[');
    ++indent_;
    first_ = true;
}

void Writer::element() { separator(); }

void Writer::end_array() {
    --indent_;
    if (pretty() && !first_) newline_indent();
    room(1);
    out_.push_back(']');
    first_ = false;
}

void Writer::raw(std::string_view text) {
    room(text.size());
    out_.append(text);
}

void Writer::null() {
    room(4);
    out_ += "null";
}

void Writer::boolean(bool b) {
    room(5);
    out_ += b ? "true" : "false";
}

void Writer::uint(std::uint64_t n) {
    char buffer[24];
    // Twenty-four bytes hold the 20 digits of 2^64-1. In int64, the sign plus 19 digits of the
    // minimum also fit.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    room(static_cast<std::size_t>(end - buffer));
    out_.append(buffer, end);
}

void Writer::int64(std::int64_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    room(static_cast<std::size_t>(end - buffer));
    out_.append(buffer, end);
}

void Writer::number(double d) {
    const std::string text = float_json_text(d);
    room(text.size());
    out_ += text;
}

void Writer::string(std::string_view text) {
    room(2 + 6 * text.size());  // every byte escaped at worst
    append_quoted(out_, text);
}

void Writer::plain_string(std::string_view text) {
    // Like plain_key, this copies the text unescaped.
    put(text.size() + 2, [&](char* p) {
        *p++ = '"';
        p = std::copy(text.begin(), text.end(), p);
        *p++ = '"';
        return p;
    });
}

void Writer::hex_string(std::string_view label, const std::uint8_t* data, std::size_t size) {
    // The count covers the label, a colon, two hex digits per byte and two quotes. The colon's
    // byte is counted even when no label is written.
    put(label.size() + 2 * size + 3, [&](char* p) {
        *p++ = '"';
        if (!label.empty()) {
            p = std::copy(label.begin(), label.end(), p);
            *p++ = ':';
        }
        for (std::size_t i = 0; i < size; ++i) p = bytes::put_hex(p, data[i]);
        *p++ = '"';
        return p;
    });
}

namespace {

// Bytes written as elements at a time, so that a streaming writer hands its
// text over between blocks.
constexpr std::size_t kBlock = 16 * 1024;
// Each element, such as "255,", takes at most four bytes.
constexpr std::size_t kBlockRoom = 4 * kBlock + detail::kElementSlack;

}  // namespace

void Writer::byte_array(const std::uint8_t* data, std::size_t size) {
    // A string-backed writer reserves the exact size first, so that even the
    // longest array moves nothing.
    if (sink_ == nullptr && !pretty()) room(byte_array_text_size(data, size) + kBlockRoom);
    begin_array();
    byte_elements(data, size);
    end_array();
}

void Writer::byte_elements(const std::uint8_t* data, std::size_t size) {
    // Pretty output needs a newline and indent before every element, so it uses the general path.
    if (pretty()) {
        for (std::size_t i = 0; i < size; ++i) {
            element();
            uint(data[i]);
        }
        return;
    }
    if (size == 0) return;
    // Bytes may follow earlier elements in the same array, and these then need a separating comma.
    if (!first_) {
        room(1);
        out_.push_back(',');
    }
    first_ = false;
    // Each element with a comma; the last comma is taken back.
    for (std::size_t start = 0; start < size; start += kBlock) {
        const std::size_t count = std::min(kBlock, size - start);
        put(kBlockRoom, [&](char* p) { return detail::write_elements(p, data + start, count); });
    }
    // For {1,2}, the blocks write "1,2," and this removes the last comma.
    out_.pop_back();
}

void Writer::uuid(const std::array<std::uint8_t, 16>& bytes) {
    // Thirty-eight bytes cover the two quotes plus the text that put_uuid writes.
    put(38, [&](char* p) {
        *p++ = '"';
        p = contracts::put_uuid(p, bytes);
        *p++ = '"';
        return p;
    });
}

// Works like key, but the name is a UUID written unescaped.
void Writer::uuid_key(const std::array<std::uint8_t, 16>& bytes) {
    separator();
    uuid(bytes);
    room(2);
    out_ += pretty() ? ": " : ":";
}

void Writer::timestamp(const contracts::Timestamp& instant) {
    put(2 + contracts::Timestamp::kLongestText, [&](char* p) {  // with the quotes
        *p++ = '"';
        p = instant.write_rfc3339(p);
        *p++ = '"';
        return p;
    });
}

void write_value(Writer& w, const Value& value) {
    struct Visitor {
        Writer& w;
        void operator()(std::nullptr_t) const { w.null(); }
        void operator()(bool b) const { w.boolean(b); }
        void operator()(std::uint64_t n) const { w.uint(n); }
        void operator()(Value::NegInt n) const { w.int64(n.value); }
        void operator()(double d) const { w.number(d); }
        void operator()(const std::string& s) const { w.string(s); }
        void operator()(const Array& a) const {
            w.begin_array();
            for (const auto& item : a) {
                w.element();
                write_value(w, item);
            }
            w.end_array();
        }
        void operator()(const Object& o) const {
            w.begin_object();
            // Members come out in the map's ascending byte order of keys.
            for (const auto& [key, item] : o) {
                w.key(key);
                write_value(w, item);
            }
            w.end_object();
        }
    };
    std::visit(Visitor{w}, value.storage());
}

std::string write_compact(const Value& value) {
    Writer w(Writer::Style::compact);
    write_value(w, value);
    return w.take();
}

std::string write_pretty(const Value& value) {
    Writer w(Writer::Style::pretty);
    write_value(w, value);
    return w.take();
}

}  // namespace selvarind::json
