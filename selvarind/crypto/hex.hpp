#pragma once
// Reading the fixed-size hexadecimal texts of Signature and ContentHash,
// with the reason a text fails. Internal to selvarind_crypto.
#include <cstdint>
#include <span>
#include <string_view>

namespace selvarind::crypto::detail {

// Why a pair of characters did not decode.
enum class HexFault {
    None,
    NotUtf8,  // the pair is not valid UTF-8 on its own
    NotHex,   // the pair is text but not two hexadecimal digits
};

struct HexResult {
    HexFault fault = HexFault::None;
    std::string_view pair;  // the offending pair when fault != None
};

// Decodes text of exactly 2 * out.size() bytes pair by pair; the first
// failing pair decides the result.
HexResult decode_pairs(std::string_view text, std::span<std::uint8_t> out);

}  // namespace selvarind::crypto::detail
