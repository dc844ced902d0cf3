/*
 * Parses 32-byte keys given as hex text. Unicode white space is trimmed from both ends, and what
 * remains must decode completely as hex. For a verifying key, the bytes then go to
 * VerifyingKey::from_bytes. Every hex failure shares one message, while a curve failure carries
 * the library error's message.
 */
#include "apps/brivanholtctl/keys.hpp"

#include "selvarind/bytes/hex.hpp"
#include "selvarind/bytes/utf8.hpp"

namespace brivanholtctl {
namespace {

namespace bytes = selvarind::bytes;

constexpr std::string_view kHexKeyError = "expected a 64-character hex key";

// These are the Unicode White_Space code points. U+200B and U+180E are left out, and the tests
// require both to be rejected.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Walks whole code points inward from each end. It stops at the first invalid sequence, so a stray
// continuation byte or an overlong encoding of a space stays in place and makes decoding fail. A
// string of only spaces trims to empty and is then rejected.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const bytes::Utf8Char c = bytes::decode_utf8(text, begin);
        if (!c.valid || !is_white_space(c.code_point)) break;
        begin += c.length;
    }
    while (end > begin) {
        const bytes::Utf8Char c = bytes::decode_utf8_before(text, end);
        if (!c.valid || !is_white_space(c.code_point)) break;
        end -= c.length;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::expected<std::array<std::uint8_t, 32>, std::string> parse_hex32(std::string_view text) {
    std::array<std::uint8_t, 32> key{};
    if (!bytes::decode_hex(trim_white_space(text), key)) return std::unexpected(std::string(kHexKeyError));
    return key;
}

// The hex check runs first, so malformed text never reaches the curve check.
std::expected<selvarind::crypto::VerifyingKey, std::string> parse_verifying_key(std::string_view text) {
    auto key_bytes = parse_hex32(text);
    if (!key_bytes) return std::unexpected(std::move(key_bytes.error()));
    auto key = selvarind::crypto::VerifyingKey::from_bytes(*key_bytes);
    if (!key) return std::unexpected(key.error().message());
    return *key;
}

}  // namespace brivanholtctl
