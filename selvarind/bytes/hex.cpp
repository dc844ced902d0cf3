/*
 * Hex encoding and decoding over the table helpers in hex.hpp.
 */
#include "selvarind/bytes/hex.hpp"

namespace selvarind::bytes {

std::string to_hex(std::span<const std::uint8_t> bytes) {
    // The output is sized exactly, two characters per byte, and then filled in place by put_hex.
    std::string out(2 * bytes.size(), '\0');
    char* p = out.data();
    for (const std::uint8_t b : bytes) p = put_hex(p, b);
    return out;
}

bool decode_hex(std::string_view digits, std::span<std::uint8_t> out) {
    if (digits.size() != 2 * out.size()) return false;
    unsigned faults = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t high = hex_digit_value(digits[2 * i]);
        const std::uint8_t low = hex_digit_value(digits[2 * i + 1]);
        // Valid digits are at most 0xF, so one non-digit (0xFF) pushes the OR above it. Example:
        // "0g" gives faults 0xFF, so the call returns false, though out was still written.
        faults |= high | low;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return faults <= 0xF;
}

}  // namespace selvarind::bytes
