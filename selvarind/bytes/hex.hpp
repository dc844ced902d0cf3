#pragma once
// Hexadecimal text of byte strings: lower-case on output, either case on
// input, two digits per byte with the high half first.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace selvarind::bytes {

inline constexpr std::uint8_t kNotHexDigit = 0xFF;

// The value of every byte read as a hexadecimal digit, kNotHexDigit for the
// bytes that are none: a table, so that callers decode without branches and
// check once at the end (any value above 0xF in an OR of them is a fault).
inline constexpr std::array<std::uint8_t, 256> kHexDigitValue = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = c >= '0' && c <= '9'   ? static_cast<std::uint8_t>(c - '0')
                                             : c >= 'a' && c <= 'f' ? static_cast<std::uint8_t>(c - 'a' + 10)
                                             : c >= 'A' && c <= 'F' ? static_cast<std::uint8_t>(c - 'A' + 10)
                                                                    : kNotHexDigit;
    }
    return table;
}();

constexpr std::uint8_t hex_digit_value(char c) { return kHexDigitValue[static_cast<unsigned char>(c)]; }

// The two lower-case digits of every byte value, side by side.
inline constexpr std::array<char, 512> kHexPairs = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<char, 512> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        table[2 * i] = digits[i >> 4];
        table[2 * i + 1] = digits[i & 0xF];
    }
    return table;
}();

// Writes the two digits of one byte; returns the position after them.
inline char* put_hex(char* out, std::uint8_t byte) {
    std::memcpy(out, &kHexPairs[2 * std::size_t{byte}], 2);
    return out + 2;
}

std::string to_hex(std::span<const std::uint8_t> bytes);

// Decodes exactly 2 * out.size() digits of either case into out. False when
// the size differs or any byte is not a digit; out is then unspecified.
bool decode_hex(std::string_view digits, std::span<std::uint8_t> out);

}  // namespace selvarind::bytes
