#include "selvarind/crypto/hex.hpp"

#include <array>

namespace selvarind::crypto::detail {
namespace {

constexpr int digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two bytes form valid UTF-8 only as two ASCII bytes or as one complete
// two-byte sequence.
bool pair_is_utf8(unsigned char a, unsigned char b) {
    if (a < 0x80) return b < 0x80;
    return a >= 0xC2 && a <= 0xDF && b >= 0x80 && b <= 0xBF;
}

// The value of each hex digit, 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> kDigitTable = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int v = digit_value(static_cast<unsigned char>(c));
        table[static_cast<std::size_t>(c)] = v < 0 ? 0xFF : static_cast<std::uint8_t>(v);
    }
    return table;
}();

// Decodes all pairs without stopping and tells whether every byte was a hex
// digit; only then is `out` meaningful.
bool decode_all(std::string_view text, std::span<std::uint8_t> out) {
    unsigned bad = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t hi = kDigitTable[static_cast<unsigned char>(text[2 * i])];
        const std::uint8_t lo = kDigitTable[static_cast<unsigned char>(text[2 * i + 1])];
        bad |= hi | lo;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return bad <= 0xF;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

HexResult decode_pairs(std::string_view text, std::span<std::uint8_t> out) {
    if (decode_all(text, out)) return {};
    // Some pair is bad: find the first one and say why.
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::string_view pair = text.substr(2 * i, 2);
        auto hi = static_cast<unsigned char>(pair[0]);
        auto lo = static_cast<unsigned char>(pair[1]);
        if (!pair_is_utf8(hi, lo)) return {HexFault::NotUtf8, pair};
        int h = digit_value(hi);
        int l = digit_value(lo);
        if (h < 0 || l < 0) return {HexFault::NotHex, pair};
        out[i] = static_cast<std::uint8_t>(h << 4 | l);
    }
    return {};
}

}  // namespace selvarind::crypto::detail
