/*
 * Turns UUID text into 16 bytes and back, and makes random version-4 UUIDs. parse_uuid first tries
 * a fast path that picks a form by input length alone and reads digit pairs at fixed offsets. Only
 * when that fails does explain_failure walk the text again, naming the first bad character, the
 * group count or the first group of wrong length. Formatting goes through put_uuid, and the random
 * generator fixes the version and variant bits after filling all 16 bytes.
 */
#include "selvarind/contracts/uuid.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "selvarind/bytes/hex.hpp"
#include "selvarind/bytes/random.hpp"
#include "selvarind/bytes/utf8.hpp"

namespace selvarind::contracts {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";

// Decodes the 16 digit pairs starting at the given offsets of `text`. The
// bytes gather in two words and are stored at once: sixteen byte stores read
// back as one 16-byte copy would stall the copy.
std::optional<Uuid> from_pairs(std::string_view text, const std::array<std::uint8_t, 16>& starts) {
    // Byte i goes into bits 8*(i%8) of word i/8, so on a little-endian machine each word's memory
    // already holds its bytes in text order. For example, the pair "01" at start 0 lands in the
    // low byte of halves[0].
    std::uint64_t halves[2] = {0, 0};
    // The single test after the loop relies on hex_digit_value returning more than 0xF for a
    // non-hex character; one such value leaves a bit above 0xF set in the OR.
    unsigned bad = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t hi = bytes::hex_digit_value(text[starts[i]]);
        const std::uint8_t lo = bytes::hex_digit_value(text[starts[i] + 1]);
        bad |= hi | lo;
        halves[i / 8] |= std::uint64_t{static_cast<std::uint8_t>(hi << 4 | lo)} << (8 * (i % 8));
    }
    if (bad > 0xF) return std::nullopt;
    // On a big-endian machine a word's low byte sits last in memory, so swapping restores text
    // order before the copy.
    if constexpr (std::endian::native == std::endian::big) {
        halves[0] = std::byteswap(halves[0]);
        halves[1] = std::byteswap(halves[1]);
    }
    Uuid uuid;
    std::memcpy(uuid.bytes.data(), halves, sizeof halves);
    return uuid;
}

// Reads exactly 32 hex digits into the 16 bytes.
std::optional<Uuid> from_hex_digits(std::string_view digits) {
    static constexpr std::array<std::uint8_t, 16> kStarts{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    return from_pairs(digits, kStarts);
}

// Reads the 36-character form with hyphens between the five groups.
std::optional<Uuid> parse_hyphenated(std::string_view s) {
    // Callers pass exactly 36 characters, so these indices and every pair up to offset 35 are in
    // range.
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
    static constexpr std::array<std::uint8_t, 16> kStarts{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    return from_pairs(s, kStarts);
}

// Chooses the form by length only: 38 is 36 in braces and 45 is the 9-character prefix plus 36.
// Any other length fails here and is explained by explain_failure.
std::optional<Uuid> parse_fast(std::string_view text) {
    switch (text.size()) {
        case 32: return from_hex_digits(text);
        case 36: return parse_hyphenated(text);
        case 38:
            if (text.front() == '{' && text.back() == '}') return parse_hyphenated(text.substr(1, 36));
            return std::nullopt;
        case 45:
            if (text.starts_with(kUrnPrefix)) return parse_hyphenated(text.substr(kUrnPrefix.size()));
            return std::nullopt;
        default: return std::nullopt;
    }
}

std::string invalid_character(std::string_view character, std::size_t position) {
    return "invalid character: found `" + std::string(character) + "` at " + std::to_string(position);
}

// Explains why `text` is not a UUID, walking it the way the fast path would
// have read it so the first offending character or group is named.
std::string explain_failure(std::string_view text) {
    if (!bytes::is_utf8(text)) return "failed to parse a UUID";
    std::string_view body = text;
    std::size_t offset = 0;
    bool simple = false;
    // Braces count only when the text both opens and closes with them. A lone "{" leaves the text
    // simple, and the brace is then reported as the invalid character at 1.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        body = text.substr(1, text.size() - 2);
        offset = 1;
    } else if (text.starts_with(kUrnPrefix)) {
        body = text.substr(kUrnPrefix.size());
        offset = kUrnPrefix.size();
    } else {
        simple = true;
    }

    std::size_t hyphens = 0;
    std::size_t bounds[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < body.size();) {
        const std::size_t len = bytes::decode_utf8(body, i).length;
        // Any multi-byte character, or an ASCII byte that is neither hex nor '-', stops the walk
        // before any group check. The reported position is 1-based over the whole text.
        if (len > 1 || (body[i] != '-' && bytes::hex_digit_value(body[i]) == bytes::kNotHexDigit)) {
            return invalid_character(body.substr(i, len), i + offset + 1);
        }
        if (body[i] == '-') {
            if (hyphens < 4) bounds[hyphens] = i;
            ++hyphens;
        }
        i += len;
    }

    // Only unwrapped text without hyphens gets a length message; braced or prefixed text without
    // hyphens is reported as one group.
    if (hyphens == 0 && simple) return "invalid length: found " + std::to_string(text.size());
    if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
    constexpr std::size_t kStarts[5] = {0, 9, 14, 19, 24};
    constexpr std::size_t kExpected[5] = {8, 4, 4, 4, 12};
    auto group_length = [&](std::size_t group, std::size_t found) {
        return "invalid group length in group " + std::to_string(group) + ": expected " +
               std::to_string(kExpected[group]) + ", found " + std::to_string(found);
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // Hyphen i belongs at 8, 13, 18 or 23, and earlier hyphens have already matched, so group
        // i starts at kStarts[i]. For example, a first hyphen at 7 gives group 0 length 7.
        if (bounds[i] != kStarts[i + 1] - 1) return group_length(i, bounds[i] - kStarts[i]);
    }
    // The last group's length is taken from the whole text, so a braced form with 13 final digits
    // (39 characters) reports 15.
    return group_length(4, text.size() - kStarts[4]);
}

}  // namespace

std::expected<Uuid, std::string> parse_uuid(std::string_view text) {
    if (auto uuid = parse_fast(text)) return *uuid;
    return std::unexpected(explain_failure(text));
}

std::string format_uuid(const Uuid& uuid) {
    std::string out(36, '\0');
    put_uuid(out.data(), uuid.bytes);
    return out;
}

Uuid random_uuid_v4() {
    Uuid uuid;
    if (auto filled = bytes::try_fill_random(uuid.bytes); !filled)
        bytes::fatal("could not retrieve random bytes for uuid: " + std::string(std::strerror(filled.error())));
    // Sets the high nibble to 4 and keeps the low one, e.g. 0xFF becomes 0x4F. This byte is the
    // first pair of the third text group.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    // Sets the top two bits to 10 and keeps the rest, e.g. 0xFF becomes 0xBF. The first digit of
    // the fourth group is then 8, 9, a or b.
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

}  // namespace selvarind::contracts
