/*
 * Validates and decodes UTF-8 under the well-formed rules. sequence_length is the single check
 * behind forward decoding, backward decoding, the valid-prefix scan and lossy conversion. An
 * ill-formed start is reported by how many bytes its longest well-formed beginning covers, and
 * lossy conversion replaces each such run with one replacement character.
 */
#include "selvarind/bytes/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace selvarind::bytes {

namespace {

// The length of the well-formed sequence at text[i], or 0 with `taken` set
// to the length of its longest well-formed start (at least 1).
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t& taken) {
    // Offsets are relative to i. Callers only reach past i after the bounds check in the loop.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    taken = 1;
    if (lead < 0x80) return 1;
    // C0, C1 and F5 to FF get length 0, and so do bare continuation bytes. C0 and C1 could only
    // start overlong two-byte forms.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0) return 0;
    // The second byte's range excludes overlong forms (E0, F0), surrogates
    // (ED) and code points above U+10FFFF (F4).
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t k = 1; k < length; ++k) {
        // A sequence cut off by the end of the text is ill-formed; taken keeps the bytes that were
        // valid up to that point.
        if (i + k >= text.size()) return 0;
        const unsigned char c = byte(k);
        if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) return 0;
        // Example: E2 82 41 fails at the third byte with taken = 2, so the two bytes count as one
        // fault and 41 is read next.
        taken = k + 1;
    }
    return length;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
    std::size_t taken = 1;
    const std::size_t length = sequence_length(text, pos, taken);
    // For an ill-formed start, length reports taken, which tells callers how far to skip.
    if (length == 0) return {kReplacementCharacter, taken, false};
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The lead keeps 0x7F >> length bits: 0x1F, 0x0F or 0x07. Example: C3 A9 gives (0x03 << 6) |
    // 0x29 = 0xE9.
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        code_point = code_point << 6 | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    return {code_point, length, true};
}

Utf8Char decode_utf8_before(std::string_view text, std::size_t end) {
    // Requires end > 0. It steps back over at most three continuation bytes, the most one sequence
    // can hold.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const Utf8Char c = decode_utf8(text, start);
    // A well-formed sequence that does not end exactly at end means the bytes before end are not
    // one whole character.
    if (!c.valid || start + c.length != end) return {kReplacementCharacter, 1, false};
    return c;
}

std::size_t utf8_valid_prefix(std::string_view text) {
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        // Eight bytes with no high bit set are all ASCII and need no per-byte check.
        if (size - i >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, text.data() + i, 8);
            if ((chunk & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        std::size_t taken = 1;
        const std::size_t length = sequence_length(text, i, taken);
        // Returns the offset of the first ill-formed byte, so the prefix before it is valid.
        if (length == 0) return i;
        i += length;
    }
    return size;
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t valid = utf8_valid_prefix(text.substr(i));
        out.append(text.substr(i, valid));
        i += valid;
        if (i == text.size()) break;
        append_utf8(out, kReplacementCharacter);
        // Skips exactly the ill-formed run that decode_utf8 reports. Example: "a" E2 82 gives "a"
        // and one replacement character.
        i += decode_utf8(text, i).length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point) {
    const auto put = [&](std::uint32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        // Example: 0xE9 gives C3 A9, the inverse of the worked case in decode_utf8.
        put(0xC0 | code_point >> 6);
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | code_point >> 12);
        put(0x80 | (code_point >> 6 & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | code_point >> 18);
        put(0x80 | (code_point >> 12 & 0x3F));
        put(0x80 | (code_point >> 6 & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

}  // namespace selvarind::bytes
