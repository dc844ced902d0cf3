#include "selvarind/contracts/uuid.hpp"

#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace selvarind::contracts {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr char kHexDigits[] = "0123456789abcdef";

constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_hex(char c) { return hex_value(c) >= 0; }

// The value of each hex digit, 0xFF for every other byte, so that a whole
// UUID decodes without branches and is checked once at the end.
constexpr std::array<std::uint8_t, 256> kHexTable = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int v = hex_value(static_cast<char>(c));
        table[static_cast<std::size_t>(c)] = v < 0 ? 0xFF : static_cast<std::uint8_t>(v);
    }
    return table;
}();

// Decodes the 16 digit pairs starting at the given offsets of `text`. The
// bytes gather in two words and are stored at once: sixteen byte stores read
// back as one 16-byte copy would stall the copy.
std::optional<Uuid> from_pairs(std::string_view text, const std::array<std::uint8_t, 16>& starts) {
    std::uint64_t halves[2] = {0, 0};
    unsigned bad = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t hi = kHexTable[static_cast<unsigned char>(text[starts[i]])];
        const std::uint8_t lo = kHexTable[static_cast<unsigned char>(text[starts[i] + 1])];
        bad |= hi | lo;
        halves[i / 8] |= std::uint64_t{static_cast<std::uint8_t>(hi << 4 | lo)} << (8 * (i % 8));
    }
    if (bad > 0xF) return std::nullopt;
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
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
    static constexpr std::array<std::uint8_t, 16> kStarts{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    return from_pairs(s, kStarts);
}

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

// Length of the UTF-8 sequence led by `lead`, or 0 when it cannot start one.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t len = utf8_length(static_cast<unsigned char>(text[i]));
        if (len == 0 || i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

std::string invalid_character(std::string_view character, std::size_t position) {
    return "invalid character: found `" + std::string(character) + "` at " + std::to_string(position);
}

// Explains why `text` is not a UUID, walking it the way the fast path would
// have read it so the first offending character or group is named.
std::string explain_failure(std::string_view text) {
    if (!is_valid_utf8(text)) return "failed to parse a UUID";
    std::string_view body = text;
    std::size_t offset = 0;
    bool simple = false;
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
        const std::size_t len = utf8_length(static_cast<unsigned char>(body[i]));
        if (len > 1 || (body[i] != '-' && !is_hex(body[i]))) {
            return invalid_character(body.substr(i, len), i + offset + 1);
        }
        if (body[i] == '-') {
            if (hyphens < 4) bounds[hyphens] = i;
            ++hyphens;
        }
        i += len;
    }

    if (hyphens == 0 && simple) return "invalid length: found " + std::to_string(text.size());
    if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
    constexpr std::size_t kStarts[5] = {0, 9, 14, 19, 24};
    constexpr std::size_t kExpected[5] = {8, 4, 4, 4, 12};
    auto group_length = [&](std::size_t group, std::size_t found) {
        return "invalid group length in group " + std::to_string(group) + ": expected " +
               std::to_string(kExpected[group]) + ", found " + std::to_string(found);
    };
    for (std::size_t i = 0; i < 4; ++i) {
        if (bounds[i] != kStarts[i + 1] - 1) return group_length(i, bounds[i] - kStarts[i]);
    }
    return group_length(4, text.size() - kStarts[4]);
}

}  // namespace

std::expected<Uuid, std::string> parse_uuid(std::string_view text) {
    if (auto uuid = parse_fast(text)) return *uuid;
    return std::unexpected(explain_failure(text));
}

std::string format_uuid(const Uuid& uuid) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHexDigits[uuid.bytes[i] >> 4];
        out += kHexDigits[uuid.bytes[i] & 0xF];
    }
    return out;
}

Uuid random_uuid_v4() {
    Uuid uuid;
    if (getentropy(uuid.bytes.data(), uuid.bytes.size()) != 0) {
        std::fprintf(stderr, "could not retrieve random bytes for uuid: %s\n", std::strerror(errno));
        std::exit(101);
    }
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

}  // namespace selvarind::contracts
