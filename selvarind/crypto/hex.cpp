#include "selvarind/crypto/hex.hpp"

namespace selvarind::crypto::detail {
namespace {

int digit_value(unsigned char c) {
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
