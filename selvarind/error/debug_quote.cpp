#include "selvarind/error/debug_quote.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace selvarind::error {
namespace {

struct Range {
    char32_t lo;
    char32_t hi;
};

constexpr Range kEscaped[] = {
#include "selvarind/error/debug_quote_table.inc"
};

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

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[pos], advancing pos. Malformed input
// (overlong, surrogate, truncated or out of range) yields U+FFFD for one byte.
char32_t decode(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    }
    if (len == 0 || pos + len > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

}  // namespace

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = decode(text, pos);
        // A real U+FFFD takes three bytes; one byte consumed means malformed input.
        const bool malformed = cp == kReplacement && pos - start == 1;
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (malformed || needs_unicode_escape(cp)) {
            out += unicode_escape(cp);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    out += '"';
    return out;
}

}  // namespace selvarind::error
