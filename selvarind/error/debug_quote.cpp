#include "selvarind/error/debug_quote.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "selvarind/bytes/utf8.hpp"

namespace selvarind::error {
namespace {

// Both bounds are inclusive.
struct Range {
    char32_t lo;
    char32_t hi;
};

// The lookup below relies on these ranges being sorted by lo and not overlapping.
constexpr Range kEscaped[] = {
#include "selvarind/error/debug_quote_table.inc"
};

// upper_bound finds the first range starting above cp. Only the range just before it can contain
// cp. If cp lies below the first range, it equals begin and the answer is false.
bool needs_unicode_escape(char32_t cp) {
    auto it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), cp,
                               [](char32_t c, const Range& r) { return c < r.lo; });
    return it != std::begin(kEscaped) && cp <= std::prev(it)->hi;
}

std::string unicode_escape(char32_t cp) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[cp & 0xF]);
        cp >>= 4;
    } while (cp != 0);
    return "\\u{" + digits + "}";
}

// This covers U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

}  // namespace

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // Each byte of an ill-formed part stands for one replacement character.
        const bytes::Utf8Char c = bytes::decode_utf8(text, pos);
        pos += c.valid ? c.length : 1;
        const char32_t cp = c.code_point;
        // Each continue here resumes the enclosing while loop, so the escaped character is not
        // also appended below.
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (!c.valid || needs_unicode_escape(cp)) {
            out += unicode_escape(cp);
        } else {
            // Characters that need no escape are copied as their original bytes.
            out.append(text.substr(start, pos - start));
        }
    }
    out += '"';
    return out;
}

std::string escape_controls(std::string_view text) {
    const std::string valid = bytes::utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    std::size_t pos = 0;
    while (pos < valid.size()) {
        const std::size_t start = pos;
        const bytes::Utf8Char c = bytes::decode_utf8(valid, pos);
        // Since utf8_lossy has already made the text valid, every decode here succeeds and
        // advancing by length is enough.
        pos += c.length;
        if (c.code_point != '\t' && is_control(c.code_point)) {
            out += unicode_escape(c.code_point);
        } else {
            out.append(valid, start, pos - start);
        }
    }
    return out;
}

}  // namespace selvarind::error
