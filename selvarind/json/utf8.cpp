/*
 * Finds how many leading bytes of a text are well-formed UTF-8. utf8_valid_prefix walks the text
 * and skips eight-byte runs of pure ASCII with one word test. It takes single ASCII bytes one at a
 * time. Any other lead byte goes to sequence_length, which checks the byte ranges that UTF-8
 * allows and returns that sequence's length, or 0 to stop the walk.
 */
#include "selvarind/json/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace selvarind::json {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed sequence starting at text[i], or 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char first = byte(0);
    const std::size_t left = text.size() - i;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only encode overlong forms of
    // ASCII.
    if (first >= 0xC2 && first <= 0xDF) return left >= 2 && is_continuation(byte(1)) ? 2 : 0;
    if (first >= 0xE0 && first <= 0xEF) {
        if (left < 3) return 0;
        const unsigned char second = byte(1);
        // After 0xE0 the second byte must be at least 0xA0, which rejects overlong forms. After
        // 0xED it must be at most 0x9F, which rejects surrogates.
        const bool ok = first == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                        : first == 0xED ? (second >= 0x80 && second <= 0x9F)
                                        : is_continuation(second);
        return ok && is_continuation(byte(2)) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        if (left < 4) return 0;
        const unsigned char second = byte(1);
        // 0xF0 needs at least 0x90 to rule out overlong forms, and 0xF4 stops at 0x8F so no code
        // point passes U+10FFFF.
        const bool ok = first == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                        : first == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                        : is_continuation(second);
        return ok && is_continuation(byte(2)) && is_continuation(byte(3)) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::size_t utf8_valid_prefix(std::string_view text) {
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        // Eight ASCII bytes at a time.
        if (size - i >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, text.data() + i, 8);
            // A set high bit in any of the eight bytes fails this test, and the byte-wise path
            // below then finds the exact position.
            if ((chunk & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = sequence_length(text, i);
        // A truncated sequence also stops here. For example, "ab\xC3" returns 2 because 0xC3 needs
        // a following continuation byte.
        if (length == 0) return i;
        i += length;
    }
    return size;
}

}  // namespace selvarind::json
