#pragma once
// A 16-byte UUID kept in the order of its text form, with the text parser
// whose messages every identifier reports.
#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "selvarind/bytes/hex.hpp"

namespace selvarind::contracts {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
    auto operator<=>(const Uuid&) const = default;
};

// Accepts the 32-digit simple form, the hyphenated form, the hyphenated form
// in braces and after "urn:uuid:", digits of either case. On failure returns
// the parser's message, e.g. "invalid length: found 3".
std::expected<Uuid, std::string> parse_uuid(std::string_view text);

// Hyphenated lower-case text, 36 characters.
std::string format_uuid(const Uuid& uuid);
// Writes the same 36 characters for the UUID's bytes; returns the position
// after them. Inline: the JSON writer calls it for every identifier.
inline char* put_uuid(char* out, const std::array<std::uint8_t, 16>& value) {
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
        out = bytes::put_hex(out, value[i]);
    }
    return out;
}

// A fresh random version-4 UUID from the OS random source. A failure of the
// source ends the process with status 101.
Uuid random_uuid_v4();

}  // namespace selvarind::contracts
