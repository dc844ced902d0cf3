#pragma once
// Public keys given as hexadecimal text on the command line.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "selvarind/crypto/sign.hpp"

namespace brivanholtctl {

// Exactly 64 ASCII hex digits (either case) after trimming Unicode white
// space at both ends; fails with "expected a 64-character hex key".
std::expected<std::array<std::uint8_t, 32>, std::string> parse_hex32(std::string_view text);

// parse_hex32, then the bytes must be an Ed25519 point (small-order points
// included); a bad point fails with the CoreError's message.
std::expected<selvarind::crypto::VerifyingKey, std::string> parse_verifying_key(std::string_view text);

}  // namespace brivanholtctl
