#include "apps/brivanholtctl/keys.hpp"

#include <algorithm>

namespace brivanholtctl {
namespace {

constexpr std::string_view kHexKeyError = "expected a 64-character hex key";

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the UTF-8 sequence starting at text[i]; returns the code point and
// its length, or length 0 when the bytes there are not one sequence.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

Decoded decode_at(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return {0, 0};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF) return {0, 0};
    return {c, length};
}

// The last UTF-8 sequence ending at text[end - 1].
Decoded decode_before(std::string_view text, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    Decoded d = decode_at(text, start);
    if (start + d.length != end) return {0, 0};
    return d;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        Decoded d = decode_at(text, begin);
        if (d.length == 0 || !is_white_space(d.code_point)) break;
        begin += d.length;
    }
    while (end > begin) {
        Decoded d = decode_before(text, end);
        if (d.length == 0 || !is_white_space(d.code_point)) break;
        end -= d.length;
    }
    return text.substr(begin, end - begin);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::expected<std::array<std::uint8_t, 32>, std::string> parse_hex32(std::string_view text) {
    const std::string_view digits = trim_white_space(text);
    if (digits.size() != 64 || !std::ranges::all_of(digits, [](char c) { return hex_value(c) >= 0; }))
        return std::unexpected(std::string(kHexKeyError));
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) << 4 | hex_value(digits[2 * i + 1]));
    return bytes;
}

std::expected<selvarind::crypto::VerifyingKey, std::string> parse_verifying_key(std::string_view text) {
    auto bytes = parse_hex32(text);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto key = selvarind::crypto::VerifyingKey::from_bytes(*bytes);
    if (!key) return std::unexpected(key.error().message());
    return *key;
}

}  // namespace brivanholtctl
