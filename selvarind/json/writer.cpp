#include "selvarind/json/writer.hpp"

#include <array>
#include <charconv>

#include "selvarind/json/number_text.hpp"

namespace selvarind::json {

namespace {

// 0: written as is; 'u': \u00xx; anything else: the letter after a backslash.
constexpr std::array<char, 256> escape_table() {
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

// Decimal texts of 0..255, each up to three characters, with its length.
struct ByteText {
    char text[3];
    unsigned char size;
};

constexpr std::array<ByteText, 256> byte_texts() {
    std::array<ByteText, 256> t{};
    for (int i = 0; i < 256; ++i) {
        auto& b = t[static_cast<std::size_t>(i)];
        if (i >= 100) {
            b = {{static_cast<char>('0' + i / 100), static_cast<char>('0' + i / 10 % 10), static_cast<char>('0' + i % 10)}, 3};
        } else if (i >= 10) {
            b = {{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), 0}, 2};
        } else {
            b = {{static_cast<char>('0' + i), 0, 0}, 1};
        }
    }
    return t;
}

constexpr std::array<ByteText, 256> kByteText = byte_texts();

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char escape = kEscape[c];
        if (escape == 0) continue;
        out.append(text.data() + start, i - start);
        start = i + 1;
        if (escape == 'u') {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back('\\');
            out.push_back(escape);
        }
    }
    out.append(text.data() + start, text.size() - start);
    out.push_back('"');
}

void Writer::newline_indent() {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(indent_) * 2, ' ');
}

void Writer::begin_object() {
    out_.push_back('{');
    ++indent_;
    first_ = true;
}

void Writer::key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    if (pretty()) newline_indent();
    append_quoted(out_, name);
    out_ += pretty() ? ": " : ":";
}

void Writer::end_object() {
    --indent_;
    if (pretty() && !first_) newline_indent();
    out_.push_back('}');
    first_ = false;
}

void Writer::begin_array() {
    out_.push_back('[');
    ++indent_;
    first_ = true;
}

void Writer::element() {
    if (!first_) out_.push_back(',');
    first_ = false;
    if (pretty()) newline_indent();
}

void Writer::end_array() {
    --indent_;
    if (pretty() && !first_) newline_indent();
    out_.push_back(']');
    first_ = false;
}

void Writer::uint(std::uint64_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    out_.append(buffer, end);
}

void Writer::int64(std::int64_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    out_.append(buffer, end);
}

void Writer::number(double d) { out_ += float_json_text(d); }

void Writer::string(std::string_view text) { append_quoted(out_, text); }

void Writer::byte_array(const std::uint8_t* data, std::size_t size) {
    if (pretty()) {
        begin_array();
        for (std::size_t i = 0; i < size; ++i) {
            element();
            const ByteText& b = kByteText[data[i]];
            out_.append(b.text, b.size);
        }
        end_array();
        return;
    }
    // Compact: at most four characters per byte, written into reserved space.
    const std::size_t old_size = out_.size();
    out_.resize(old_size + 2 + size * 4);
    char* p = out_.data() + old_size;
    *p++ = '[';
    for (std::size_t i = 0; i < size; ++i) {
        const ByteText& b = kByteText[data[i]];
        p[0] = b.text[0];
        p[1] = b.text[1];
        p[2] = b.text[2];
        p += b.size;
        *p++ = ',';
    }
    if (size > 0) --p;
    *p++ = ']';
    out_.resize(static_cast<std::size_t>(p - out_.data()));
    first_ = false;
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
