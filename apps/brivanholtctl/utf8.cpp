/*
 * Checks UTF-8 by walking the bytes one sequence at a time. sequence_length reads the lead byte,
 * requires that many continuation bytes, and rejects the second-byte ranges that would give
 * overlong forms, surrogates or values above U+10FFFF. is_utf8 fails at the first zero length.
 */
#include "apps/brivanholtctl/utf8.hpp"

namespace brivanholtctl {
namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence at bytes[i], or 0.
std::size_t sequence_length(std::string_view bytes, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) return 1;
    // Leads 0x80..0xC1 and 0xF5..0xFF give 0: continuation bytes cannot start a sequence, and
    // C0/C1 could only start overlong two-byte forms.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                                   ? 4
                                                                                                : 0;
    // Catches a sequence cut off at the end, e.g. "\xE2\x82" needs 3 bytes but has 2.
    if (length == 0 || i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if (!continuation(at(i + k))) return 0;
    const unsigned char second = at(i + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
    if (lead == 0xED && second > 0x9F) return 0;  // surrogate
    if (lead == 0xF0 && second < 0x90) return 0;  // overlong
    if (lead == 0xF4 && second > 0x8F) return 0;  // above U+10FFFF
    return length;
}

}  // namespace

// Empty input is well-formed.
bool is_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequence_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace brivanholtctl
