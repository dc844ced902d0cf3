/*
 * Decodes fixed-length hex into bytes. Only when the whole-text decode fails does it rescan pair
 * by pair to name the first bad pair.
 */
#include "selvarind/crypto/hex.hpp"

#include "selvarind/bytes/hex.hpp"
#include "selvarind/bytes/utf8.hpp"

namespace selvarind::crypto::detail {

HexResult decode_pairs(std::string_view text, std::span<std::uint8_t> out) {
    if (bytes::decode_hex(text, out)) return {};
    // Some pair is bad: the first one says why.
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Pair i is text bytes 2i and 2i+1.
        const std::string_view pair = text.substr(2 * i, 2);
        if (!bytes::is_utf8(pair)) return {HexFault::NotUtf8, pair};
        if (!bytes::decode_hex(pair, out.subspan(i, 1))) return {HexFault::NotHex, pair};
    }
    return {};
}

}  // namespace selvarind::crypto::detail
